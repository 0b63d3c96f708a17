#pragma once

#include <cstdint>
#include <string>

// A value of a row read for a repair that the storage holds but could not
// give back (its item damaged or lost): the row reads null in its place.
struct TQLMUnreadableValue {
    int32_t FieldNo = -1; // in the table's column list
    std::string Reason;   // the read's error message
};
