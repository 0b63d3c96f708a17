#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The engine's process-wide guarded allocator. Every buffer the engine keeps
// (values, records, stream buffers, page images, keys, BLOB blocks) comes
// from here, so that a pointer the manager did not hand out, and a write past
// the end of a block, are caught when the block is freed or sized.
//
// Block layout for N user bytes (little-endian): N as int32, the allocation
// method (1 byte), head guard 0xACCACCAC, the N user bytes, tail guard
// 0xACCEACCE. Callers get the address of the user bytes; a block is freed by
// the method recorded in its own header.
//
// Blocks are plain memory: hold them in TQLMMemoryBlock (or free them with
// FreeAndNillMem) so that every block is returned.
class TQLMMemoryManager {
public:
    static constexpr uint32_t kHeadGuard = 0xACCACCAC;
    static constexpr uint32_t kTailGuard = 0xACCEACCE;
    static constexpr int32_t kOverhead = 13;

    TQLMMemoryManager() = default;
    TQLMMemoryManager(const TQLMMemoryManager&) = delete;
    TQLMMemoryManager& operator=(const TQLMMemoryManager&) = delete;

    // A new block with uninitialised user bytes. Size 0 raises 30286; a set
    // byte limit that would be exceeded raises 30004; a refused or impossible
    // allocation (also a negative size) raises 30015.
    void* GetMem(int32_t size);
    // GetMem, then the user bytes are zeroed.
    void* AllocMem(int32_t size);
    // Frees the block and sets the pointer to nullptr. A foreign pointer
    // raises 30001; a damaged tail guard raises 30137 after the block is freed.
    void FreeAndNillMem(void*& pointer);
    // Moves the block's bytes to a new block of the new size (always a new
    // block) and frees the old one; zeroGrown clears the grown part. Any
    // failure after the guard test is reported as 30014.
    void ReallocMem(void*& pointer, int32_t newSize, bool zeroGrown = false);
    template <class T>
    void ReallocMemZeroed(T*& pointer, int32_t newSize) {
        ReallocMem(pointer, newSize, true);
    }
    // The user size recorded in the block; 0 for nullptr; 30005 for a foreign pointer.
    int32_t GetMemSize(const void* pointer) const;
    // Free physical memory, capped by the byte limit when one is set and
    // clamped to the int32 range; also kept in AvailableMemory().
    int32_t GetAvailableMemory();
    // Copy within one buffer where source and destination may overlap.
    static void SafeMove(const void* source, void* destination, int32_t count);

    template <class T>
    void FreeAndNillMem(T*& pointer) {
        void* p = const_cast<void*>(static_cast<const void*>(pointer));
        FreeAndNillMem(p);
        pointer = nullptr;
    }
    template <class T>
    void ReallocMem(T*& pointer, int32_t newSize, bool zeroGrown = false) {
        void* p = const_cast<void*>(static_cast<const void*>(pointer));
        try {
            ReallocMem(p, newSize, zeroGrown);
        } catch (...) {
            pointer = static_cast<T*>(p); // the block the caller now holds
            throw;
        }
        pointer = static_cast<T*>(p);
    }

    // 0 means no limit. Nothing in the engine sets it; tests and embedders may.
    void SetByteLimit(int32_t limit) noexcept { byteLimit_ = limit; }
    int32_t ByteLimit() const noexcept { return byteLimit_; }
    int64_t AllocatedBytes() const;
    int64_t Peak() const;
    uint32_t AvailableMemory() const noexcept { return availableMemory_; }
    int32_t AllocMemCalls() const noexcept { return allocMemCalls_; }
    int32_t GetMemCalls() const noexcept { return getMemCalls_; }
    int32_t FreeAndNillMemCalls() const noexcept { return freeCalls_; }
    int32_t ReallocMemCalls() const noexcept { return reallocCalls_; }

private:
    void* DoGetMem(int32_t size);
    void DoFreeAndNillMem(void*& pointer);
    void Account(int64_t delta);

    std::atomic<int32_t> byteLimit_{0};
    // Counted without a lock: every block passes here, from every thread.
    std::atomic<int64_t> allocatedBytes_{0};
    std::atomic<int64_t> peak_{0};
    std::atomic<uint32_t> availableMemory_{0};
    std::atomic<int32_t> allocMemCalls_{0};
    std::atomic<int32_t> getMemCalls_{0};
    std::atomic<int32_t> freeCalls_{0};
    std::atomic<int32_t> reallocCalls_{0};
};

// The one instance of the process, made before any engine code can run.
TQLMMemoryManager& MemoryManager();
