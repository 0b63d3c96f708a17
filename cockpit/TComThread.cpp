/*
 * Starts the device-link pacing loop with a 50 ms period.
 */
#include "cockpit/TComThread.h"

TComThread::TComThread(THandler handler, TErrorHandler errorHandler)
    : TPacingThread(50, std::move(handler), std::move(errorHandler)) {}

void TComThread::Execute() {
    RunLoop(6, false);
}
