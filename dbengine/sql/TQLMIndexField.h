#pragma once

#include <string>

// One column of a key or index as a statement names it.
struct TQLMIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};
