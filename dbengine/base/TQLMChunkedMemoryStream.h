#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMStream.h"

#include <cstdint>
#include <vector>

// A stream in blocks of the engine's memory manager that grows without
// moving what it holds: the first block starts small and doubles up to the
// chunk size, every later block is a chunk of its own. A stream of n bytes
// so costs about n / chunk allocations and no copies beyond the first
// chunk's. Sizes are limited to the int32 range, as a memory stream's: a
// write that would pass it writes nothing.
class TQLMChunkedMemoryStream : public TQLMStream {
public:
    static constexpr int32_t kChunkSize = 65536;

    int64_t GetSize() override { return size_; }
    // n > 0 makes room for n bytes (new bytes are not zeroed); n <= 0 frees
    // every block. The position is lowered to the new size when it lies
    // beyond it.
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Grows the stream when needed; a gap left by seeking past the end stays
    // uninitialised.
    int32_t Write(const void* buffer, int32_t count) override;
    // Stores the new position without clamping.
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    // The `count` bytes at `position` where they lie within the size and in
    // one block, to be read in place until the stream changes; nullptr
    // otherwise.
    const uint8_t* Span(int64_t position, int64_t count) const noexcept;
    // Where a write of `count` bytes at the position would put them, when
    // they would lie in one block: the stream then takes them as written
    // (position and size move past them) and the caller fills them before
    // the stream is used again. nullptr, with nothing written, otherwise.
    uint8_t* WriteSpan(int32_t count);

private:
    // Room for `capacity` bytes; `writing`: a write fills the new room next.
    void Reserve(int64_t capacity, bool writing = false);
    // The bytes at `position` and how many follow them in their block.
    uint8_t* At(int64_t position, int64_t& run) const noexcept;

    std::vector<TQLMMemoryBlock> chunks_;
    int64_t capacity_ = 0;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
