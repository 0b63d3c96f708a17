#pragma once

#include "dbengine/base/TQLMMemoryManager.h"

#include <cstdint>
#include <utility>

// Owns one block of the engine's memory manager and returns it when it goes.
// Moves, never copies. Release() hands the block to a caller that frees it
// itself; Adopt() takes over a block made elsewhere.
class TQLMMemoryBlock {
public:
    TQLMMemoryBlock() = default;
    // A new block of `size` bytes (zeroed when `zeroed` is set); size 0 gives no block.
    explicit TQLMMemoryBlock(int32_t size, bool zeroed = false);
    ~TQLMMemoryBlock();

    TQLMMemoryBlock(TQLMMemoryBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)) {}
    TQLMMemoryBlock& operator=(TQLMMemoryBlock&& other) noexcept;
    TQLMMemoryBlock(const TQLMMemoryBlock&) = delete;
    TQLMMemoryBlock& operator=(const TQLMMemoryBlock&) = delete;

    static TQLMMemoryBlock Adopt(void* block) noexcept;

    void* Get() const noexcept { return data_; }
    uint8_t* Bytes() const noexcept { return static_cast<uint8_t*>(data_); }
    int32_t Size() const { return MemoryManager().GetMemSize(data_); }
    explicit operator bool() const noexcept { return data_ != nullptr; }

    // Resizes keeping the first bytes (see TQLMMemoryManager::ReallocMem);
    // size 0 frees the block.
    void Resize(int32_t size, bool zeroGrown = false);
    // Frees the block now; raises what FreeAndNillMem raises (an overrun).
    void Reset();
    void* Release() noexcept { return std::exchange(data_, nullptr); }

private:
    void* data_ = nullptr;
};
