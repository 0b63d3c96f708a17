#include "dbengine/storage/TQLMInPlaceKeySort.h"

#include "dbengine/base/QLMMemoryPages.h"
#include "dbengine/base/TQLMInterrupt.h"

#include <algorithm>
#include <cstring>

TQLMInPlaceKeySort::TQLMInPlaceKeySort(const TQLMSortOrder& order, size_t keySize,
                                       size_t expectedRows, size_t mostBytes)
    : order_(order), prefixed_(order.HasPrefix()), wholePrefix_(prefixed_ && order.PrefixIsWhole()),
      keySize_(keySize), mostBytes_(mostBytes) {
    if (expectedRows == 0 || expectedRows * (keySize_ + sizeof(TEntry)) > mostBytes_)
        return;
    // The room of rows told to come is written all the same: its pages are
    // taken at once, in one call rather than a fault each.
    keys_.reserve(expectedRows * keySize_);
    entries_.reserve(expectedRows);
    QLMMemoryPages::Populate(keys_.data(), keys_.capacity());
    QLMMemoryPages::Populate(entries_.data(), entries_.capacity() * sizeof(TEntry));
}

void TQLMInPlaceKeySort::Add(const uint8_t* key) {
    const auto row = static_cast<uint32_t>(rows_++);
    keys_.insert(keys_.end(), key, key + keySize_);
    TEntry& entry = entries_.emplace_back();
    entry.Row = row;
    if (prefixed_)
        entry.Prefix = order_.Prefix(SortRowOf(entry));
}

// As a whole-row sort orders a run: by prefix, each prefix's entries in the
// order the rows came; a stretch of equal prefixes whose keys rise so
// already needs a comparison a row, and no sort; where a prefix is its
// whole key, none at all.
void TQLMInPlaceKeySort::Sort(std::vector<bool>& equalToBefore) {
    const auto byPrefix = [](const TEntry& a, const TEntry& b) {
        return a.Prefix != b.Prefix ? a.Prefix < b.Prefix : a.Row < b.Row;
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), byPrefix))
        std::sort(entries_.begin(), entries_.end(), byPrefix);
    const size_t count = entries_.size();
    equalToBefore.assign(count, false);
    if (wholePrefix_) {
        for (size_t i = 1; i < count; ++i)
            equalToBefore[i] = entries_[i - 1].Prefix == entries_[i].Prefix;
        return;
    }
    const auto less = [&](const TEntry& a, const TEntry& b) {
        const int c = CompareKeys(a, b);
        return c != 0 ? c < 0 : a.Row < b.Row;
    };
    for (size_t begin = 0; begin < count;) {
        size_t end = begin + 1;
        while (end < count && entries_[end].Prefix == entries_[begin].Prefix)
            ++end;
        for (size_t at = begin + 1; at < end; ++at) {
            const int c = CompareKeys(entries_[at - 1], entries_[at]);
            if (c > 0) {
                std::sort(entries_.begin() + static_cast<ptrdiff_t>(begin),
                          entries_.begin() + static_cast<ptrdiff_t>(end), less);
                for (size_t again = begin + 1; again < end; ++again)
                    equalToBefore[again] = CompareKeys(entries_[again - 1], entries_[again]) == 0;
                break;
            }
            equalToBefore[at] = c == 0;
        }
        begin = end;
    }
}

void TQLMInPlaceKeySort::SortInto(TQLMRowsInKeyOrder& rows) {
    Sort(rows.EqualToBefore);
    const size_t count = entries_.size();
    rows.Arrival.resize(count);
    for (size_t i = 0; i < count; ++i) {
        TQLMInterrupt::Check();
        rows.Arrival[i] = entries_[i].Row;
    }
    std::vector<TEntry>().swap(entries_);
    PutKeysInOrder(rows.Arrival);
    rows.Keys = std::move(keys_);
    keys_ = {};
}

// Each place takes the key of its row, cycle after cycle of the order: a
// key is moved once, and no second array of them is taken.
void TQLMInPlaceKeySort::PutKeysInOrder(const std::vector<uint32_t>& rowOfPlace) {
    if (keySize_ == 0)
        return;
    const size_t count = rowOfPlace.size();
    std::vector<bool> placed(count);
    std::vector<uint8_t> held(keySize_);
    uint8_t* keys = keys_.data();
    for (size_t start = 0; start < count; ++start) {
        if (placed[start] || rowOfPlace[start] == start)
            continue;
        std::memcpy(held.data(), keys + start * keySize_, keySize_);
        for (size_t at = start;;) {
            placed[at] = true;
            const size_t from = rowOfPlace[at];
            if (from == start) {
                std::memcpy(keys + at * keySize_, held.data(), keySize_);
                break;
            }
            std::memcpy(keys + at * keySize_, keys + from * keySize_, keySize_);
            at = from;
        }
    }
}
