#pragma once

#include "platform/os/TClock.h"

#include <memory>
#include <vector>

// A clock for tests: time stands still until the test moves it with Advance or SetNow.
// A wait with a deadline wakes when Advance reaches that deadline, with no real sleeping;
// a wait with no deadline wakes only on its own notification.
//
//     TVirtualClock clock;
//     TClock::SetCurrent(&clock);
//     ... start a thread that waits 500 ms on an event ...
//     clock.WaitForTimedWaiters(1);   // it is now blocked on the clock
//     clock.Advance(500);             // and now it wakes with a time-out
class TVirtualClock : public TClock {
public:
    // Starts at `startMs` monotonic milliseconds and at local date-time `startNow`.
    explicit TVirtualClock(int64_t startMs = 0, TDateTime startNow = EncodeDate(2000, 1, 1));

    int64_t Milliseconds() const override;
    TDateTime Now() const override;
    TDateTime NowUTC() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadline, const std::function<bool()>& ready) override;

    // Moves time forward by `ms` (monotonic and wall clock) and wakes the waits whose
    // deadline has come.
    void Advance(int64_t ms);
    // Sets the local wall clock; the monotonic milliseconds do not jump.
    void SetNow(TDateTime local);
    // Minutes to add to UTC to get local time (default 0).
    void SetUTCOffset(int minutes);

    // Number of waits currently blocked with a deadline.
    size_t TimedWaiters() const;
    // Blocks (for real) until at least `count` waits are blocked with a deadline, so a
    // test knows a thread has reached its wait before it moves time.
    void WaitForTimedWaiters(size_t count) const;

private:
    struct TWaiter;

    void Register(const std::shared_ptr<TWaiter>& waiter);
    void Unregister(const std::shared_ptr<TWaiter>& waiter);

    mutable std::mutex mutex_;
    mutable std::condition_variable waitersChanged_;
    int64_t ms_;
    int64_t wallBaseMs_;
    TDateTime wallBase_;
    int utcOffsetMinutes_ = 0;
    std::vector<std::shared_ptr<TWaiter>> waiters_;
};
