/*
 * Keeps per-column state for one row buffer. It sizes value storage, raises the credit of columns
 * that are asked for, and resets or checks that state.
 */
#include "dbengine/storage/TQLMRowBlobs.h"

#include <algorithm>

void TQLMRowBlobs::Grow(TValue& value, int64_t size) {
    value.bytes_ = std::make_unique<char[]>(static_cast<size_t>(size));
    value.room_ = size;
}

// Asks about any buffer other than the tracked one are ignored. columns_ grows on demand, and the
// credit is only ever raised to kAskedCredit, never lowered.
void TQLMRowBlobs::Ask(int32_t column, const void* buffer) {
    if (buffer != buffer_ || column < 0)
        return;
    const auto at = static_cast<size_t>(column);
    if (at >= columns_.size())
        columns_.resize(at + 1);
    Credit(columns_[at], std::max(columns_[at].Credit, kAskedCredit));
}

void TQLMRowBlobs::Clear() noexcept {
    columns_.clear();
    wanted_ = 0;
    loaded_ = false;
    buffer_ = nullptr;
    rowChanges_ = nullptr;
}

void TQLMRowBlobs::Check(int32_t column, const void* buffer, const TValue& value) const {
    if (checker_)
        checker_(column, buffer, value);
}
