/*
 * Ranks a sort's keys by where the sort placed them and indexes each distinct byte string in an
 * open-addressed table, so that two keys compare by rank alone. The constructor needs the sort's
 * order and its equality flags; RankOf first tries the key's address within the buffer, then
 * probes by bytes.
 */
#include "dbengine/storage/TQLMKeyRanks.h"

#include <cstring>

TQLMKeyRanks::TQLMKeyRanks(const uint8_t* keys, size_t keySize, size_t count,
                           const std::vector<uint32_t>& order,
                           const std::vector<bool>& equalToBefore)
    : keys_(keys), keySize_(keySize), count_(count), ranks_(count) {
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // A run of equal keys keeps the position of its first member: order [5, 2, 7] with key 2
        // equal to key 5 gives rows 5 and 2 rank 0 and row 7 rank 2.
        if (i == 0 || !equalToBefore[i])
            rank = static_cast<uint32_t>(i);
        ranks_[order[i]] = rank;
    }
    // A power of two at least twice the count, so the mask works and every probe reaches an empty
    // slot: 10 keys get 32 slots.
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t row = 0; row < count; ++row) {
        const uint8_t* key = keys + row * keySize;
        size_t at = HashOf(key) & mask;
        // A key already there by its bytes is an equal key: its rank serves.
        while (slots_[at] != 0 && std::memcmp(keys + (slots_[at] - 1) * keySize, key, keySize) != 0)
            at = (at + 1) & mask;
        if (slots_[at] == 0)
            slots_[at] = static_cast<uint32_t>(row + 1);
    }
}

uint64_t TQLMKeyRanks::HashOf(const uint8_t* key) const noexcept {
    uint64_t hash = 0x9e3779b97f4a7c15ull ^ keySize_;
    size_t i = 0;
    for (; i + 8 <= keySize_; i += 8) {
        uint64_t word;
        std::memcpy(&word, key + i, sizeof word);
        hash = (hash ^ word) * 0xff51afd7ed558ccdull;
        hash ^= hash >> 32;
    }
    for (; i < keySize_; ++i)
        hash = (hash ^ key[i]) * 0x100000001b3ull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 33);
}

int64_t TQLMKeyRanks::RankOf(const uint8_t* key) const noexcept {
    // The key being put in is one of the sort's own, found by its address.
    const uintptr_t at =
        reinterpret_cast<uintptr_t>(key) - reinterpret_cast<uintptr_t>(keys_); // wraps below
    if (at < count_ * keySize_ && at % keySize_ == 0)
        return ranks_[at / keySize_];
    const size_t mask = slots_.size() - 1;
    for (size_t slot = HashOf(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const uint32_t row = slots_[slot] - 1;
        if (std::memcmp(keys_ + size_t{row} * keySize_, key, keySize_) == 0)
            return ranks_[row];
    }
    return -1;
}
