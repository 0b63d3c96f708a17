#pragma once

// The records of TQLMRowSort. In memory a record is its body alone: its
// size (all of it), its key's size, then the key and the record; the entry
// that orders it holds its row's number and its key's prefix, which the
// record need not carry a second time. In the runs' file, and among the
// rows kept while only the first are wanted, each body follows its row's
// number and its prefix (a run record), which the merge orders by.
#include "dbengine/storage/TQLMSortOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QLMRowSortRecords {

// A body.
constexpr size_t kSizeAt = 0;
constexpr size_t kKeySizeAt = 4;
constexpr size_t kBodyHead = 8;
// A run record: the row's number and the prefix, then the body.
constexpr size_t kRowAt = 0;
constexpr size_t kPrefixAt = 4;
constexpr size_t kRunHead = kPrefixAt + sizeof(TQLMSortOrder::TSortPrefix);

inline uint32_t LoadU32(const uint8_t* at) noexcept {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The size of a body.
inline uint32_t SizeOf(const uint8_t* body) noexcept {
    return LoadU32(body + kSizeAt);
}

inline const uint8_t* BodyOf(const uint8_t* runRecord) noexcept {
    return runRecord + kRunHead;
}

inline uint32_t RunSizeOf(const uint8_t* runRecord) noexcept {
    return static_cast<uint32_t>(kRunHead) + SizeOf(BodyOf(runRecord));
}

inline uint32_t RowOf(const uint8_t* runRecord) noexcept {
    return LoadU32(runRecord + kRowAt);
}

inline TQLMSortOrder::TSortPrefix PrefixOf(const uint8_t* runRecord) noexcept {
    TQLMSortOrder::TSortPrefix prefix;
    std::memcpy(&prefix, runRecord + kPrefixAt, sizeof prefix);
    return prefix;
}

inline void PutRunHead(uint8_t* to, uint32_t row,
                       const TQLMSortOrder::TSortPrefix& prefix) noexcept {
    std::memcpy(to + kRowAt, &row, sizeof row);
    std::memcpy(to + kPrefixAt, &prefix, sizeof prefix);
}

// The row a body holds, as the sort's order sees it.
inline TQLMSortRow SortRowOf(const uint8_t* body) noexcept {
    const uint32_t keySize = LoadU32(body + kKeySizeAt);
    return {body + kBodyHead, keySize, body + kBodyHead + keySize,
            SizeOf(body) - static_cast<uint32_t>(kBodyHead) - keySize};
}

} // namespace QLMRowSortRecords
