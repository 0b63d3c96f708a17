#pragma once

#include "dbengine/base/TQLMGrowthRule.h"
#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <vector>

// A growing array of record IDs (record bitmaps, result sets). Adding does
// not keep it sorted: callers add IDs in ascending order or Sort() before
// they search. The owner chooses the order with the two comparison flags.
class TQLMRecordIDArray {
public:
    TQLMRecordIDArray(int32_t initialCount = 0, int32_t step = 10, int32_t maxStep = 10000);

    void SetCount(int32_t count);
    void Append(const TQLMRecordID& id);
    // Moves the tail up and stores the ID at `index`; appends at or past the end.
    void Insert(int32_t index, const TQLMRecordID& id);
    void Delete(int32_t index);

    // -1, 0 or 1 in the array's order: page numbers only; or the 6 bytes
    // as one 48-bit number (item number high, page number unsigned low); or
    // page number then item number.
    int Compare(const TQLMRecordID& a, const TQLMRecordID& b) const;
    // Quicksort by Compare; raises 11329 when a comparison is inconsistent.
    void Sort();
    // An index of an item that compares equal, or -1; the array must be sorted.
    int32_t BinarySearch(const TQLMRecordID& id) const;
    // Halving when sorted and longer than 10 items, else a linear search for
    // the same page and item number.
    int32_t IndexOf(const TQLMRecordID& id) const;
    // IndexOf that first tries `hint` (any number) by the same test: an
    // array that holds each ID once gives the same answer, without a search
    // when the hint holds.
    int32_t IndexOf(const TQLMRecordID& id, int32_t hint) const;

    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }
    TQLMRecordID& operator[](int32_t index) { return items_[index]; }
    const TQLMRecordID& operator[](int32_t index) const { return items_[index]; }

    bool Sorted = false;
    bool ComparePageNoOnly = false;
    bool CompareWholeID = false;

private:
    void QuickSort(int32_t lo, int32_t hi);

    TQLMGrowthRule<int32_t> rule_;
    std::vector<TQLMRecordID> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
