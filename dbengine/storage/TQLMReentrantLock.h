#pragma once

#include "dbengine/storage/TQLMLightMutex.h"

#include <atomic>
#include <cstdint>
#include <thread>

// A lock the thread that holds it may take again (nested calls count). Taking
// it again costs no atomic operation and no library call, which matters for
// a lock taken around every page fetch and release; taking it afresh costs
// one atomic operation (a light mutex), as every read of a table does.
class QLM_CAPABILITY("mutex") TQLMReentrantLock {
public:
    TQLMReentrantLock() = default;
    TQLMReentrantLock(const TQLMReentrantLock&) = delete;
    TQLMReentrantLock& operator=(const TQLMReentrantLock&) = delete;

    // The inner mutex is taken only on the outermost call, which the
    // analysis cannot follow: these bodies are the lock itself.
    void lock() QLM_ACQUIRE() QLM_NO_THREAD_SAFETY_ANALYSIS {
        const std::thread::id self = std::this_thread::get_id();
        // Only this thread ever stores its own id here: a relaxed look
        // tells whether it holds the lock.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    void unlock() noexcept QLM_RELEASE() QLM_NO_THREAD_SAFETY_ANALYSIS {
        if (--depth_ > 0)
            return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }

    // Whether the calling thread holds the lock (at any depth).
    bool HeldByThisThread() const noexcept {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    TQLMLightMutex mutex_;
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0;
};
