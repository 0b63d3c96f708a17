#include "platform/app/TEvent.h"

#include "platform/app/TThread.h"

TEvent::TEvent(bool manualReset, bool initialState, TClock* clock)
    : manualReset_(manualReset), clock_(clock), signaled_(initialState) {}

void TEvent::SetEvent() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signaled_ = true;
    }
    // Every waiter looks; with auto reset the first to run takes the signal and the
    // others wait on.
    cv_.notify_all();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
    TThread::SafePoint();
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t timeout = timeoutMs == INFINITE ? -1 : static_cast<int64_t>(timeoutMs);
    if (!Clock().WaitFor(lock, cv_, timeout, [this] { return signaled_; })) {
        return wrTimeout;
    }
    if (!manualReset_) {
        signaled_ = false;
    }
    return wrSignaled;
}
