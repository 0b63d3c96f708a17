#pragma once

#include "dbengine/base/QLMThreadSafety.h"

#include <atomic>
#include <cstdint>

// A mutex whose uncontended lock and unlock are one atomic operation each,
// inline, with no library call: for critical sections of a few dozen
// instructions taken on every read of a table. A thread that finds it taken
// sleeps on the word (no spinning) until the holder lets go; the holder
// wakes a sleeper only when one may be waiting. Not re-entrant.
class QLM_CAPABILITY("mutex") TQLMLightMutex {
public:
    TQLMLightMutex() = default;
    TQLMLightMutex(const TQLMLightMutex&) = delete;
    TQLMLightMutex& operator=(const TQLMLightMutex&) = delete;

    // The analysis sees no lock taken in an atomic exchange: these bodies
    // are the lock itself.
    void lock() noexcept QLM_ACQUIRE() QLM_NO_THREAD_SAFETY_ANALYSIS {
        uint32_t seen = kFree;
        if (state_.compare_exchange_strong(seen, kTaken, std::memory_order_acquire))
            return;
        LockContended(seen);
    }

    bool try_lock() noexcept QLM_TRY_ACQUIRE(true) QLM_NO_THREAD_SAFETY_ANALYSIS {
        uint32_t seen = kFree;
        return state_.compare_exchange_strong(seen, kTaken, std::memory_order_acquire);
    }

    void unlock() noexcept QLM_RELEASE() QLM_NO_THREAD_SAFETY_ANALYSIS {
        if (state_.exchange(kFree, std::memory_order_release) == kWaited)
            state_.notify_one();
    }

private:
    // Free; taken with no thread asleep on it; taken, and a thread may sleep.
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kTaken = 1;
    static constexpr uint32_t kWaited = 2;

    // Marks the word as waited for and sleeps until it comes free; the
    // thread then holds it marked so, as it cannot tell whether others sleep.
    void LockContended(uint32_t seen) noexcept {
        if (seen != kWaited)
            seen = state_.exchange(kWaited, std::memory_order_acquire);
        while (seen != kFree) {
            state_.wait(kWaited, std::memory_order_relaxed);
            seen = state_.exchange(kWaited, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> state_{kFree};
};
