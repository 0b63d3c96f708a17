/*
 * Keeps record IDs in a vector whose size is the capacity chosen by a growth rule, with count_
 * marking the used front part; Append, Insert and Delete all resize through SetCount. Compare
 * picks one of three orders from the flags, Sort orders the items by it and sets Sorted, and
 * BinarySearch and IndexOf search by the same order. IndexOf halves only when Sorted is set and
 * more than 10 items are held; otherwise it scans for an exact match.
 */
#include "dbengine/base/TQLMRecordIDArray.h"

#include "dbengine/base/EQLMException.h"

#include <utility>

namespace {

template <class T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The page number's bits count as unsigned, so page -1 with item 0 gives 0xFFFFFFFF and sorts
// after every non-negative page with that item number; item 1 on page 5 gives (1 << 32) | 5.
uint64_t Whole(const TQLMRecordID& id) {
    return (uint64_t{id.PageItemNo} << 32) | static_cast<uint32_t>(id.PageNo);
}

} // namespace

TQLMRecordIDArray::TQLMRecordIDArray(int32_t initialCount, int32_t step, int32_t maxStep)
    : Sorted(true), rule_(step, maxStep) {
    SetCount(initialCount);
}

void TQLMRecordIDArray::SetCount(int32_t count) {
    // items_ always holds capacity entries, not count; the slots past count_ are spare room for
    // later appends.
    int32_t capacity = rule_.NewCapacity(count, count_, capacity_);
    if (capacity != capacity_) {
        items_.resize(static_cast<size_t>(capacity));
        // resize alone keeps the vector's memory, so an emptied array gives it back here.
        if (capacity == 0)
            items_.shrink_to_fit();
        capacity_ = capacity;
    }
    count_ = count;
}

void TQLMRecordIDArray::Append(const TQLMRecordID& id) {
    SetCount(count_ + 1);
    // SetCount has already raised count_, so the new last slot is count_ - 1.
    items_[count_ - 1] = id;
}

void TQLMRecordIDArray::Insert(int32_t index, const TQLMRecordID& id) {
    if (index >= count_) {
        Append(id);
        return;
    }
    SetCount(count_ + 1);
    auto at = items_.begin() + index;
    // The ranges overlap toward the end, so the items are moved from the back: with count 3 and
    // index 1, items 2 and 1 move to 3 and 2.
    std::move_backward(at, items_.begin() + count_ - 1, items_.begin() + count_);
    *at = id;
}

void TQLMRecordIDArray::Delete(int32_t index) {
    // The gap is closed before SetCount, since a shrinking capacity could cut off the tail items
    // before they moved down.
    std::move(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    SetCount(count_ - 1);
}

int TQLMRecordIDArray::Compare(const TQLMRecordID& a, const TQLMRecordID& b) const {
    if (ComparePageNoOnly)
        return Sign(a.PageNo, b.PageNo);
    if (CompareWholeID)
        return Sign(Whole(a), Whole(b));
    int byPage = Sign(a.PageNo, b.PageNo);
    return byPage != 0 ? byPage : Sign(a.PageItemNo, b.PageItemNo);
}

void TQLMRecordIDArray::Sort() {
    // An array of zero or one item needs no sorting but is still marked sorted.
    if (count_ >= 2)
        QuickSort(0, count_ - 1);
    Sorted = true;
}

void TQLMRecordIDArray::QuickSort(int32_t lo, int32_t hi) {
    // Recurses into the smaller part and loops over the larger one, so the
    // stack stays logarithmic whatever the input.
    while (lo < hi) {
        TQLMRecordID pivot = items_[(lo + hi) / 2];
        int32_t i = lo;
        int32_t j = hi;
        do {
            while (Compare(items_[i], pivot) < 0 && i < hi)
                ++i;
            while (Compare(items_[j], pivot) > 0 && j > 0)
                --j;
            if (i <= j) {
                std::swap(items_[i], items_[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j && j == hi)
            throw EQLMException::CreateFmt(
                11329,
                "Sorting error in TQLMRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, "
                "ItemCount = %d",
                {j, i, hi, lo, count_});
        if (j - lo < hi - i) {
            if (lo < j)
                QuickSort(lo, j);
            lo = i;
        } else {
            if (i < hi)
                QuickSort(i, hi);
            hi = j;
        }
    }
}

int32_t TQLMRecordIDArray::BinarySearch(const TQLMRecordID& id) const {
    int32_t lo = 0;
    int32_t hi = count_ - 1;
    while (lo <= hi) {
        // lo + (hi - lo) / 2 cannot overflow as lo + hi could.
        int32_t mid = lo + (hi - lo) / 2;
        int c = Compare(items_[mid], id);
        // With duplicates any equal item may be returned, and with ComparePageNoOnly any item on
        // the same page counts as equal.
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int32_t TQLMRecordIDArray::IndexOf(const TQLMRecordID& id, int32_t hint) const {
    if (hint >= 0 && hint < count_) {
        // The hint is tested the way the search would test: by Compare when halving, so under
        // ComparePageNoOnly another item of the same page counts as a hit, else by exact page and
        // item equality.
        const bool halving = Sorted && count_ > 10;
        if (halving ? Compare(items_[hint], id) == 0 : items_[hint] == id)
            return hint;
    }
    return IndexOf(id);
}

int32_t TQLMRecordIDArray::IndexOf(const TQLMRecordID& id) const {
    if (Sorted && count_ > 10)
        return BinarySearch(id);
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == id)
            return i;
    return -1;
}
