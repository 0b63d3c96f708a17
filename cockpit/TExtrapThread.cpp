/*
 * Starts the position-extrapolation pacing loop with a 20 ms period.
 */
#include "cockpit/TExtrapThread.h"

TExtrapThread::TExtrapThread(THandler handler, TErrorHandler errorHandler)
    : TPacingThread(20, std::move(handler), std::move(errorHandler)) {}

void TExtrapThread::Execute() {
    RunLoop(5, false);
}
