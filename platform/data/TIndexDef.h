#pragma once

#include "platform/data/DataTypes.h"

#include <string>

// The definition of one index. The primary index of a keyed table has no name.
// Fields is the ';'-separated field list ("CustomerID;TaskName").
class TIndexDef {
public:
    TIndexDef() = default;
    TIndexDef(std::string name, std::string fields, TIndexOptions options)
        : Name(std::move(name)), Fields(std::move(fields)), Options(options) {}

    std::string Name;
    std::string Fields;
    TIndexOptions Options = 0;
    std::string DescFields;    // fields sorted descending (all when ixDescending is set)
    std::string CaseInsFields; // fields compared without case (all when ixCaseInsensitive)

    bool operator==(const TIndexDef& other) const = default;
};
