/*
 * Runs a timed loop. WaitPeriod sleeps one period on a condition variable until a deadline passes
 * or Stop sets Signaled. On each time-out the handler runs in the main thread through Synchronize,
 * with the error handler either in the same call or in a second one. A copy of the error handler
 * is taken under its own lock, so SetErrorHandler can replace it from another thread.
 */
#include "cockpit/TPacingThread.h"

#include "core/Diagnostics.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Exception.h"

namespace {
// Foreign exceptions reach the error handlers as one of ours.
void Rethrow(const std::exception_ptr& error,
             const std::function<void(const std::exception&)>& to) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        to(e);
    } catch (...) {
        // Anything not derived from std::exception becomes an Exception with a fixed message, so
        // the error handler always gets a std::exception.
        to(Exception("Unknown exception"));
    }
}
} // namespace

TPacingThread::TPacingThread(uint32_t periodMs, THandler handler, TErrorHandler errorHandler)
    : PeriodMs(periodMs), Handler(std::move(handler)), ErrorHandler(std::move(errorHandler)) {}

void TPacingThread::Begin() {
    Started = true;
    Start();
}

void TPacingThread::Stop() {
    Terminate();
    {
        // Signaled is set under WakeLock so a waiter cannot test the predicate and then miss the
        // notify; it is never cleared, so every later wait returns at once.
        std::lock_guard<std::mutex> hold(WakeLock);
        Signaled = true;
    }
    WakeSignal.notify_all();
}

void TPacingThread::EndAndWait() {
    Stop();
    // Only a thread that Begin started is waited for.
    if (Started) {
        Resume();
        WaitFor();
    }
}

void TPacingThread::SetErrorHandler(TErrorHandler errorHandler) {
    std::lock_guard<std::mutex> hold(ErrorHandlerLock);
    ErrorHandler = std::move(errorHandler);
}

TPacingThread::TErrorHandler TPacingThread::ErrorHandlerCopy() {
    std::lock_guard<std::mutex> hold(ErrorHandlerLock);
    return ErrorHandler;
}

bool TPacingThread::WaitPeriod() {
    SafePoint(); // a suspended thread stops here
    TClock& clock = TClock::Current();
    std::unique_lock<std::mutex> lock(WakeLock);
    const int64_t deadline = clock.DeadlineIn(PeriodMs);
    // NextWake and Waiting let WaitingBeyond report that the thread is parked until a later
    // deadline.
    NextWake = deadline;
    Waiting = true;
    const bool signaled = clock.WaitUntil(lock, WakeSignal, deadline, [this] { return Signaled; });
    Waiting = false;
    // A time-out gives true; a wake by Stop gives false, which ends RunLoop.
    return !signaled;
}

void TPacingThread::CallErrorHandler(const std::exception& E) {
    // The handler runs from a copy, so ErrorHandlerLock is not held while it runs.
    TErrorHandler handler = ErrorHandlerCopy();
    if (!handler)
        return;
    try {
        handler(this, E);
    } catch (...) {
        // The error handler is the last line: a failure there must not end the pacing.
    }
}

void TPacingThread::RunHandlerWithErrorInside() {
    Synchronize([this] {
        try {
            Handler();
        } catch (...) {
            Rethrow(std::current_exception(),
                    [this](const std::exception& e) { CallErrorHandler(e); });
        }
    });
}

void TPacingThread::RunHandlerThenErrorSeparately() {
    std::exception_ptr failure;
    try {
        Synchronize(Handler);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Synchronize([this, failure] {
            Rethrow(failure, [this](const std::exception& e) { CallErrorHandler(e); });
        });
}

void TPacingThread::RunLoop(int loopIndex, bool errorInside) {
    do {
        // A stop ends the loop before the handler runs again.
        if (!WaitPeriod())
            break;
        if (errorInside)
            RunHandlerWithErrorInside();
        else
            RunHandlerThenErrorSeparately();
        UpdateLoopTimeAverage(loopIndex);
        MarkLoopTime(loopIndex);
    } while (!Terminated());
}
