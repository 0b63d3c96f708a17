#pragma once

#include "platform/app/TEvent.h"
#include "platform/app/TThread.h"

#include <atomic>
#include <functional>

// Runs the GPS clock's synchronisation step every 5 ms until stopped. A step
// that is still running when the next one is due is skipped; a step that
// raises ends the thread. The clock owns the object, so nothing ever touches
// a thread that has freed itself.
class TClockSynchThread : public TThread {
public:
    explicit TClockSynchThread(std::function<void()> step);

    // Starts the loop, or resumes it.
    void Begin();
    bool HasStarted() const { return Started; }
    // Stops the loop and, when it ever ran, waits for its end. Main thread, or a
    // thread whose waiting does not hold up the main thread.
    void EndAndWait();

    // Ends the loop: terminate flag and the wake event.
    void Stop();
    void RunStep();

protected:
    void Execute() override;

private:
    static constexpr uint32_t PeriodMs = 5;

    std::function<void()> Step;
    TEvent Wake;
    std::atomic<bool> InStep{false};
    std::atomic<bool> Started{false};
};
