#pragma once

#include <cstdint>
#include <functional>

// Retry settings of every lock the storage engine takes.
struct TQLMLockParams {
    int32_t RetryCount = 10; // attempts
    int32_t Delay = 500;     // ms between attempts
};

// Calls `attempt` up to RetryCount times until it succeeds, sleeping Delay
// ms on the current clock after every failed call; false when every call
// failed (at once when RetryCount <= 0).
bool TryWithRetries(const TQLMLockParams& params, const std::function<bool()>& attempt);

// The same loop for a table's lock slots: `attempt` receives the attempt's
// number, from 1.
bool TryTableLockWithRetries(const TQLMLockParams& params,
                             const std::function<bool(int32_t attempt)>& attempt);
