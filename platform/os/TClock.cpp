/*
 * Deadline arithmetic, timed waits and sleeping are built on each subclass's WaitUntil. An atomic
 * pointer picks the process's clock, falling back to the system clock singleton while it is null.
 */
#include "platform/os/TClock.h"

#include "platform/os/TSystemClock.h"

#include <atomic>

namespace {
std::atomic<TClock*> gCurrent{nullptr};
} // namespace

int64_t TClock::DeadlineIn(int64_t ms) const {
    if (ms < 0) {
        return kNoDeadline;
    }
    const int64_t now = Milliseconds();
    // Compares against kNoDeadline - now so now + ms cannot overflow. With now 1000 and ms
    // kNoDeadline - 500, the result is kNoDeadline.
    return ms >= kNoDeadline - now ? kNoDeadline : now + ms;
}

bool TClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     int64_t timeoutMs, const std::function<bool()>& ready) {
    return WaitUntil(lock, cv, DeadlineIn(timeoutMs), ready);
}

void TClock::Sleep(int64_t ms) {
    if (ms <= 0) {
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing else sees this cv, and the predicate is never true, so only this clock's deadline
    // ends the wait.
    WaitUntil(lock, cv, DeadlineIn(ms), [] { return false; });
}

TClock& TClock::Current() {
    TClock* clock = gCurrent.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : TSystemClock::Instance();
}

TClock* TClock::SetCurrent(TClock* clock) {
    TClock* previous = gCurrent.exchange(clock, std::memory_order_acq_rel);
    // A null previous pointer means the system clock was in use.
    return previous != nullptr ? previous : &TSystemClock::Instance();
}

TDateTime Now() {
    return TClock::Current().Now();
}

void Sleep(int64_t ms) {
    TClock::Current().Sleep(ms);
}
