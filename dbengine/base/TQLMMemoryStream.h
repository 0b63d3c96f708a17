#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMStream.h"

// A stream over one block of the engine's memory manager. Sizes are limited
// to the int32 range: a write that would pass it writes nothing.
class TQLMMemoryStream : public TQLMStream {
public:
    TQLMMemoryStream() = default;
    // Takes over `block` (a memory-manager block, or empty) holding `size`
    // bytes; size -1 takes the block's recorded size.
    TQLMMemoryStream(TQLMMemoryBlock block, int32_t size);

    int64_t GetSize() override { return size_; }
    // n > 0 resizes the block (new bytes are not zeroed); n <= 0 frees it.
    // The position is lowered to the new size when it lies beyond it.
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Grows the stream when needed; a gap left by seeking past the end stays
    // uninitialised.
    int32_t Write(const void* buffer, int32_t count) override;
    // Stores the new position without clamping.
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    // The bytes; the block may be larger than the stream (see Write).
    void* Memory() const noexcept { return block_.Get(); }
    // Hands the bytes over as a block of exactly the stream's size and empties the stream.
    TQLMMemoryBlock ReleaseMemory();

private:
    void Reserve(int64_t capacity);

    TQLMMemoryBlock block_;
    int64_t capacity_ = 0;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
