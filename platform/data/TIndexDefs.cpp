/*
 * Keeps an ordered list of index definitions with case-insensitive lookup by name, and searches
 * for the index that serves a field list. Additions are not checked for duplicate names, so name
 * lookups return the first match.
 */
#include "platform/data/TIndexDefs.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TFieldDefs.h"

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
    return AddIndexDef(TIndexDef(name, fields, options));
}

TIndexDef& TIndexDefs::AddIndexDef(const TIndexDef& def) {
    items_.push_back(def);
    return items_.back();
}

void TIndexDefs::Remove(int index) {
    // Called for its bounds check only, so a bad index raises before erase is reached.
    Items(index);
    items_.erase(items_.begin() + index);
}

const TIndexDef& TIndexDefs::Items(int index) const {
    if (index < 0 || index >= Count()) {
        DatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items_[index];
}

int TIndexDefs::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (SameName(items_[i].Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}

const TIndexDef* TIndexDefs::FindPrimary() const {
    for (const TIndexDef& def : items_) {
        if (def.Options & ixPrimary) {
            return &def;
        }
    }
    return nullptr;
}

const TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields,
                                               bool caseInsensitive) const {
    std::vector<std::string> wanted = SplitFieldNames(fields);
    if (wanted.empty()) {
        return nullptr;
    }
    const TIndexDef* best = nullptr;
    for (const TIndexDef& def : items_) {
        // Indexes whose case-insensitive option differs from the request are skipped outright.
        if (caseInsensitive != ((def.Options & ixCaseInsensitive) != 0)) {
            continue;
        }
        std::vector<std::string> have = SplitFieldNames(def.Fields);
        // A match is any index whose leading fields equal the wanted list in order: wanted "A"
        // matches "A;B" but not "B;A".
        if (have.size() < wanted.size()) {
            continue;
        }
        bool match = true;
        for (size_t i = 0; i < wanted.size() && match; ++i) {
            match = SameName(have[i], wanted[i]);
        }
        // The first match is kept unless a later primary index also matches; a primary found first
        // is not replaced by a later non-primary match.
        if (match && (best == nullptr || (def.Options & ixPrimary))) {
            best = &def;
        }
    }
    return best;
}
