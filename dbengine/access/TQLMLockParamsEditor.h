#pragma once

#include "dbengine/storage/QLMLockRetry.h"

#include <cstdint>

// Lock retry settings of a database component: how often a refused table
// or record lock is tried again and how long to wait between tries.
class TQLMLockParamsEditor {
public:
    int32_t RetryCount() const noexcept { return retryCount_; }
    // Only values above 0 are taken; others are ignored.
    void SetRetryCount(int32_t value) noexcept;
    int32_t Delay() const noexcept { return delay_; }
    // Milliseconds; only values from 0 up are taken.
    void SetDelay(int32_t value) noexcept;

    void GetParams(TQLMLockParams& params) const noexcept;
    void Assign(const TQLMLockParamsEditor& source) noexcept;

private:
    int32_t retryCount_ = 10;
    int32_t delay_ = 500;
};
