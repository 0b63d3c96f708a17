#include "devices/TPortThread.h"

TPortThread::TPortThread() : Wake(true, false) {}

TPortThread::~TPortThread() {
    Stop();
    Resume(); // a suspended (or never started) thread must run to see the stop
    WaitFor();
}

void TPortThread::Stop() {
    Terminate();
    Wake.SetEvent();
}

std::string TPortThread::LastError() const {
    std::lock_guard<std::mutex> hold(ErrorLock);
    return LastErrorText;
}

void TPortThread::Tick() {
    if (Busy.exchange(true))
        return;
    try {
        if (OnTick)
            OnTick();
        Busy = false;
    } catch (const Exception& e) {
        {
            std::lock_guard<std::mutex> hold(ErrorLock);
            LastErrorText = e.Message();
        }
        Busy = false;
        if (OnError) {
            try {
                OnError(nullptr, e);
            } catch (...) {
                // The error handler is the last line: its failure must not end the polling.
            }
        }
    } catch (...) {
        Busy = false;
        throw;
    }
}

void TPortThread::Execute() {
    while (!Terminated()) {
        if (Wake.WaitFor(PeriodMs) != wrTimeout)
            break;
        Tick();
    }
    Terminate();
}
