#pragma once

#include "dbengine/base/QLMFieldTypes.h"

#include <cstdint>

// One comparison of a table column of an integer type with a whole number
// fixed for the run of a scan, in a form the storage can apply to a stored
// row without building the row's values. A row passes when its column
// compares to `Constant` with an outcome in `Passing`, a null column as
// `NullPasses` says.
struct TQLMColumnTest {
    enum TOutcome : uint8_t { toLess = 1, toEqual = 2, toGreater = 4 };

    int32_t Column = -1;      // in the table's column list
    uint8_t DataType = 0;     // the column's base type, as the expression read it
    int32_t Size = 0;         // the column's bytes in a record buffer
    int32_t BufferOffset = 0; // where the expression reads it in a record buffer
    int64_t Constant = 0;
    uint8_t Passing = 0; // TOutcome flags of the column compared with Constant
    bool NullPasses = false;

    // The bytes a value of an integer base type takes; 0 for another type.
    static int32_t IntegerWidth(int base) { return IntegerTypeWidth(base); }
};
