#pragma once

#include "platform/app/TThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

// A thread that only keeps time for the cockpit: it waits on its own event for
// its period and, on every time-out, runs its handler in the main thread through
// Synchronize, so the work itself never runs here and needs no locks.
//
// The navigation form owns its pacing threads; Stop ends the loop, and
// EndAndWait also waits for the end (the form does so before freeing one).
class TPacingThread : public TThread {
public:
    using THandler = std::function<void()>;
    using TErrorHandler = std::function<void(TObject* Sender, const std::exception& E)>;

    TPacingThread(uint32_t periodMs, THandler handler, TErrorHandler errorHandler);

    // Starts the thread or resumes it.
    void Begin();
    bool HasStarted() const { return Started; }
    void Stop();
    void EndAndWait();

    uint32_t Period() const { return PeriodMs; }
    // Whether the thread waits for a wake-up later than `nowMs` on the clock;
    // lets a test on a virtual clock know that the thread has done its tick.
    bool WaitingBeyond(int64_t nowMs) const { return Waiting && NextWake > nowMs; }
    void SetErrorHandler(TErrorHandler errorHandler);

protected:
    // Waits one period; false when the wait ended otherwise than by time-out.
    bool WaitPeriod();
    // Runs the handler, and on failure the error handler, in one synchronized call.
    void RunHandlerWithErrorInside();
    // Runs the handler in one synchronized call and the error handler, when the
    // handler failed, in a second one.
    void RunHandlerThenErrorSeparately();
    // The self-ending loop of the device-poll, extrapolation and instrument
    // threads, with the index under which they mark their loop times.
    void RunLoop(int loopIndex, bool errorInside);

private:
    void CallErrorHandler(const std::exception& E);
    TErrorHandler ErrorHandlerCopy();

    const uint32_t PeriodMs;
    THandler Handler;
    std::mutex ErrorHandlerLock;
    TErrorHandler ErrorHandler;
    // The thread's own wake event (manual reset, never reset once set by Stop).
    std::mutex WakeLock;
    std::condition_variable WakeSignal;
    bool Signaled = false;
    std::atomic<bool> Waiting{false};
    std::atomic<int64_t> NextWake{0};
    std::atomic<bool> Started{false};
};
