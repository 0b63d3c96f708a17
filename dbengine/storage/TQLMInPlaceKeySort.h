#pragma once

#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMSortOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The keys of rows stored as they came, sorted on their own: a small
// result's rows lie in place and only their order is wanted
// (TQLMSortedRowIntake). Every key is of one size and is held once, in the
// order the rows came, beside an entry of its prefix and row number; no
// record and no sizes ride with it, as they would in a whole-row sort
// (TQLMRowSort). Sorted, the keys are put in key order where they lie and
// handed over as they are, so that no second copy of them is taken. The
// order is the whole-row sort's: by prefix first (where the order has one),
// then by key, equal keys in the order their rows came.
class TQLMInPlaceKeySort {
public:
    // Room for `expectedRows` is taken at once, not doubled into, where it
    // fits in `mostBytes`, the memory the keys may take.
    TQLMInPlaceKeySort(const TQLMSortOrder& order, size_t keySize, size_t expectedRows,
                       size_t mostBytes);

    // The next row's key, of the sort's key size.
    void Add(const uint8_t* key);
    // The rows added, sorted or not.
    size_t Rows() const noexcept { return rows_; }
    // The memory held: the keys and the entries, room not yet used too.
    size_t Bytes() const noexcept {
        return keys_.capacity() + entries_.capacity() * sizeof(TEntry);
    }
    // Whether the keys took more memory than they may: their rows then go
    // through a sort of their own.
    bool OverBudget() const noexcept { return Bytes() > mostBytes_; }
    // The rows in key order into `rows`: each place's row number as it
    // came, whether its key equals the one before, and its key. Once.
    void SortInto(TQLMRowsInKeyOrder& rows);

private:
    struct TEntry {
        TQLMSortOrder::TSortPrefix Prefix;
        uint32_t Row;
    };

    const uint8_t* KeyOf(const TEntry& entry) const noexcept {
        return keys_.data() + static_cast<size_t>(entry.Row) * keySize_;
    }
    TQLMSortRow SortRowOf(const TEntry& entry) const noexcept {
        const uint8_t* key = KeyOf(entry);
        return {key, static_cast<uint32_t>(keySize_), key + keySize_, 0};
    }
    int CompareKeys(const TEntry& a, const TEntry& b) const {
        return order_.Compare(SortRowOf(a), SortRowOf(b));
    }
    // Sorts the entries; each learns whether its key equals the one before.
    void Sort(std::vector<bool>& equalToBefore);
    // The keys, held in the order their rows came, into key order.
    void PutKeysInOrder(const std::vector<uint32_t>& rowOfPlace);

    const TQLMSortOrder& order_;
    bool prefixed_;
    bool wholePrefix_;
    size_t keySize_;
    size_t mostBytes_;
    size_t rows_ = 0;
    std::vector<uint8_t> keys_;
    std::vector<TEntry> entries_;
};
