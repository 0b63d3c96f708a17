#pragma once

#include "platform/os/TClock.h"
#include "platform/rtl/TObject.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

constexpr uint32_t INFINITE = 0xFFFFFFFF;

// A waitable flag. Manual reset: stays signaled until ResetEvent and releases every
// waiter. Auto reset: a successful wait clears it again, so each SetEvent releases one
// waiter. Time-outs run on the clock given at construction, else on the process's
// current clock (TClock::Current) at the time of the wait, so tests can run them on a
// virtual clock.
class TEvent : public TObject {
public:
    TEvent(bool manualReset, bool initialState, TClock* clock = nullptr);

    void SetEvent();
    void ResetEvent();
    // Waits up to `timeoutMs` (INFINITE: no limit; 0: just test). A waiting TThread
    // also stops here while it is suspended.
    TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

private:
    TClock& Clock() const { return clock_ != nullptr ? *clock_ : TClock::Current(); }

    const bool manualReset_;
    TClock* const clock_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_;
};
