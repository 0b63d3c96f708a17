#pragma once

#include "dbengine/storage/TQLMKeyPath.h"
#include "dbengine/storage/TQLMPackedIDSet.h"

#include <cstdint>
#include <memory>

// A range scan over an index, from BeginScan to EndScan: where the scan
// stands and where it ends.
struct TQLMIndexScanState {
    uint8_t Direction = 1; // 1 = ascending
    bool Started = false;
    std::unique_ptr<TQLMKeyPath> EndPath; // none: up to the end of the index
    std::unique_ptr<TQLMKeyPath> CurrentPath = std::make_unique<TQLMKeyPath>();
    // Where the scan reads the stored record of each entry it reports, to
    // check the entry's key against it (none: no record is read).
    // RecordFound: the record was there.
    void* RecordBuffer = nullptr;
    bool RecordFound = false;
    // The record IDs reported so far: a healthy index holds each once.
    TQLMPackedIDSet Reported;
};
