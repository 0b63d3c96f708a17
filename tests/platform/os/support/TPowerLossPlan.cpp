/*
 * Turns a workload size into a step between cut points, then feeds each cut with its patterns to a
 * callback until the callback returns false.
 */
#include "tests/platform/os/support/TPowerLossPlan.h"

#include "tests/platform/os/support/TPowerLossLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

TPowerLossPlan::TPowerLossPlan(int64_t writes, int64_t sampled) : writes_(writes), full_(Full()) {
    step_ =
        full_ ? 1 : std::max<int64_t>(1, (writes + sampled - 1) / std::max<int64_t>(1, sampled));
}

bool TPowerLossPlan::Full() {
    const char* value = std::getenv("SKYROW_FULL_DRILL");
    return value && std::strcmp(value, "1") == 0;
}

void TPowerLossPlan::ForEach(const std::function<bool(int64_t, uint32_t)>& run) const {
    for (int64_t cut = 0; cut < writes_; cut += step_) {
        if (full_) {
            for (uint32_t pattern = 0; pattern < kPatterns; ++pattern)
                if (!run(cut, pattern))
                    return;
            continue;
        }
        const auto other =
            static_cast<uint32_t>(TPowerLossLog::kKeepWritesOnly + (cut / step_) % (kPatterns - 2));
        if (!run(cut, TPowerLossLog::kLoseAll) || !run(cut, other))
            return;
    }
}
