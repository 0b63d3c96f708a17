#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"

#include <cstdint>

// How values of different base data types meet: the type two values are
// combined in, the conversion of a value's bytes from any base type to any
// other, and the comparison of two value buffers.
//
// Value buffers hold a value as a record buffer does: texts zero-terminated
// (8-bit Windows-1252 or UTF-16), numbers in their native little-endian
// form, LOGICAL as int16, EXTENDED as TQLMExtended's 10 bytes, DATETIME as
// day number then milliseconds. A buffer size of -1 means "as long as the
// value is" (a text runs to its terminator); a given size bounds every read.

// The base type in which `left` and `right` are combined; 0 when they cannot
// be. The table is not symmetric.
int GetCommonDataType(int left, int right);
// The same for advanced types: the left type when its base type is the
// common one, else the right one, else the first advanced type of the
// common base type.
int GetCommonAdvancedDataType(int leftAdvanced, int rightAdvanced);

// A new memory-manager block holding the value converted to `targetType`
// (its size is the block's size). Raises 30051 when the value cannot be
// converted (a text that does not parse, a value out of range) and 30052 for
// a pair that is not supported or a result that would be an empty text.
TQLMMemoryBlock ConvertDataBuffer(const void* source, int32_t sourceSize, int sourceType,
                                  int targetType);
inline TQLMMemoryBlock ConvertDataBuffer(const void* source, int sourceType, int targetType) {
    return ConvertDataBuffer(source, -1, sourceType, targetType);
}

// An integer of base type 5 to 11 widened; false for other types and for a
// buffer shorter than the type (size -1: not known).
bool ReadIntegerValue(const void* p, int type, int32_t size, int64_t& v);

// Results of CompareValueBuffersEx.
enum TQLMCompareResult {
    crEqual = 0,
    crLess = 1,
    crGreater = 2,
    crFirstNull = 3,
    crSecondNull = 4,
    crBothNull = 5,
};

// Compares two values, nulls first. Values of different types are converted
// to their common type (30044 when there is none). Texts compare by
// TQLMCollation over at most `length` characters (-1: all). Floats compare by
// value, NaN above every number and equal to another NaN. 30047 for types
// that have no order (BLOB, BYTES, VARBYTES).
int CompareValueBuffersEx(const void* first, const void* second, int firstType, int secondType,
                          bool firstIsNull, bool secondIsNull, int32_t length, bool ignoreCase,
                          int32_t firstSize = -1, int32_t secondSize = -1);
// -1, 0 or 1; a null sorts below every value and two nulls are equal.
int CompareValueBuffers(const void* first, const void* second, int firstType, int secondType,
                        bool firstIsNull, bool secondIsNull, int32_t length, bool ignoreCase,
                        int32_t firstSize = -1, int32_t secondSize = -1);
