#pragma once

#include "platform/app/TEventPump.h"

#include <atomic>

// Serves the toolkit's events from the program's main loop.
class TQtEventPump : public TEventPump {
public:
    void ProcessPending() override;
    void WaitForEvents(int64_t maxMs) override;
    void Wake() override;

private:
    std::atomic<bool> woken_{false};
};
