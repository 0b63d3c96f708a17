/*
 * Implements the guarded allocator. Each block has a 9-byte head (size, method, head guard) and a
 * 4-byte tail guard around the user bytes. Blocks whose total reaches a megabyte are mapped from
 * the system, and smaller ones come from the C heap. GetMem, AllocMem and ReallocMem all pass
 * through DoGetMem, which tests the byte limit, writes the head and guards, and adds to the atomic
 * byte counters. FreeAndNillMem and ReallocMem release through DoFreeAndNillMem, which tests both
 * guards and subtracts. The available-memory figure is read from the system at most every half
 * second and shared by all callers.
 */
#include "dbengine/base/TQLMMemoryManager.h"

#include "dbengine/base/EQLMException.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/sysinfo.h>

namespace {

// Allocation methods recorded in each block's header.
constexpr uint8_t kRunTimeHeap = 0;
constexpr uint8_t kVirtualMemory = 1;

// Large blocks get their own mapping so that freeing them returns the memory
// to the system at once instead of fragmenting the heap.
constexpr int64_t kVirtualMemoryFrom = 1048576;

// Head layout: size at bytes 0..3, method at 4, head guard at 5..8. The user bytes start at 9, so
// kOverhead of 13 is these 9 plus the 4-byte tail guard.
constexpr size_t kSizeOffset = 0;
constexpr size_t kMethodOffset = 4;
constexpr size_t kHeadGuardOffset = 5;
constexpr size_t kUserOffset = 9;

class EAllocation : public Exception {
public:
    using Exception::Exception;
};

// memcpy reads the 4 bytes at any alignment; the head guard at offset 5 and the tail guard after
// the user bytes are generally not 4-aligned.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The head is read from the 9 bytes just before the address the caller holds.
uint8_t* BaseOf(const void* user) {
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(user)) - kUserOffset;
}

bool HeadGuardOk(const void* user) {
    return ReadU32(BaseOf(user) + kHeadGuardOffset) == TQLMMemoryManager::kHeadGuard;
}

int32_t UserSize(const void* user) {
    return static_cast<int32_t>(ReadU32(BaseOf(user) + kSizeOffset));
}

uint8_t* SystemAllocate(int64_t total, uint8_t method) {
    if (method == kRunTimeHeap) {
        void* p = std::malloc(static_cast<size_t>(total));
        if (!p)
            throw EAllocation("Out of memory");
        return static_cast<uint8_t*>(p);
    }
    if (method == kVirtualMemory) {
        void* p = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw EAllocation(std::string("Out of memory: ") + std::strerror(errno));
        return static_cast<uint8_t*>(p);
    }
    throw EQLMException::CreateFmt(30340, "Unknown GetMem method type: %d", {method});
}

void SystemRelease(uint8_t* base, int64_t total, uint8_t method) {
    if (method == kRunTimeHeap) {
        std::free(base);
    } else if (method == kVirtualMemory) {
        munmap(base, static_cast<size_t>(total));
    } else {
        throw EAllocation("Unknown allocation method " + std::to_string(method));
    }
}

// Prefers MemAvailable from /proc/meminfo, given in kilobytes. Each line splits into key, number
// and unit, so "MemAvailable: 2048 kB" gives 2097152. Without that line it falls back to sysinfo's
// free RAM times its unit, and gives 0 when both fail.
int64_t ReadSystemAvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) == 0)
        return static_cast<int64_t>(info.freeram) * info.mem_unit;
    return 0;
}

// Every temporary table asks when it is made, and a query makes some for
// each statement; reading the system's figure costs more than the rest of
// a small query. A figure a moment old serves as well for sizing.
int64_t SystemAvailableMemory() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kFresh = std::chrono::milliseconds(500);
    // The cached figure and its time are shared by every thread, and the mutex keeps the read and
    // the timestamp together. A default-constructed readAt means nothing has been read yet.
    static std::mutex lock;
    static Clock::time_point readAt;
    static int64_t available = 0;
    std::lock_guard guard(lock);
    const Clock::time_point now = Clock::now();
    if (readAt == Clock::time_point() || now - readAt >= kFresh) {
        available = ReadSystemAvailableMemory();
        readAt = now;
    }
    return available;
}

} // namespace

void* TQLMMemoryManager::GetMem(int32_t size) {
    ++getMemCalls_;
    return DoGetMem(size);
}

void* TQLMMemoryManager::AllocMem(int32_t size) {
    ++allocMemCalls_;
    void* p = DoGetMem(size);
    // Only the user bytes are zeroed; the head and the tail guard were written by DoGetMem.
    std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void* TQLMMemoryManager::DoGetMem(int32_t size) {
    if (size == 0)
        throw EQLMException(30286, "Cannot alocate 0 bytes");
    // The test adds the request to the current total. For example, with limit 1000, 900 allocated
    // and size 200 the sum is 1100, so 30004 is raised before anything is allocated.
    int32_t limit = byteLimit_;
    if (limit != 0 && AllocatedBytes() + size > limit)
        throw EQLMException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", {limit});
    try {
        // A negative size is thrown inside the try, so it reaches the caller as 30015 rather than
        // with a code of its own.
        if (size < 0)
            throw EAllocation("Invalid block size " + std::to_string(size));
        // For example, size 1048563 gives a total of 1048576, the smallest block that is mapped
        // with mmap; one byte less stays on the C heap.
        int64_t total = int64_t{size} + kOverhead;
        uint8_t method = total >= kVirtualMemoryFrom ? kVirtualMemory : kRunTimeHeap;
        uint8_t* base = SystemAllocate(total, method);
        WriteU32(base + kSizeOffset, static_cast<uint32_t>(size));
        base[kMethodOffset] = method;
        WriteU32(base + kHeadGuardOffset, kHeadGuard);
        // The tail guard lies right after the user bytes, so a write past the end changes it, and
        // that is reported when the block is freed.
        WriteU32(base + kUserOffset + static_cast<size_t>(size), kTailGuard);
        Account(size);
        return base + kUserOffset;
    } catch (const std::exception& e) {
        throw EQLMException::CreateFmt(30015, "GetMem error: %s", {e.what()});
    }
}

void TQLMMemoryManager::FreeAndNillMem(void*& pointer) {
    ++freeCalls_;
    DoFreeAndNillMem(pointer);
}

void TQLMMemoryManager::DoFreeAndNillMem(void*& pointer) {
    // The head guard is tested before anything else is read; on a mismatch the block is left
    // untouched and the pointer is not cleared.
    if (!HeadGuardOk(pointer))
        throw EQLMException(30001, "Invalid pointer");
    bool overrun = false;
    try {
        int32_t size = UserSize(pointer);
        uint8_t* base = BaseOf(pointer);
        // The tail guard must be read before the release, because the memory is gone afterwards.
        // The overrun is raised only after the block is freed and accounted and the pointer
        // cleared.
        overrun = ReadU32(base + kUserOffset + static_cast<size_t>(size)) != kTailGuard;
        uint8_t method = base[kMethodOffset];
        SystemRelease(base, int64_t{size} + kOverhead, method);
        Account(-int64_t{size});
        pointer = nullptr;
    } catch (const EQLMException&) {
        throw;
    } catch (const std::exception& e) {
        throw EQLMException::CreateFmt(30138, "FreeAndNillMem error: %s", {e.what()});
    }
    if (overrun)
        throw EQLMException(30137, "Memory overrun detected");
}

void TQLMMemoryManager::ReallocMem(void*& pointer, int32_t newSize, bool zeroGrown) {
    ++reallocCalls_;
    if (!HeadGuardOk(pointer))
        throw EQLMException(30002, "Invalid pointer");
    try {
        // The new block is taken and filled before the old one is freed, so if the allocation
        // fails the caller still holds its old block unchanged.
        int32_t oldSize = UserSize(pointer);
        void* fresh = DoGetMem(newSize);
        // Copies the smaller of the two sizes. Shrinking 100 to 40 keeps the first 40 bytes;
        // growing 40 to 100 copies 40 and leaves 60 uninitialised unless zeroGrown is set.
        std::memcpy(fresh, pointer, static_cast<size_t>(std::min(oldSize, newSize)));
        if (zeroGrown && newSize > oldSize)
            std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0,
                        static_cast<size_t>(newSize - oldSize));
        try {
            DoFreeAndNillMem(pointer);
        } catch (...) {
            // The old block is gone either way (an overrun is reported after
            // freeing); the caller keeps the new one so nothing leaks.
            pointer = fresh;
            throw;
        }
        pointer = fresh;
    } catch (const std::exception& e) {
        // Every failure here, including an overrun reported by the inner free, is wrapped as
        // 30014. In that case pointer already holds the new block.
        throw EQLMException::CreateFmt(30014, "ReallocMem error: %s", {e.what()});
    }
}

int32_t TQLMMemoryManager::GetMemSize(const void* pointer) const {
    if (!pointer)
        return 0;
    if (!HeadGuardOk(pointer))
        throw EQLMException(30005, "Invalid pointer");
    return UserSize(pointer);
}

// For example, with 8 GB available and no limit the result is clamped to 2147483647; with a limit
// of 500000 it is 500000.
int32_t TQLMMemoryManager::GetAvailableMemory() {
    int64_t available = SystemAvailableMemory();
    int32_t limit = byteLimit_;
    if (limit > 0)
        available = std::min<int64_t>(available, limit);
    available = std::clamp<int64_t>(available, 0, std::numeric_limits<int32_t>::max());
    availableMemory_ = static_cast<uint32_t>(available);
    return static_cast<int32_t>(available);
}

void TQLMMemoryManager::SafeMove(const void* source, void* destination, int32_t count) {
    // memmove copies overlapping ranges in the safe direction, which is what
    // the byte-wise loops of the original did for near overlaps.
    if (count > 0)
        std::memmove(destination, source, static_cast<size_t>(count));
}

int64_t TQLMMemoryManager::AllocatedBytes() const {
    return allocatedBytes_.load(std::memory_order_relaxed);
}

int64_t TQLMMemoryManager::Peak() const {
    return peak_.load(std::memory_order_relaxed);
}

// The compare-exchange loop only ever raises the peak, so a concurrent caller cannot lower a peak
// another thread set. On failure compare_exchange_weak reloads peak and the loop tests again.
void TQLMMemoryManager::Account(int64_t delta) {
    const int64_t now = allocatedBytes_.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = peak_.load(std::memory_order_relaxed);
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

TQLMMemoryManager& MemoryManager() {
    // Never destroyed: engine objects that live in statics may still free
    // their blocks while the process ends.
    union THolder {
        // The union lets the manager be built explicitly, while the empty destructor never runs
        // the manager's destructor.
        THolder() : manager() {}
        ~THolder() {}
        TQLMMemoryManager manager;
    };
    static THolder holder;
    return holder.manager;
}
