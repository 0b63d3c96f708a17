#include "dbengine/base/TQLMByteArena.h"

#include <algorithm>

uint8_t* TQLMByteArena::TakeBeyond(size_t size) {
    if (size > kMostBlockBytes / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
        bytes_ += size;
        return blocks_.back().get();
    }
    // What the block in use has left stays unused.
    const size_t block = std::max(nextSize_, size);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(block));
    bytes_ += block;
    nextSize_ = std::min(block * 2, kMostBlockBytes);
    at_ = blocks_.back().get() + size;
    left_ = block - size;
    return blocks_.back().get();
}

void TQLMByteArena::Clear() noexcept {
    std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks_);
    nextSize_ = kLeastBlockBytes;
    at_ = nullptr;
    left_ = 0;
    bytes_ = 0;
}
