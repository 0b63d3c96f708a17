/*
 * Hands out pieces of bytes from a list of blocks, moving a cursor through the block in use. used_
 * counts whole blocks taken plus the pieces of their own, while held_ counts every byte owned. The
 * two numbers let Rewind drop just the own pieces and keep the blocks for another pass.
 */
#include "dbengine/base/TQLMByteArena.h"

#include <algorithm>

TQLMByteArena::TQLMByteArena(size_t leastBlock, size_t mostBlock) noexcept
    : leastBlock_(leastBlock), nextSize_(leastBlock), mostBlock_(std::max(mostBlock, leastBlock)) {}

const uint8_t* TQLMByteArena::Adopt(std::unique_ptr<uint8_t[]> bytes, size_t size) {
    own_.push_back(std::move(bytes));
    // An adopted piece counts as used and held, like a piece of its own taken by TakeBeyond, and
    // Rewind frees it.
    used_ += size;
    held_ += size;
    return own_.back().get();
}

uint8_t* TQLMByteArena::TakeBeyond(size_t size) {
    const size_t block = NextBlock();
    // With a 4096-byte block, a 1500-byte piece (more than 1024) gets its own buffer. An 800-byte
    // piece starts a new block and leaves 3296 bytes for later pieces.
    if (size > block / 4) {
        own_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
        used_ += size;
        held_ += size;
        // Pieces this large ask for larger blocks next.
        if (next_ == blocks_.size())
            nextSize_ = std::min(nextSize_ * 2, mostBlock_);
        return own_.back().get();
    }
    // Blocks left from before a rewind are taken again first. A new block is made only past them,
    // and it doubles the size for the one after, up to the most.
    if (next_ == blocks_.size()) {
        blocks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(block), block});
        held_ += block;
        nextSize_ = std::min(block * 2, mostBlock_);
    }
    // Whatever was left in the previous block is given up.
    TBlock& taken = blocks_[next_++];
    // The whole block counts as used, not just the piece.
    used_ += taken.Size;
    at_ = taken.Bytes.get() + size;
    left_ = taken.Size - size;
    return taken.Bytes.get();
}

void TQLMByteArena::Rewind() noexcept {
    size_t blocksInUse = 0;
    for (size_t i = 0; i < next_; ++i)
        blocksInUse += blocks_[i].Size;
    // used_ minus the sizes of the blocks in use is what the own pieces take up.
    held_ -= used_ - blocksInUse; // the pieces of their own
    own_.clear();
    next_ = 0;
    used_ = 0;
    at_ = nullptr;
    left_ = 0;
}

void TQLMByteArena::Release() noexcept {
    Rewind();
    // Swapping with an empty vector frees the vector's storage as well as the blocks.
    std::vector<TBlock>().swap(blocks_);
    held_ = 0;
    nextSize_ = leastBlock_;
}
