/*
 * Calls the handler once per 100 ms period until the thread is terminated or a wait fails, then
 * marks the thread terminated if it is not already.
 */
#include "cockpit/TAppIdleThread.h"

TAppIdleThread::TAppIdleThread(THandler handler, TErrorHandler errorHandler)
    : TPacingThread(100, std::move(handler), std::move(errorHandler)) {}

void TAppIdleThread::Execute() {
    while (!Terminated()) {
        if (!WaitPeriod() || Terminated())
            break;
        RunHandlerWithErrorInside();
    }
    if (!Terminated())
        Terminate();
}
