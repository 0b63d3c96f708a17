#include "dbengine/storage/TQLMRowBlobs.h"

#include <algorithm>

void TQLMRowBlobs::Loaded(int32_t column, const TQLMRecordID& reference, int32_t bufferOffset,
                          bool plain, int32_t tag, int64_t fullLength, const uint8_t* bytes,
                          int64_t size) {
    TColumn& at = columns_[static_cast<size_t>(column)];
    TValue& value = at.Value;
    // The room grows to the largest value the column had: most values of
    // a column are alike in size, and a row's load allocates nothing.
    if (size > value.room_) {
        value.bytes_ = std::make_unique<char[]>(static_cast<size_t>(size));
        value.room_ = size;
    }
    std::memcpy(value.bytes_.get(), bytes, static_cast<size_t>(size));
    value.size_ = size;
    value.Tag = tag;
    value.FullLength = fullLength;
    at.Reference = reference;
    at.BufferOffset = bufferOffset;
    at.Plain = plain && size >= fullLength;
    at.Load = load_;
}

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
    buffer_ = nullptr;
    rowChanges_ = nullptr;
}
