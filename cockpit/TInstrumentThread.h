#pragma once

#include "cockpit/TPacingThread.h"

// Paces the 20 ms drawing of the instruments. The handler and, when it fails,
// the error handler run inside one synchronized call.
class TInstrumentThread : public TPacingThread {
public:
    TInstrumentThread(THandler handler, TErrorHandler errorHandler);

protected:
    void Execute() override;
};
