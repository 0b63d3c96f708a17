/*
 * Runs the pacing loop every 20 ms, marking loop times under index 4.
 */
#include "cockpit/TInstrumentThread.h"

TInstrumentThread::TInstrumentThread(THandler handler, TErrorHandler errorHandler)
    : TPacingThread(20, std::move(handler), std::move(errorHandler)) {}

void TInstrumentThread::Execute() {
    RunLoop(4, true);
}
