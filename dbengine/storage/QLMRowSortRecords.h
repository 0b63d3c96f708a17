#pragma once

// The records of TQLMRowSort, in memory and in its runs' file alike: their
// size (all of it), the row's number, its key's size and prefix, then the
// key and the record.
#include "dbengine/storage/TQLMSortOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QLMRowSortRecords {

constexpr size_t kSizeAt = 0;
constexpr size_t kRowAt = 4;
constexpr size_t kKeySizeAt = 8;
constexpr size_t kPrefixAt = 16;
constexpr size_t kHead = kPrefixAt + sizeof(TQLMSortOrder::TSortPrefix);

inline uint32_t LoadU32(const uint8_t* at) noexcept {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline uint32_t SizeOf(const uint8_t* record) noexcept {
    return LoadU32(record + kSizeAt);
}

inline uint32_t RowOf(const uint8_t* record) noexcept {
    return LoadU32(record + kRowAt);
}

inline TQLMSortOrder::TSortPrefix PrefixOf(const uint8_t* record) noexcept {
    TQLMSortOrder::TSortPrefix prefix;
    std::memcpy(&prefix, record + kPrefixAt, sizeof prefix);
    return prefix;
}

// The row a record holds, as the sort's order sees it.
inline TQLMSortRow SortRowOf(const uint8_t* record) noexcept {
    const uint32_t keySize = LoadU32(record + kKeySizeAt);
    return {record + kHead, keySize, record + kHead + keySize,
            SizeOf(record) - static_cast<uint32_t>(kHead) - keySize};
}

} // namespace QLMRowSortRecords
