#include "platform/app/TTimer.h"

#include "platform/app/TApplication.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner), app_(Application) {
    Restart();
    app_->AddTimer(this);
}

TTimer::~TTimer() {
    *alive_ = false;
    app_->RemoveTimer(this);
}

void TTimer::Restart() {
    due_ = app_->Clock().Milliseconds() + interval_;
    // A waiting loop must learn the new due time.
    app_->Wake();
}

void TTimer::SetInterval(uint32_t ms) {
    if (ms != interval_) {
        interval_ = ms;
        Restart();
    }
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        if (enabled_) {
            Restart();
        }
    }
}

void TTimer::Fire(int64_t now) {
    // Next tick on the same rhythm, skipping those already missed.
    if (due_ <= now) {
        due_ += (static_cast<int64_t>((now - due_) / interval_) + 1) * interval_;
    }
    // The handler may destroy this timer.
    const std::shared_ptr<bool> alive = alive_;
    TApplication* app = app_;
    firing_ = true;
    try {
        OnTimer(this);
    } catch (...) {
        if (*alive) {
            firing_ = false;
        }
        app->HandleException(this);
        return;
    }
    if (*alive) {
        firing_ = false;
    }
}
