#pragma once

#include <cstdint>
#include <string>

// One table of a checker group: where it lies and its ID in the schema.
struct TDatabaseGroupItem {
    std::string GroupName;
    std::string TableName;
    std::string Path; // with a trailing backslash
    int32_t TableID = -1;
};
