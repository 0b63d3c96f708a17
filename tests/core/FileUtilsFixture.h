#pragma once

#include "platform/app/TApplication.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/os/TVirtualClock.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

// A virtual clock that moves on by itself whenever someone sleeps on it, so
// that code waiting a fixed time runs at once; Advanced() says how far it went.
class TSelfAdvancingClock {
public:
    TSelfAdvancingClock() : previous_(TClock::SetCurrent(&clock_)) {
        worker_ = std::thread([this] {
            while (!stop_) {
                if (clock_.TimedWaiters() > 0) {
                    // Count before moving: the woken code may finish and be
                    // checked before this thread runs again.
                    advanced_ += kStepMs;
                    clock_.Advance(kStepMs);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
    }
    ~TSelfAdvancingClock() {
        stop_ = true;
        worker_.join();
        TClock::SetCurrent(previous_);
    }
    int64_t Advanced() const { return advanced_; }

private:
    static constexpr int64_t kStepMs = 5;
    TVirtualClock clock_;
    TClock* previous_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> advanced_{0};
    std::thread worker_;
};

// A sandbox with drives C: and D:, an application object of the test's own and
// a clock that never makes the test really wait.
class FileUtilsFixture : public ::testing::Test {
protected:
    FileUtilsFixture() : previousApp_(Application) { Application = &app_; }
    ~FileUtilsFixture() override { Application = previousApp_; }

    TSandboxMachine machine_{"CD"};
    TApplication app_;
    TSelfAdvancingClock clock_;

private:
    TApplication* previousApp_;
};
