/*
 * Allocates, resizes and frees the single memory-manager block a TQLMMemoryBlock owns.
 */
#include "dbengine/base/TQLMMemoryBlock.h"

#include <cstdio>

TQLMMemoryBlock::TQLMMemoryBlock(int32_t size, bool zeroed) {
    if (size != 0)
        data_ = zeroed ? MemoryManager().AllocMem(size) : MemoryManager().GetMem(size);
}

TQLMMemoryBlock::~TQLMMemoryBlock() {
    if (data_) {
        try {
            MemoryManager().FreeAndNillMem(data_);
        } catch (const std::exception& e) {
            // The memory is released even when an overrun is found; a
            // destructor has no caller to raise to, so say it here.
            std::fprintf(stderr, "engine memory block: %s\n", e.what());
        }
    }
}

// Moving the old block into a local frees it when the local goes, which happens after this object
// has taken the other's pointer.
TQLMMemoryBlock& TQLMMemoryBlock::operator=(TQLMMemoryBlock&& other) noexcept {
    if (this != &other) {
        TQLMMemoryBlock old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

TQLMMemoryBlock TQLMMemoryBlock::Adopt(void* block) noexcept {
    TQLMMemoryBlock b;
    b.data_ = block;
    return b;
}

// Size 0 frees the block. With no block yet, a new one is allocated instead of reallocated, so
// zeroGrown then zeroes all of it.
void TQLMMemoryBlock::Resize(int32_t size, bool zeroGrown) {
    if (size == 0) {
        Reset();
    } else if (!data_) {
        data_ = zeroGrown ? MemoryManager().AllocMem(size) : MemoryManager().GetMem(size);
    } else {
        MemoryManager().ReallocMem(data_, size, zeroGrown);
    }
}

void TQLMMemoryBlock::Reset() {
    if (data_)
        MemoryManager().FreeAndNillMem(data_);
}
