#pragma once

#include <cstdint>

// Layout shared by every record buffer of a cursor (current and old record,
// key buffers, saved copies), with offsets from the table's field list:
//
//   null bitmap        ceil(n / 8) bytes; bit i of byte i / 8 (lowest bit
//                      first) is set while column i is null
//   column values      each at its field definition's BufferOffset, in its
//                      full value size; BLOB columns hold a reference only
//   TQLMRecordID       6 bytes, at the data size d (end of the last value)
//   bookmark flag      1 byte at d + 6 (the dataset's)
//   calculated fields  from d + 7 (the dataset's)
//
// A key buffer is the bitmap and the values, followed by TQLMKeyExtras.

#pragma pack(push, 1)
struct TQLMKeyExtras {
    uint8_t Modified = 0;
    uint8_t Exclusive = 0;
    int32_t KeyFieldCount = 0;
};
#pragma pack(pop)

static_assert(sizeof(TQLMKeyExtras) == 6);

constexpr int32_t QLMRecordIDSize = 6;
constexpr int32_t QLMBookmarkFlagSize = 1;

inline int32_t NullBitmapSize(int32_t fieldCount) {
    return (fieldCount + 7) / 8;
}

inline bool IsNullBitSet(const void* buffer, int32_t fieldNo) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return (bytes[fieldNo / 8] >> (fieldNo % 8)) & 1;
}

inline void SetNullBit(void* buffer, int32_t fieldNo, bool isNull) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    const auto mask = static_cast<uint8_t>(1u << (fieldNo % 8));
    if (isNull)
        bytes[fieldNo / 8] |= mask;
    else
        bytes[fieldNo / 8] &= static_cast<uint8_t>(~mask);
}
