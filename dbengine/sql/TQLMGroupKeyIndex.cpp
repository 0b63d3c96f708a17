/*
 * Maps group-key byte strings to group numbers 0, 1, 2… in the order they are added, and can list
 * the numbers in key order. Each group is one arena record: its hash at offset 0, its number at 8,
 * its key length at 12 and its key bytes from 16. groups_ holds the records by number. table_ is a
 * power-of-two slot array probed linearly, which Add keeps at most half full, so Find always
 * reaches an empty slot. Clear drops the records and frees both vectors' storage.
 */
#include "dbengine/sql/TQLMGroupKeyIndex.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHashAt = 0;
constexpr size_t kGroupAt = 8;
constexpr size_t kSizeAt = 12;
constexpr size_t kKeyAt = 16;

template <class T>
T LoadAt(const uint8_t* at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Reads up to 8 bytes in native order and zero-pads the last, shorter word.
uint64_t LoadKeyWord(const char* at, size_t size) noexcept {
    uint64_t word = 0;
    std::memcpy(&word, at, std::min<size_t>(size, sizeof word));
    return word;
}

uint64_t MixKeyWord(uint64_t value) noexcept {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::string_view KeyAt(const uint8_t* group) noexcept {
    return {reinterpret_cast<const char*>(group + kKeyAt), LoadAt<uint32_t>(group + kSizeAt)};
}

// The first 16 bytes of a key as two numbers, high first: keys whose
// leads differ order as these do.
struct TKeyLead {
    uint64_t High;
    uint64_t Low;
};

// Packs the bytes big-endian so that comparing the numbers matches byte order. Shorter keys are
// padded with zeros, so equal leads still need the full comparison below.
TKeyLead KeyLeadOf(std::string_view key) noexcept {
    uint8_t bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
    TKeyLead lead{0, 0};
    for (int i = 0; i < 8; ++i) {
        lead.High = lead.High << 8 | bytes[i];
        lead.Low = lead.Low << 8 | bytes[i + 8];
    }
    return lead;
}

} // namespace

void TQLMGroupKeyIndex::Clear() {
    arena_.Release();
    std::vector<const uint8_t*>().swap(groups_);
    std::vector<const uint8_t*>().swap(table_);
}

uint64_t TQLMGroupKeyIndex::Hash(std::string_view key) noexcept {
    // The hash is seeded with the length because zero padding makes "a" and "a\0" load the same
    // words.
    uint64_t hash = key.size() * 0x9E3779B97F4A7C15ULL;
    for (size_t at = 0; at < key.size(); at += 8)
        hash = MixKeyWord(hash ^ LoadKeyWord(key.data() + at, key.size() - at));
    return hash;
}

std::string_view TQLMGroupKeyIndex::KeyOf(int32_t group) const {
    return KeyAt(groups_[static_cast<size_t>(group)]);
}

int32_t TQLMGroupKeyIndex::Find(std::string_view key) const {
    if (table_.empty())
        return -1;
    const uint64_t hash = Hash(key);
    // The table size is 64 times a power of two, so the mask wraps the probe.
    const size_t mask = table_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint8_t* group = table_[at];
        if (group == nullptr)
            return -1;
        // The stored hash is compared first, so key bytes are only compared on a hash match.
        if (LoadAt<uint64_t>(group + kHashAt) == hash && KeyAt(group) == key)
            return LoadAt<int32_t>(group + kGroupAt);
    }
}

int32_t TQLMGroupKeyIndex::Add(std::string_view key) {
    // At most half full.
    if (2 * (groups_.size() + 1) > table_.size())
        Grow();
    const uint64_t hash = Hash(key);
    const auto number = static_cast<int32_t>(groups_.size());
    const auto size = static_cast<uint32_t>(key.size());
    uint8_t* group = arena_.Take(kKeyAt + key.size());
    std::memcpy(group + kHashAt, &hash, sizeof hash);
    std::memcpy(group + kGroupAt, &number, sizeof number);
    std::memcpy(group + kSizeAt, &size, sizeof size);
    // An empty key may have a null data pointer, so memcpy is skipped for it.
    if (size > 0)
        std::memcpy(group + kKeyAt, key.data(), key.size());
    groups_.push_back(group);
    Place(group);
    return number;
}

// Takes the first empty slot from the hash position and never compares keys.
void TQLMGroupKeyIndex::Place(const uint8_t* group) {
    const size_t mask = table_.size() - 1;
    size_t at = LoadAt<uint64_t>(group + kHashAt) & mask;
    while (table_[at] != nullptr)
        at = (at + 1) & mask;
    table_[at] = group;
}

void TQLMGroupKeyIndex::Grow() {
    // Rehashes every existing record into the new array; the record being added is placed
    // afterwards by Add.
    table_.assign(std::max<size_t>(64, 2 * table_.size()), nullptr);
    for (const uint8_t* group : groups_)
        Place(group);
}

std::vector<int32_t> TQLMGroupKeyIndex::InKeyOrder() const {
    struct TEntry {
        TKeyLead Lead;
        int32_t Group;
    };
    std::vector<TEntry> entries(groups_.size());
    for (size_t group = 0; group < entries.size(); ++group)
        entries[group] = {KeyLeadOf(KeyOf(static_cast<int32_t>(group))),
                          static_cast<int32_t>(group)};
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        if (a.Lead.High != b.Lead.High)
            return a.Lead.High < b.Lead.High;
        if (a.Lead.Low != b.Lead.Low)
            return a.Lead.Low < b.Lead.Low;
        // A tie on both 8-byte halves falls back to comparing the whole keys byte by byte, so a
        // key that is a prefix of another comes first.
        return KeyOf(a.Group) < KeyOf(b.Group);
    });
    std::vector<int32_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].Group;
    return order;
}
