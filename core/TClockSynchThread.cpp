/*
 * Drives a repeating step on its own thread: Execute waits on the wake event for PeriodMs and runs
 * the step on each timeout, leaving the loop once Stop signals the event or sets the terminate
 * flag.
 */
#include "core/TClockSynchThread.h"

TClockSynchThread::TClockSynchThread(std::function<void()> step)
    : Step(std::move(step)), Wake(true, false) {}

void TClockSynchThread::Begin() {
    Started = true;
    Start();
}

void TClockSynchThread::EndAndWait() {
    Stop();
    if (Started) {
        Resume();
        WaitFor();
    }
}

void TClockSynchThread::Stop() {
    Terminate();
    Wake.SetEvent();
}

void TClockSynchThread::RunStep() {
    if (InStep.exchange(true))
        return;
    struct TClear {
        std::atomic<bool>& Flag;
        ~TClear() { Flag = false; }
    } clear{InStep};
    Step();
}

void TClockSynchThread::Execute() {
    do {
        if (Wake.WaitFor(PeriodMs) != wrTimeout)
            break;
        RunStep();
    } while (!Terminated());
    if (!Terminated())
        Stop();
}
