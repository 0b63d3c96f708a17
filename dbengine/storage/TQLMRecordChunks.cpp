/*
 * Grows, adopts and clears the chunk list that Row and ForEachRun read, keeping firstRecords_ as
 * the row count of the first chunk they index from.
 */
#include "dbengine/storage/TQLMRecordChunks.h"

void TQLMRecordChunks::Grow(int32_t capacity, int64_t step) {
    const int64_t bytes = int64_t{capacity} * recordSize_;
    if (chunks_.empty()) {
        chunks_.emplace_back(static_cast<int32_t>(bytes));
        firstRecords_ = capacity;
    } else if (chunks_.size() == 1 && step < growthStep_) {
        chunks_.front().Resize(static_cast<int32_t>(bytes));
        firstRecords_ = capacity;
    } else {
        // Each later chunk holds the new capacity minus the old one in records, and Row assumes
        // that this equals the growth step.
        chunks_.emplace_back(static_cast<int32_t>(int64_t{capacity - capacity_} * recordSize_));
    }
    capacity_ = capacity;
}

void TQLMRecordChunks::Adopt(TQLMMemoryBlock block, int32_t records) {
    Reset();
    if (records > 0) {
        chunks_.push_back(std::move(block));
        firstRecords_ = records;
        capacity_ = records;
    }
}

void TQLMRecordChunks::Reset() noexcept {
    chunks_.clear();
    capacity_ = 0;
    firstRecords_ = 0;
}
