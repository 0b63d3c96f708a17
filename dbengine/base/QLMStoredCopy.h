#pragma once

#include "dbengine/base/QLMFieldTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A stored column's value copied into a column of the same type and size as
// bytes, without a value in between: the bytes the dataset's way would put
// there, reading the value from the row and writing it back through its
// conversions (a text up to its terminator, a logical as -1 or 0, a date,
// time or date-time through a double of days). Only the types whose way is
// known here copy so.
enum class TQLMStoredCopy : uint8_t {
    None,     // the value is to go the dataset's way
    Bytes,    // integers and 8-byte floats, as they stand
    Text,     // 8-bit text up to its terminator, the rest of the slot zeroed
    Logical,  // 0 false, any other value true, written -1
    Date,     // a day number
    Time,     // milliseconds of the day
    DateTime, // a day number, then milliseconds
};

// How a column of the base type `type` copies. Inline: a result's writer
// asks it for each value it writes.
inline TQLMStoredCopy StoredCopyOf(int type) noexcept {
    switch (type) {
    case bftString:
        return TQLMStoredCopy::Text;
    case bftLogical:
        return TQLMStoredCopy::Logical;
    case bftDate:
        return TQLMStoredCopy::Date;
    case bftTime:
        return TQLMStoredCopy::Time;
    case bftDateTime:
        return TQLMStoredCopy::DateTime;
    case bftFloat:
        return TQLMStoredCopy::Bytes;
    default:
        return IsIntegerBaseType(type) ? TQLMStoredCopy::Bytes : TQLMStoredCopy::None;
    }
}

namespace QLMStoredCopyDetail {
void CopyText(const uint8_t* from, uint8_t* to, size_t size) noexcept;
// Raises where the conversion raises, as the dataset's way would.
void CopyConverted(TQLMStoredCopy copy, const uint8_t* from, uint8_t* to);
} // namespace QLMStoredCopyDetail

// Writes the value `from` holds into the `size` bytes at `to` (which may be
// `from`); `size` is the column's full size. Integers and floats, most
// columns of a row, go without a call.
inline void CopyStoredValue(TQLMStoredCopy copy, const uint8_t* from, uint8_t* to, size_t size) {
    switch (copy) {
    case TQLMStoredCopy::Bytes:
        if (size == 4)
            std::memmove(to, from, 4);
        else if (size == 8)
            std::memmove(to, from, 8);
        else
            std::memmove(to, from, size);
        return;
    case TQLMStoredCopy::Text:
        QLMStoredCopyDetail::CopyText(from, to, size);
        return;
    case TQLMStoredCopy::None:
        return;
    default:
        QLMStoredCopyDetail::CopyConverted(copy, from, to);
        return;
    }
}

// A stored column's value copied from one row's bytes into another's, each
// of its cursor's layout: its bytes as CopyStoredValue writes them and its
// null bit.
struct TQLMColumnCopy {
    int32_t From = 0; // the column's place in either row
    int32_t To = 0;
    int32_t Size = 0;
    int32_t FromNullByte = 0;
    int32_t ToNullByte = 0;
    uint8_t FromNullMask = 0;
    uint8_t ToNullMask = 0;
    TQLMStoredCopy Copy = TQLMStoredCopy::None;

    // Column `fromNo` of the rows at `fromOffset` into column `toNo` at
    // `toOffset`, `size` bytes each.
    static TQLMColumnCopy Between(int32_t fromNo, int32_t fromOffset, int32_t toNo,
                                  int32_t toOffset, int32_t size, TQLMStoredCopy copy) noexcept {
        return {fromOffset,
                toOffset,
                size,
                fromNo / 8,
                toNo / 8,
                static_cast<uint8_t>(1u << (fromNo % 8)),
                static_cast<uint8_t>(1u << (toNo % 8)),
                copy};
    }
    bool NullIn(const uint8_t* row) const noexcept {
        return (row[FromNullByte] & FromNullMask) != 0;
    }
    // A null value leaves `record`'s column as it is.
    void Apply(const uint8_t* row, uint8_t* record) const {
        if (NullIn(row))
            return;
        CopyStoredValue(Copy, row + From, record + To, static_cast<size_t>(Size));
        record[ToNullByte] &= static_cast<uint8_t>(~ToNullMask);
    }
};
