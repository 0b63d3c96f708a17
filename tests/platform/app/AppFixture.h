#pragma once

#include "platform/app/TApplication.h"
#include "platform/os/TVirtualClock.h"

#include <gtest/gtest.h>
#include <memory>

// Each test gets its own application object and a virtual clock, both made current for
// the test and restored afterwards.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousApp_ = Application;
        Application = &app;
        previousClock_ = TClock::SetCurrent(&clock);
    }

    void TearDown() override {
        Application = previousApp_;
        TClock::SetCurrent(previousClock_);
    }

    TVirtualClock clock;
    TApplication app;

private:
    TApplication* previousApp_ = nullptr;
    TClock* previousClock_ = nullptr;
};
