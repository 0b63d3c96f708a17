#pragma once

#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <memory>

class TApplication;

// A window-style timer: while Enabled, with an Interval above 0 and an OnTimer handler,
// the main loop calls OnTimer every Interval milliseconds of the application's clock.
// Ticks missed while the main thread was busy are not made up: the timer fires once and
// keeps its rhythm. A timer does not fire again while its own handler runs (for example
// when the handler processes messages). Main thread only; the timer belongs to the
// application current when it is made.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    uint32_t Interval() const { return interval_; }
    // Changing the interval of an enabled timer restarts its count from now.
    void SetInterval(uint32_t ms);
    bool Enabled() const { return enabled_; }
    // Enabling starts the count from now.
    void SetEnabled(bool enabled);

    TNotifyEvent OnTimer;

private:
    friend class TApplication;

    bool Armed() const { return enabled_ && interval_ > 0 && OnTimer != nullptr; }
    void Restart();
    void Fire(int64_t now);

    TApplication* app_;
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    bool firing_ = false;
    int64_t due_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
