#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Column-name lists of the relational operators: names compare without
// regard to case, and lists travel as ";"-separated text.

bool SameColumnName(const std::string& a, const std::string& b);
// False only where SameColumnName is false: names of another length, or whose
// last characters are ASCII and differ beyond case. A search through many
// columns asks this first, so that most names are passed over without a call.
inline bool MaySameColumnName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    const auto x = static_cast<uint8_t>(a.back());
    const auto y = static_cast<uint8_t>(b.back());
    if (x == y || x >= 0x80 || y >= 0x80)
        return true;
    const auto lower = static_cast<uint8_t>(x | 0x20);
    return lower == (y | 0x20) && lower >= 'a' && lower <= 'z';
}
// Two names are the same column name exactly when their keys are equal.
std::u16string ColumnNameKey(const std::string& name);
bool ContainsColumnName(const std::vector<std::string>& names, const std::string& name);
// The trimmed, non-empty names of a ";"-separated list.
std::vector<std::string> SplitColumnNames(const std::string& list);
std::string JoinColumnNames(const std::vector<std::string>& names);
