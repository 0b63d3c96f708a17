#pragma once

#include "cockpit/TPacingThread.h"

// Paces the 20 ms extrapolation of the aircraft's position. A failing step is
// reported to the error handler in a second synchronized call.
class TExtrapThread : public TPacingThread {
public:
    TExtrapThread(THandler handler, TErrorHandler errorHandler);

protected:
    void Execute() override;
};
