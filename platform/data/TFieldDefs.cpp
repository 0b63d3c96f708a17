/*
 * Maintains an ordered list of column definitions with case-insensitive lookup, plus the name
 * helpers shared with index lists. Each addition ends in AddUniqueFieldDef, which refuses an empty
 * name and numbers the definition by its 1-based position; AddFieldDef first refuses a name
 * already present.
 */
#include "platform/data/TFieldDefs.h"

#include "platform/data/EDatabaseError.h"

bool SameName(const std::string& a, const std::string& b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII a-z are folded to upper case, so "CustId" equals "CUSTID" but letters outside
        // ASCII must match exactly.
        if (x >= 'a' && x <= 'z') {
            x = static_cast<unsigned char>(x - 32);
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<unsigned char>(y - 32);
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the loop see the part after the last ';'. Empty or all-blank parts, such as the
    // one after a trailing ';', are dropped, so "a; b;;" gives "a" and "b".
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) {
            end = names.size();
        }
        std::string part = names.substr(start, end - start);
        size_t first = part.find_first_not_of(' ');
        size_t last = part.find_last_not_of(' ');
        if (first != std::string::npos) {
            parts.push_back(part.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return parts;
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
    return AddFieldDef(TFieldDef(name, type, size, required));
}

TFieldDef& TFieldDefs::AddFieldDef(const TFieldDef& def) {
    // An empty name skips the duplicate search and is then refused by AddUniqueFieldDef.
    if (!def.Name.empty() && IndexOf(def.Name) >= 0) {
        DatabaseError("Duplicate field name '" + def.Name + "'");
    }
    return AddUniqueFieldDef(def);
}

TFieldDef& TFieldDefs::AddUniqueFieldDef(const TFieldDef& def) {
    if (def.Name.empty()) {
        DatabaseError("Field name missing");
    }
    items_.push_back(def);
    // Set after push_back, so the first definition gets FieldNo 1.
    items_.back().FieldNo = Count();
    return items_.back();
}

const TFieldDef& TFieldDefs::Items(int index) const {
    if (index < 0 || index >= Count()) {
        DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[index];
}

TFieldDef& TFieldDefs::Items(int index) {
    // Reuses the const overload and its bounds check.
    return const_cast<TFieldDef&>(static_cast<const TFieldDefs*>(this)->Items(index));
}

int TFieldDefs::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (SameName(items_[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}
