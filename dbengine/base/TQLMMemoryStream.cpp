/*
 * Implements the memory stream over one managed block. Capacity (the block's size) is kept apart
 * from the stream size, so writes can grow the block ahead of need. Write reserves room and then
 * raises the size; ReleaseMemory trims the block to the size before handing it over.
 */
#include "dbengine/base/TQLMMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr int64_t kMemoryStreamMaxSize = std::numeric_limits<int32_t>::max();
} // namespace

// Size -1 takes the whole block; any other value is clamped to 0..capacity, so 50 on a 20-byte
// block gives 20.
TQLMMemoryStream::TQLMMemoryStream(TQLMMemoryBlock block, int32_t size) : block_(std::move(block)) {
    capacity_ = block_.Size();
    size_ = size == -1 ? capacity_ : std::clamp<int64_t>(size, 0, capacity_);
}

void TQLMMemoryStream::SetSize(int64_t size) {
    if (size <= 0) {
        block_.Reset();
        capacity_ = 0;
        size_ = 0;
    } else {
        block_.Resize(static_cast<int32_t>(std::min(size, kMemoryStreamMaxSize)));
        capacity_ = block_.Size();
        size_ = capacity_;
    }
    position_ = std::min(position_, size_);
}

// For example, capacity 100 with a write needing 110 grows to 150, while a write needing 200 grows
// to 200.
void TQLMMemoryStream::Reserve(int64_t capacity) {
    // Grows by half again so that many small writes do not copy the whole
    // stream each time.
    int64_t grown = std::min(kMemoryStreamMaxSize, std::max(capacity, capacity_ + capacity_ / 2));
    block_.Resize(static_cast<int32_t>(grown));
    capacity_ = grown;
}

int32_t TQLMMemoryStream::Read(void* buffer, int32_t count) {
    // A position beyond the size, which Seek can leave, reads nothing.
    if (count < 1 || position_ < 0 || position_ >= size_)
        return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    std::memcpy(buffer, block_.Bytes() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TQLMMemoryStream::Write(const void* buffer, int32_t count) {
    if (count < 1 || position_ < 0 || position_ + count > kMemoryStreamMaxSize)
        return 0;
    int64_t end = position_ + count;
    if (end > capacity_)
        Reserve(end);
    size_ = std::max(size_, end);
    std::memcpy(block_.Bytes() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TQLMMemoryStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    position_ = SeekedPosition(position_, size_, offset, origin);
    return position_;
}

TQLMMemoryBlock TQLMMemoryStream::ReleaseMemory() {
    if (size_ == 0)
        block_.Reset();
    else if (capacity_ != size_)
        block_.Resize(static_cast<int32_t>(size_));
    capacity_ = size_ = position_ = 0;
    return std::move(block_);
}
