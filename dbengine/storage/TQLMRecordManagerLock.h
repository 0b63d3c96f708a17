#pragma once

#include "dbengine/storage/TQLMBaseRecordManager.h"

// Holds a record manager's critical section for a scope.
class TQLMRecordManagerLock {
public:
    explicit TQLMRecordManagerLock(TQLMBaseRecordManager& manager) : manager_(manager) {
        manager_.Lock();
    }
    ~TQLMRecordManagerLock() { manager_.Unlock(); }
    TQLMRecordManagerLock(const TQLMRecordManagerLock&) = delete;
    TQLMRecordManagerLock& operator=(const TQLMRecordManagerLock&) = delete;

private:
    TQLMBaseRecordManager& manager_;
};
