/*
 * Retry loops for lock attempts: each calls the attempt up to RetryCount times and sleeps Delay
 * after each failure.
 */
#include "dbengine/storage/QLMLockRetry.h"

#include "platform/os/TClock.h"

bool TryWithRetries(const TQLMLockParams& params, const std::function<bool()>& attempt) {
    for (int32_t i = 0; i < params.RetryCount; ++i) {
        if (attempt())
            return true;
        // The sleep follows the last failure too, so ten failed attempts at 500 ms wait 5 s in all
        // before false.
        Sleep(params.Delay);
    }
    return false;
}

bool TryTableLockWithRetries(const TQLMLockParams& params,
                             const std::function<bool(int32_t attempt)>& attempt) {
    for (int32_t i = 1; i <= params.RetryCount; ++i) {
        if (attempt(i))
            return true;
        Sleep(params.Delay);
    }
    return false;
}
