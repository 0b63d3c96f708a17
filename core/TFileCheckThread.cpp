/*
 * Runs the store's indexing on a worker thread. Execute waits on the event for up to 30 seconds
 * and runs one CheckOnce on each timeout. Stop marks the thread terminated and signals the event,
 * so the wait ends at once.
 */
#include "core/TFileCheckThread.h"

#include "core/TFixedDataTableHandler.h"

TFileCheckThread::TFileCheckThread(TFixedDataTableHandler* handler) : handler_(handler) {}

TFileCheckThread::~TFileCheckThread() {
    Stop();
    Resume();
    WaitFor();
}

void TFileCheckThread::Execute() {
    for (;;) {
        const TWaitResult waited = event_.WaitFor(WakeIntervalMs);
        // A signalled or failed wait ends the loop, and so does termination.
        if (waited != wrTimeout || Terminated()) {
            break;
        }
        CheckOnce();
    }
    if (!Terminated()) {
        Stop();
    }
}

void TFileCheckThread::CheckOnce() {
    if (busy_.exchange(true)) {
        return;
    }
    if (handler_ == nullptr || handler_->ThreadCheckRawTable(true)) {
        Stop();
    }
    busy_ = false;
}

void TFileCheckThread::Stop() {
    Terminate();
    event_.SetEvent();
}
