/*
 * Keeps a byte stream in a list of memory blocks. The first block grows by doubling from 256 bytes
 * up to kChunkSize, and every later block is one full chunk, so position p lies in block p /
 * kChunkSize at offset p % kChunkSize. Reserve adds the blocks, and At maps a position to its
 * bytes and the run left in its block. Read, Write and the span calls loop over At, so one copy
 * can cross block edges. Size and position are kept apart from capacity, and a size of 0 or less
 * frees every block.
 */
#include "dbengine/base/TQLMChunkedMemoryStream.h"

#include "dbengine/base/QLMMemoryPages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Sizes stop at the int32 maximum. It is held as int64 so that tests such as position_ + count >
// kMaxSize are made in 64 bits.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
// Smallest first block, so that a small stream does not pass through tiny resizes.
constexpr int64_t kFirstSize = 256;
} // namespace

void TQLMChunkedMemoryStream::Reserve(int64_t capacity, bool writing) {
    if (capacity <= capacity_)
        return;
    // While capacity_ is under a chunk, the stream has at most one block, so only that block is
    // resized. Example: capacity_ 256 and a request of 300 give max(300, 512, 256) = 512, which is
    // below the 65536 cap.
    if (capacity_ < kChunkSize) {
        const int64_t first =
            std::min<int64_t>(kChunkSize, std::max({capacity, capacity_ * 2, kFirstSize}));
        if (chunks_.empty())
            chunks_.emplace_back(static_cast<int32_t>(first));
        else
            chunks_.front().Resize(static_cast<int32_t>(first));
        capacity_ = first;
    }
    // Later room comes in whole chunks, so every block after the first starts on a chunk boundary,
    // as At's division needs.
    while (capacity_ < capacity) {
        chunks_.emplace_back(kChunkSize);
        // Populate runs on a new chunk's bytes only when a write is about to fill them.
        if (writing)
            QLMMemoryPages::Populate(chunks_.back().Bytes(), kChunkSize);
        capacity_ += kChunkSize;
    }
}

uint8_t* TQLMChunkedMemoryStream::At(int64_t position, int64_t& run) const noexcept {
    const int64_t offset = position % kChunkSize;
    // run counts the bytes from position to the end of its block or to capacity_, whichever comes
    // first. Example: position 70000 with capacity 131072 gives min(131072, 2 * 65536) - 70000 =
    // 61072. The position must lie below capacity_.
    run = std::min(capacity_, (position / kChunkSize + 1) * kChunkSize) - position;
    return chunks_[static_cast<size_t>(position / kChunkSize)].Bytes() + offset;
}

void TQLMChunkedMemoryStream::SetSize(int64_t size) {
    if (size <= 0) {
        chunks_.clear();
        capacity_ = 0;
        size_ = 0;
    } else {
        // A size above the int32 maximum is cut to it rather than refused.
        size = std::min(size, kMaxSize);
        Reserve(size);
        size_ = size;
    }
    position_ = std::min(position_, size_);
}

int32_t TQLMChunkedMemoryStream::Read(void* buffer, int32_t count) {
    if (count < 1 || position_ < 0 || position_ >= size_)
        return 0;
    // A read stops at size_, so n can be less than count.
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    auto* to = static_cast<uint8_t*>(buffer);
    for (int64_t left = n; left > 0;) {
        int64_t run = 0;
        const uint8_t* from = At(position_, run);
        // One copy never passes its block's end; the loop then goes on in the next block.
        run = std::min(run, left);
        std::memcpy(to, from, static_cast<size_t>(run));
        to += run;
        position_ += run;
        left -= run;
    }
    return n;
}

int32_t TQLMChunkedMemoryStream::Write(const void* buffer, int32_t count) {
    // The limit is checked before Reserve, so a write that would pass kMaxSize reserves nothing
    // and writes nothing.
    if (count < 1 || position_ < 0 || position_ + count > kMaxSize)
        return 0;
    // The whole span is reserved before the loop, so each At call in it finds an existing block.
    Reserve(position_ + count, true);
    auto* from = static_cast<const uint8_t*>(buffer);
    for (int64_t left = count; left > 0;) {
        int64_t run = 0;
        uint8_t* to = At(position_, run);
        run = std::min(run, left);
        std::memcpy(to, from, static_cast<size_t>(run));
        from += run;
        position_ += run;
        left -= run;
    }
    // Size only grows here; a write inside the stream leaves it as it was.
    size_ = std::max(size_, position_);
    return count;
}

int64_t TQLMChunkedMemoryStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    position_ = SeekedPosition(position_, size_, offset, origin);
    return position_;
}

const uint8_t* TQLMChunkedMemoryStream::Span(int64_t position, int64_t count) const noexcept {
    // The test is written as position > size_ - count rather than position + count > size_, so a
    // large count cannot overflow the sum.
    if (count < 1 || position < 0 || position > size_ - count)
        return nullptr;
    int64_t run = 0;
    const uint8_t* at = At(position, run);
    // A range that crosses a block boundary gives nullptr even though all its bytes exist.
    return run >= count ? at : nullptr;
}

uint8_t* TQLMChunkedMemoryStream::WriteSpan(int32_t count) {
    if (count < 1 || position_ < 0 || position_ + count > kMaxSize)
        return nullptr;
    Reserve(position_ + count, true);
    int64_t run = 0;
    uint8_t* to = At(position_, run);
    // A span that would cross a block edge gives nullptr. The room reserved above stays, but
    // position_ and size_ are left unchanged.
    if (run < count)
        return nullptr;
    position_ += count;
    size_ = std::max(size_, position_);
    return to;
}
