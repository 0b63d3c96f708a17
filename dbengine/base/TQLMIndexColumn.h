#pragma once

#include <string>

// One key column of an index definition.
struct TQLMIndexColumn {
    std::string FieldName; // at most 255 characters can be stored
    bool Descending = false;
    bool CaseInsensitive = false;
};
