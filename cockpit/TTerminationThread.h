#pragma once

#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"

#include <atomic>
#include <cstdint>
#include <functional>

// A watchdog: once running, it ends the process at once (after calling
// OnTimeOut) when no Kick arrives within TimeOut milliseconds. The simulator
// window makes one and kicks it every second, but never starts it.
//
// The process ends with exit code HaltExitCode, so whoever started the
// program sees that it did not end normally.
class TTerminationThread : public TThread {
public:
    static constexpr int32_t DefaultTimeOut = 30000;
    static constexpr int HaltExitCode = 3;

    TTerminationThread();
    ~TTerminationThread() override;

    // Terminate flag and the kick event: the loop ends without halting.
    void Stop();
    void Kick();
    // A new time-out, counted from now (it kicks).
    void SetTimeout(int32_t ms);

    int32_t TimeOut() const { return FTimeOut.load(); }
    int32_t KickCount() const { return FKickCount.load(); }

    // Set before the thread starts; runs in this thread right before the halt.
    std::function<void(TObject* Sender)> OnTimeOut;
    std::atomic<bool> KicksEnabled{true};

protected:
    void Execute() override;

private:
    [[noreturn]] void Halt();

    TEvent KickEvent;
    std::atomic<int32_t> FTimeOut{DefaultTimeOut};
    std::atomic<int32_t> FKickCount{0};
};
