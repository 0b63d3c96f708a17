#pragma once

#include <cstdint>

// The 20 bytes in front of every stored out-of-row value (an item).
#pragma pack(push, 1)
struct TQLMItemHeader {
    // -1 for a string; for a BLOB the int32 of its in-memory value's header.
    int32_t Tag = -1;
    // For a string its byte length with the terminating zero; for a BLOB the
    // Int64 of its in-memory value's header.
    int64_t FullLength = 0;
    int64_t StoredSize = 0; // the bytes that follow the header
};
#pragma pack(pop)

static_assert(sizeof(TQLMItemHeader) == 20);
