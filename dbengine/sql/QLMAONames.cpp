#include "dbengine/sql/QLMAONames.h"

#include "dbengine/base/TQLMCollation.h"

#include <algorithm>

namespace {

char16_t UpperOf(char c) {
    return TQLMCollation::UpperChar(TQLMCollation::AnsiToUnicode(static_cast<uint8_t>(c)));
}

// ASCII letters are folded here; other characters through the collation.
bool SameCharacter(char a, char b) {
    if (a == b)
        return true;
    const auto x = static_cast<uint8_t>(a);
    const auto y = static_cast<uint8_t>(b);
    if (x < 0x80 && y < 0x80) {
        const auto lower = static_cast<uint8_t>(x | 0x20);
        return lower == (y | 0x20) && lower >= 'a' && lower <= 'z';
    }
    return UpperOf(a) == UpperOf(b);
}

} // namespace

bool SameColumnName(const std::string& a, const std::string& b) {
    // The comparison goes character by character: names of other lengths
    // never match, the same bytes always do, other bytes only when their
    // characters have the same capital.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameCharacter(a[i], b[i]))
            return false;
    return true;
}

std::u16string ColumnNameKey(const std::string& name) {
    // Names made unique through long chains of joins are long and mostly
    // ASCII, whose capitals are at hand.
    std::u16string key(name.size(), u'\0');
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<uint8_t>(name[i]);
        key[i] = c < 0x80 ? static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c)
                          : UpperOf(name[i]);
    }
    return key;
}

bool ContainsColumnName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& item) { return SameColumnName(item, name); });
}

std::vector<std::string> SplitColumnNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        const size_t first = name.find_first_not_of(" \t");
        const size_t last = name.find_last_not_of(" \t");
        if (first != std::string::npos)
            names.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return names;
}

std::string JoinColumnNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ';';
        joined += name;
    }
    return joined;
}
