/*
 * Reads the machine's clocks through one shared instance: steady_clock supplies the monotonic
 * milliseconds that deadlines are counted in, and CLOCK_REALTIME supplies date-times as days since
 * 30 Dec 1899, with the time of day as the fraction. A deadline passed to WaitUntil is an absolute
 * steady-clock millisecond count, so callers derive it from Milliseconds().
 */
#include "platform/os/TSystemClock.h"

#include <chrono>
#include <ctime>

namespace {
// 1 Jan 1970 as days since 30 Dec 1899.
constexpr double kUnixEpoch = 25569.0;

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, so its epoch is ours.
using Steady = std::chrono::steady_clock;
} // namespace

TSystemClock& TSystemClock::Instance() {
    static TSystemClock clock;
    return clock;
}

int64_t TSystemClock::Milliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch())
        .count();
}

double TSystemClock::PreciseMilliseconds() const {
    return std::chrono::duration<double, std::milli>(Steady::now().time_since_epoch()).count();
}

TDateTime TSystemClock::NowUTC() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const double seconds = static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    return kUnixEpoch + seconds / SecsPerDay;
}

TDateTime TSystemClock::Now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm_gmtoff is the zone's offset in seconds east of UTC at that instant, so adding it before
    // the division shifts UTC to local time; in a zone at +2 h, 7200 s are added.
    const double seconds = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
    return kUnixEpoch + seconds / SecsPerDay;
}

bool TSystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             int64_t deadline, const std::function<bool()>& ready) {
    if (deadline == kNoDeadline) {
        cv.wait(lock, ready);
        return true;
    }
    const Steady::time_point until{std::chrono::milliseconds(deadline)};
    return cv.wait_until(lock, until, ready);
}
