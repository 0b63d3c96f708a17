#pragma once

#include "cockpit/TPacingThread.h"

// Paces the 50 ms poll of the device links. A failing poll is reported to the
// error handler in a second synchronized call.
class TComThread : public TPacingThread {
public:
    TComThread(THandler handler, TErrorHandler errorHandler);

protected:
    void Execute() override;
};
