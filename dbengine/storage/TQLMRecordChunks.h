#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Room for fixed-size records numbered from 0, grown without moving what it
// holds once it is past its first few rows: the first chunk starts small
// and doubles (a one-row result neither allocates nor copies much), and
// from the first growth by the full step on every growth adds a chunk of
// its own. A table of R rows so costs R / step allocations and no copies
// beyond the first chunk's.
class TQLMRecordChunks {
public:
    TQLMRecordChunks(int32_t recordSize, int32_t growthStep) noexcept
        : recordSize_(recordSize), growthStep_(growthStep) {}

    // Room for `capacity` records, more than now; `step` is the growth that
    // reached it (below the growth step only while the first chunk doubles).
    void Grow(int32_t capacity, int64_t step);
    // The first chunk holds `block` (whole records), which becomes the capacity.
    void Adopt(TQLMMemoryBlock block, int32_t records);
    void Reset() noexcept;
    void SetGrowthStep(int32_t growthStep) noexcept { growthStep_ = growthStep; }

    int32_t Capacity() const noexcept { return capacity_; }
    // Record n, below the capacity.
    uint8_t* Row(int64_t n) const noexcept {
        if (n < firstRecords_)
            return chunks_.front().Bytes() + n * recordSize_;
        const int64_t beyond = n - firstRecords_;
        return chunks_[static_cast<size_t>(beyond / growthStep_) + 1].Bytes() +
               (beyond % growthStep_) * recordSize_;
    }
    // Calls `visit(bytes, count)` for the first `records` records, chunk by
    // chunk in their order.
    template <class Visit>
    void ForEachRun(int32_t records, Visit visit) const {
        int64_t start = 0;
        for (size_t i = 0; i < chunks_.size() && start < records; ++i) {
            const int64_t room = i == 0 ? firstRecords_ : growthStep_;
            const auto count = static_cast<int32_t>(std::min<int64_t>(room, records - start));
            visit(chunks_[i].Bytes(), count);
            start += count;
        }
    }

private:
    int32_t recordSize_;
    int32_t growthStep_;
    int32_t capacity_ = 0;
    int32_t firstRecords_ = 0;
    std::vector<TQLMMemoryBlock> chunks_;
};
