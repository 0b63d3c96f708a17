#include "dbengine/storage/QLMLockRetry.h"

#include "platform/os/TClock.h"

bool TryWithRetries(const TQLMLockParams& params, const std::function<bool()>& attempt) {
    for (int32_t i = 0; i < params.RetryCount; ++i) {
        if (attempt())
            return true;
        Sleep(params.Delay);
    }
    return false;
}
