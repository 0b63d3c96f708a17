#include "platform/os/TVirtualClock.h"

#include <algorithm>

// Lock order: a waiter holds its own mutex and then takes mutex_ (to register or read the
// time); Advance never holds mutex_ while it takes a waiter's guard or mutex. A waiter
// unlocks its own mutex before it takes its guard to leave, so the guard -> waiter mutex
// order used by Advance cannot deadlock either.
struct TVirtualClock::TWaiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    int64_t deadline;
    std::mutex guard;   // held while Advance notifies, so the waiter cannot vanish meanwhile
    bool active = true; // under guard
};

TVirtualClock::TVirtualClock(int64_t startMs, TDateTime startNow)
    : ms_(startMs), wallBaseMs_(startMs), wallBase_(startNow) {}

int64_t TVirtualClock::Milliseconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ms_;
}

TDateTime TVirtualClock::Now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wallBase_ + static_cast<double>(ms_ - wallBaseMs_) / MSecsPerDay;
}

TDateTime TVirtualClock::NowUTC() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wallBase_ + static_cast<double>(ms_ - wallBaseMs_) / MSecsPerDay -
           utcOffsetMinutes_ / MinsPerDay;
}

void TVirtualClock::SetNow(TDateTime local) {
    std::lock_guard<std::mutex> lock(mutex_);
    wallBase_ = local;
    wallBaseMs_ = ms_;
}

void TVirtualClock::SetUTCOffset(int minutes) {
    std::lock_guard<std::mutex> lock(mutex_);
    utcOffsetMinutes_ = minutes;
}

void TVirtualClock::Advance(int64_t ms) {
    std::vector<std::shared_ptr<TWaiter>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ms_ += std::max<int64_t>(ms, 0);
        for (const auto& waiter : waiters_) {
            if (waiter->deadline <= ms_) {
                due.push_back(waiter);
            }
        }
    }
    for (const auto& waiter : due) {
        std::lock_guard<std::mutex> guard(waiter->guard);
        if (waiter->active) {
            // Taking the waiter's mutex orders this wake-up after its last look at the
            // time, so it cannot be missed.
            { std::lock_guard<std::mutex> sync(*waiter->mutex); }
            waiter->cv->notify_all();
        }
    }
}

size_t TVirtualClock::TimedWaiters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiters_.size();
}

void TVirtualClock::WaitForTimedWaiters(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    waitersChanged_.wait(lock, [&] { return waiters_.size() >= count; });
}

void TVirtualClock::Register(const std::shared_ptr<TWaiter>& waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.push_back(waiter);
    waitersChanged_.notify_all();
}

void TVirtualClock::Unregister(const std::shared_ptr<TWaiter>& waiter) {
    {
        std::lock_guard<std::mutex> guard(waiter->guard);
        waiter->active = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
    waitersChanged_.notify_all();
}

bool TVirtualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              int64_t deadline, const std::function<bool()>& ready) {
    if (deadline == kNoDeadline) {
        cv.wait(lock, ready);
        return true;
    }
    for (;;) {
        if (ready()) {
            return true;
        }
        if (Milliseconds() >= deadline) {
            return false;
        }
        auto waiter = std::make_shared<TWaiter>();
        waiter->mutex = lock.mutex();
        waiter->cv = &cv;
        waiter->deadline = deadline;
        Register(waiter);
        while (!ready() && Milliseconds() < deadline) {
            cv.wait(lock);
        }
        // Leave the registry without holding the caller's mutex (see the lock order
        // above), then look again: the state may have changed in between.
        lock.unlock();
        Unregister(waiter);
        lock.lock();
    }
}
