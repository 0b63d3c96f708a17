/*
 * Orders sort rows by their raw key bytes and packs a key's first sixteen bytes into a two-part
 * prefix.
 */
#include "dbengine/storage/TQLMByteSortOrder.h"

#include <algorithm>
#include <cstring>

int TQLMByteSortOrder::Compare(const TQLMSortRow& a, const TQLMSortRow& b) const {
    const uint32_t common = std::min(a.KeySize, b.KeySize);
    // The guard keeps memcmp from being handed the pointer of an empty key.
    if (common > 0)
        if (const int c = std::memcmp(a.Key, b.Key, common); c != 0)
            return c < 0 ? -1 : 1;
    // Equal common bytes: the shorter key comes first, so "ab" sorts before "abc".
    return a.KeySize == b.KeySize ? 0 : a.KeySize < b.KeySize ? -1 : 1;
}

TQLMSortOrder::TSortPrefix TQLMByteSortOrder::Prefix(const TQLMSortRow& row) const {
    uint8_t bytes[16] = {};
    if (row.KeySize > 0)
        std::memcpy(bytes, row.Key, std::min<size_t>(row.KeySize, sizeof bytes));
    TSortPrefix prefix;
    for (size_t i = 0; i < 8; ++i) {
        // High takes bytes 0–7 and Low bytes 8–15; key 01 02 gives High 0x0102000000000000 and Low
        // 0.
        prefix.High = (prefix.High << 8) | bytes[i];
        prefix.Low = (prefix.Low << 8) | bytes[8 + i];
    }
    return prefix;
}
