#include "dbengine/sql/TQLMGroupKeyIndex.h"

#include <algorithm>
#include <cstring>

namespace {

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

// The first 16 bytes of a key as two numbers, high first: keys whose
// leads differ order as these do.
struct TKeyLead {
    uint64_t High;
    uint64_t Low;
};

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
    std::string().swap(keys_);
    std::vector<size_t>().swap(ends_);
    std::vector<uint64_t>().swap(hashes_);
    std::vector<uint32_t>().swap(table_);
}

void TQLMGroupKeyIndex::Reserve(size_t groups) {
    ends_.reserve(groups);
    hashes_.reserve(groups);
    size_t slots = 64;
    while (slots < 2 * groups)
        slots *= 2;
    if (slots > table_.size() && ends_.empty())
        table_.assign(slots, 0);
}

uint64_t TQLMGroupKeyIndex::Hash(std::string_view key) noexcept {
    uint64_t hash = key.size() * 0x9E3779B97F4A7C15ULL;
    for (size_t at = 0; at < key.size(); at += 8)
        hash = MixKeyWord(hash ^ LoadKeyWord(key.data() + at, key.size() - at));
    return hash;
}

std::string_view TQLMGroupKeyIndex::KeyOf(int32_t group) const {
    const auto g = static_cast<size_t>(group);
    const size_t start = g == 0 ? 0 : ends_[g - 1];
    return std::string_view(keys_).substr(start, ends_[g] - start);
}

int32_t TQLMGroupKeyIndex::Find(std::string_view key) const {
    if (table_.empty())
        return -1;
    const uint64_t hash = Hash(key);
    const size_t mask = table_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t entry = table_[at];
        if (entry == 0)
            return -1;
        const auto group = static_cast<int32_t>(entry - 1);
        if (hashes_[entry - 1] == hash && KeyOf(group) == key)
            return group;
    }
}

int32_t TQLMGroupKeyIndex::Add(std::string_view key) {
    // At most half full.
    if (2 * (ends_.size() + 1) > table_.size())
        Grow();
    const uint64_t hash = Hash(key);
    const auto group = static_cast<int32_t>(ends_.size());
    keys_.append(key);
    ends_.push_back(keys_.size());
    hashes_.push_back(hash);
    const size_t mask = table_.size() - 1;
    size_t at = hash & mask;
    while (table_[at] != 0)
        at = (at + 1) & mask;
    table_[at] = static_cast<uint32_t>(group) + 1;
    return group;
}

void TQLMGroupKeyIndex::Grow() {
    table_.assign(std::max<size_t>(64, 2 * table_.size()), 0);
    const size_t mask = table_.size() - 1;
    for (size_t group = 0; group < hashes_.size(); ++group) {
        size_t at = hashes_[group] & mask;
        while (table_[at] != 0)
            at = (at + 1) & mask;
        table_[at] = static_cast<uint32_t>(group) + 1;
    }
}

std::vector<int32_t> TQLMGroupKeyIndex::InKeyOrder() const {
    struct TEntry {
        TKeyLead Lead;
        int32_t Group;
    };
    std::vector<TEntry> entries(ends_.size());
    for (size_t group = 0; group < entries.size(); ++group)
        entries[group] = {KeyLeadOf(KeyOf(static_cast<int32_t>(group))),
                          static_cast<int32_t>(group)};
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        if (a.Lead.High != b.Lead.High)
            return a.Lead.High < b.Lead.High;
        if (a.Lead.Low != b.Lead.Low)
            return a.Lead.Low < b.Lead.Low;
        return KeyOf(a.Group) < KeyOf(b.Group);
    });
    std::vector<int32_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].Group;
    return order;
}
