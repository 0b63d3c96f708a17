#pragma once

#include <string>
#include <unordered_set>

// Column names seen so far, compared as SameColumnName compares them
// (without regard to case), answering in constant time: result tables of
// thousands of columns check their names for clashes in linear time.
class TQLMColumnNameSet {
public:
    bool Contains(const std::string& name) const;
    // False when the set held the name already.
    bool Add(const std::string& name);

private:
    static std::u16string Key(const std::string& name);

    std::unordered_set<std::u16string> keys_;
};
