#pragma once

#include "core/TTimeWindow.h"

#include <atomic>
#include <cstdint>
#include <functional>

// One slot of the master timer. The slot fires once its due window has passed,
// then stays busy until its callback releases it (SetSlotBusy false), so a
// callback that never releases its slot fires once only.
struct TTimerSlot {
    bool Enabled = false;
    int32_t Interval = 100;
    TTimeWindow DueWindow{};
    // Written by the GPS clock's synchronisation thread for slot 19.
    std::atomic<bool> Busy{false};
    std::function<void()> Callback;
    int32_t MaxRunTime = 5000;
    int32_t ErrorCount = 0;
    int32_t AllowedErrors = 1;
    bool Interstitial = false;
    bool Critical = false;
};
