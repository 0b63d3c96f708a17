#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Bytes taken a piece after another, in blocks that stay where they are
// until the arena is rewound or released, so that a piece's address holds
// while the arena grows: nothing is copied as it fills. The blocks grow from
// the least size to the most as they are taken, each page of them coming as
// it is first written; a piece larger than a quarter of the next block takes
// room of its own (and the blocks grow all the same). Rewound, the arena
// takes its blocks again in turn.
class TQLMByteArena {
public:
    static constexpr size_t kLeastBlockBytes = size_t{4} << 10;
    static constexpr size_t kMostBlockBytes = size_t{1} << 20;

    explicit TQLMByteArena(size_t leastBlock = kLeastBlockBytes,
                           size_t mostBlock = kMostBlockBytes) noexcept;

    // Room for a piece of `size` bytes.
    uint8_t* Take(size_t size) {
        if (size > left_)
            return TakeBeyond(size);
        uint8_t* taken = at_;
        at_ += size;
        left_ -= size;
        return taken;
    }
    // A piece of its own, taken over; its buffer holds `size` bytes.
    const uint8_t* Adopt(std::unique_ptr<uint8_t[]> bytes, size_t size);
    // Whether a piece of `size` bytes goes into the block in use.
    bool Fits(size_t size) const noexcept { return size <= left_; }
    // The bytes of the blocks in use and the pieces of their own since the
    // last rewind, with room for a piece of `size` bytes more.
    size_t UsedWith(size_t size) const noexcept {
        if (size <= left_)
            return used_;
        const size_t block = NextBlock();
        return used_ + (size > block / 4 ? size : block);
    }
    // Every byte held, blocks not in use included.
    size_t Bytes() const noexcept { return held_; }
    // The blocks stay to be taken again; pieces of their own go.
    void Rewind() noexcept;
    // Gives every block back.
    void Release() noexcept;

private:
    struct TBlock {
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Size = 0;
    };

    // Room the block in use has not: in the next block, or of its own. Kept
    // out of Take, which every piece passes.
    uint8_t* TakeBeyond(size_t size);
    size_t NextBlock() const noexcept {
        return next_ < blocks_.size() ? blocks_[next_].Size : nextSize_;
    }

    size_t leastBlock_;
    size_t nextSize_;
    size_t mostBlock_;
    std::vector<TBlock> blocks_;
    std::vector<std::unique_ptr<uint8_t[]>> own_;
    size_t next_ = 0; // the block taken next where the one in use is full
    uint8_t* at_ = nullptr;
    size_t left_ = 0; // of the block in use
    size_t used_ = 0; // of the blocks in use and the pieces of their own
    size_t held_ = 0;
};
