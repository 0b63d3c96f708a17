/*
 * Writes and reads the header at the start of an internal file's first data area, and counts the
 * pages its chain needs.
 */
#include "dbengine/storage/QLMInternalFileHeader.h"

#include "dbengine/storage/QLMBytes.h"

#include <cstring>

void WriteInternalFileHeader(uint8_t* data, int32_t size) {
    std::memcpy(data, QLMInternalFileSignature, 4);
    PutLE<int32_t>(data + 4, size);
    data[8] = 0;
}

bool HasInternalFileSignature(const uint8_t* data) {
    return std::memcmp(data, QLMInternalFileSignature, 4) == 0;
}

int32_t InternalFileSize(const uint8_t* data) {
    return GetLE<int32_t>(data + 4);
}

int64_t InternalFilePageCount(int64_t size, int32_t capacity) {
    // The header shares the first page with the bytes, so it is added before rounding up: 100
    // bytes at capacity 50 need (100+12+49)/50 = 3 pages.
    return (size + QLMInternalFileHeaderSize + capacity - 1) / capacity;
}
