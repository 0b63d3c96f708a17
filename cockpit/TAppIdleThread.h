#pragma once

#include "cockpit/TPacingThread.h"

// Paces the cockpit's 100 ms idle cycle. The handler and, when it fails, the
// error handler run inside one synchronized call.
class TAppIdleThread : public TPacingThread {
public:
    TAppIdleThread(THandler handler, TErrorHandler errorHandler);

protected:
    void Execute() override;
};
