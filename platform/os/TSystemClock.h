#pragma once

#include "platform/os/TClock.h"

// The machine's clocks: CLOCK_MONOTONIC for milliseconds and waits, CLOCK_REALTIME with
// the process's time zone for the date-time.
class TSystemClock : public TClock {
public:
    static TSystemClock& Instance();

    int64_t Milliseconds() const override;
    double PreciseMilliseconds() const override;
    TDateTime Now() const override;
    TDateTime NowUTC() const override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadline, const std::function<bool()>& ready) override;
};
