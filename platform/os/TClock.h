#pragma once

#include "platform/rtl/TDateTime.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

// The time source every wait and timer in the system goes through, so that tests can
// swap the real clock for a virtual one (TVirtualClock) and drive time themselves.
//
// One clock is current for the process (the system clock unless a test sets another);
// the application's timers, events and thread waits all use it.
class TClock {
public:
    static constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

    virtual ~TClock() = default;

    // Monotonic milliseconds from an arbitrary start; never goes back.
    virtual int64_t Milliseconds() const = 0;
    // The same scale with the fraction the hardware gives (a virtual clock has none).
    virtual double PreciseMilliseconds() const { return static_cast<double>(Milliseconds()); }
    // The wall clock: local date-time and UTC.
    virtual TDateTime Now() const = 0;
    virtual TDateTime NowUTC() const = 0;

    // Blocks until `ready()` is true or Milliseconds() reaches `deadline` (kNoDeadline:
    // no time limit) and returns ready(). `lock` holds the mutex that guards what `ready`
    // reads; whoever changes that state must notify `cv` while holding, or after
    // releasing, that mutex. Spurious wake-ups are handled here.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           int64_t deadline, const std::function<bool()>& ready) = 0;

    // The same with a time-out in milliseconds from now (negative: no limit).
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t timeoutMs,
                 const std::function<bool()>& ready);
    // Deadline `ms` from now, saturating; kNoDeadline for negative `ms`.
    int64_t DeadlineIn(int64_t ms) const;
    // Blocks the calling thread for `ms` milliseconds of this clock.
    void Sleep(int64_t ms);

    // The process's clock; SetCurrent(nullptr) restores the system clock. The caller keeps
    // the clock alive while it is current. Returns the previous clock.
    static TClock& Current();
    static TClock* SetCurrent(TClock* clock);
};

// The current clock's local date-time.
TDateTime Now();
// Blocks the calling thread for `ms` milliseconds of the current clock.
void Sleep(int64_t ms);
