#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMKeyPath.h"

#include <cstdint>
#include <memory>
#include <vector>

// A range scan over an index, from BeginScan to EndScan: where the scan
// stands and where it ends.
struct TQLMIndexScanState {
    uint8_t Direction = 1; // 1 = ascending
    bool Started = false;
    std::unique_ptr<TQLMKeyPath> EndPath; // none: up to the end of the index
    std::unique_ptr<TQLMKeyPath> CurrentPath = std::make_unique<TQLMKeyPath>();
    // Each reported entry's stored record is read to check the entry against
    // it: into RecordBuffer when the caller gives one (it need not read the
    // record again), else into Record. RecordFound: the record was there.
    void* RecordBuffer = nullptr;
    std::vector<uint8_t> Record;
    bool RecordFound = false;
    bool Reported = false;
    TQLMRecordID LastRecordID;
};
