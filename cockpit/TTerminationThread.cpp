#include "cockpit/TTerminationThread.h"

#include <cstdio>
#include <cstdlib>

TTerminationThread::TTerminationThread() : KickEvent(false, false) {}

TTerminationThread::~TTerminationThread() {
    Stop();
    Resume(); // a thread that never ran (or is suspended) must run to see the stop
    WaitFor();
}

void TTerminationThread::Stop() {
    Terminate();
    KickEvent.SetEvent();
}

void TTerminationThread::Kick() {
    KickEvent.SetEvent();
}

void TTerminationThread::SetTimeout(int32_t ms) {
    FTimeOut = ms;
    Kick();
}

void TTerminationThread::Execute() {
    while (!Terminated()) {
        const TWaitResult result = KickEvent.WaitFor(static_cast<uint32_t>(FTimeOut.load()));
        if (result == wrSignaled) {
            ++FKickCount;
            continue;
        }
        if (result != wrTimeout)
            break;
        if (Terminated())
            break;
        if (OnTimeOut)
            OnTimeOut(this);
        Halt();
    }
    Terminate();
}

void TTerminationThread::Halt() {
    // The main thread is presumed stuck: nothing of the program may run now,
    // not even the exit handlers, so the process ends at once.
    std::fprintf(stderr, "Watchdog: no kick within %d ms; ending the program\n", FTimeOut.load());
    std::fflush(stderr);
    std::_Exit(HaltExitCode);
}
