#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// Column names seen so far, compared as SameColumnName compares them
// (without regard to case), answering in constant time: result tables of
// thousands of columns check their names for clashes in linear time. The
// few names of a usual statement are kept in a list, which is cheaper to
// fill and search than the hash set that takes over once they are many.
class TQLMColumnNameSet {
public:
    bool Contains(const std::string& name) const;
    // False when the set held the name already.
    bool Add(const std::string& name);

private:
    static constexpr size_t kListedNames = 16;

    static std::u16string Key(const std::string& name);
    bool Listed(const std::u16string& key) const;

    std::vector<std::u16string> listed_;
    std::unordered_set<std::u16string> keys_;
};
