/*
 * Keeps page numbers as a map from each run's first number to its last. Insert joins a new number
 * to the runs next to it, InsertRun absorbs every run it overlaps or touches, and Erase splits a
 * run, so runs never overlap or touch. size_ counts numbers, not runs, and each change adjusts it.
 */
#include "dbengine/storage/TQLMPageRunSet.h"

#include <algorithm>
#include <iterator>

// upper_bound finds the first run starting above pageNo, so only the run before it can hold it.
// With runs 3..5 and 9..9, page 4 gives 3..5, while page 7 finds 3..5 ending below it and gives
// end().
std::map<int32_t, int32_t>::const_iterator TQLMPageRunSet::RunOf(int32_t pageNo) const {
    auto after = runs_.upper_bound(pageNo);
    if (after == runs_.begin())
        return runs_.end();
    const auto run = std::prev(after);
    return pageNo <= run->second ? run : runs_.end();
}

bool TQLMPageRunSet::Contains(int32_t pageNo) const {
    return RunOf(pageNo) != runs_.end();
}

bool TQLMPageRunSet::Insert(int32_t pageNo) {
    auto after = runs_.upper_bound(pageNo);
    // The run before it may hold it, or end just below it.
    if (after != runs_.begin()) {
        const auto before = std::prev(after);
        if (pageNo <= before->second)
            return false;
        // The sum is taken in int64_t so a run ending at INT32_MAX cannot overflow.
        if (int64_t{before->second} + 1 == pageNo) {
            before->second = pageNo;
            // It may close the gap to the next run.
            if (after != runs_.end() && after->first == int64_t{pageNo} + 1) {
                before->second = after->second;
                runs_.erase(after);
            }
            ++size_;
            return true;
        }
    }
    // A map key cannot change, so a run starting just above the page is erased and put back
    // starting at the page: 8 before 9..12 gives 8..12.
    if (after != runs_.end() && after->first == int64_t{pageNo} + 1) {
        const int32_t last = after->second;
        runs_.erase(after);
        runs_.emplace(pageNo, last);
    } else {
        runs_.emplace(pageNo, pageNo);
    }
    ++size_;
    return true;
}

// The runs the new one overlaps or touches go into it.
void TQLMPageRunSet::InsertRun(int32_t first, int32_t last) {
    if (last < first)
        return;
    int64_t from = first;
    int64_t to = last;
    auto run = runs_.upper_bound(first);
    // Step back to a run that overlaps or ends just below `first`: inserting 6..8 next to 2..5
    // starts the merge at 2.
    if (run != runs_.begin() && int64_t{std::prev(run)->second} + 1 >= from)
        --run;
    while (run != runs_.end() && int64_t{run->first} <= to + 1) {
        from = std::min<int64_t>(from, run->first);
        to = std::max<int64_t>(to, run->second);
        // Each absorbed run's count comes off and the merged span is added after the loop, so
        // overlapping numbers are counted once.
        size_ -= static_cast<size_t>(int64_t{run->second} - run->first + 1);
        run = runs_.erase(run);
    }
    runs_.emplace_hint(run, static_cast<int32_t>(from), static_cast<int32_t>(to));
    size_ += static_cast<size_t>(to - from + 1);
}

bool TQLMPageRunSet::Erase(int32_t pageNo) {
    const auto found = RunOf(pageNo);
    if (found == runs_.end())
        return false;
    const int32_t first = found->first;
    const int32_t last = found->second;
    runs_.erase(found);
    // The parts on either side of the page stay: erasing 5 from 3..7 leaves 3..4 and 6..7.
    if (first < pageNo)
        runs_.emplace(first, pageNo - 1);
    if (pageNo < last)
        runs_.emplace(pageNo + 1, last);
    --size_;
    return true;
}
