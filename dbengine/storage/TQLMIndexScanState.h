#pragma once

#include "dbengine/storage/TQLMKeyPath.h"

#include <cstdint>
#include <memory>

// A range scan over an index, from BeginScan to EndScan: where the scan
// stands and where it ends.
struct TQLMIndexScanState {
    uint8_t Direction = 1; // 1 = ascending
    bool Started = false;
    std::unique_ptr<TQLMKeyPath> EndPath; // none: up to the end of the index
    std::unique_ptr<TQLMKeyPath> CurrentPath = std::make_unique<TQLMKeyPath>();
};
