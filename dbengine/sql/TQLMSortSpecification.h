#pragma once

#include <cstdint>
#include <string>

// One column of an ORDER BY clause, given by name or by its 1-based
// position in the result.
struct TQLMSortSpecification {
    std::string TableName;
    std::string ColumnName;
    int32_t ColumnNumber = -1; // -1 when given by name
    bool Descending = false;
    bool CaseInsensitive = false;
};
