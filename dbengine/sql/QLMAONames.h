#pragma once

#include <string>
#include <vector>

// Column-name lists of the relational operators: names compare without
// regard to case, and lists travel as ";"-separated text.

bool SameColumnName(const std::string& a, const std::string& b);
// Two names are the same column name exactly when their keys are equal.
std::u16string ColumnNameKey(const std::string& name);
bool ContainsColumnName(const std::vector<std::string>& names, const std::string& name);
// The trimmed, non-empty names of a ";"-separated list.
std::vector<std::string> SplitColumnNames(const std::string& list);
std::string JoinColumnNames(const std::vector<std::string>& names);
