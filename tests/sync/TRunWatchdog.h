#pragma once

#include "platform/app/TApplication.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a synchroniser run in this process that has not ended by itself
// within the limit (by terminating the application it runs in), so that a
// test fails instead of waiting.
class TRunWatchdog {
public:
    explicit TRunWatchdog(std::chrono::seconds limit)
        : app_(Application), thread_([this, limit] { Watch(limit); }) {}
    ~TRunWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    TRunWatchdog(const TRunWatchdog&) = delete;
    TRunWatchdog& operator=(const TRunWatchdog&) = delete;

    bool Fired() const { return fired_; }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            app_->Post([app = app_] { app->Terminate(); });
        }
    }

    TApplication* app_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
