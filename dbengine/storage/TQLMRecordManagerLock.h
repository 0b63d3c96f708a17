/*
 * A scoped holder of a record manager's lock: the constructor calls Lock and the destructor calls
 * Unlock. Copying is deleted, so each scope unlocks exactly once.
 */
#pragma once

#include "dbengine/storage/TQLMBaseRecordManager.h"

// Holds a record manager's critical section for a scope.
class QLM_SCOPED_CAPABILITY TQLMRecordManagerLock {
public:
    explicit TQLMRecordManagerLock(TQLMBaseRecordManager& manager) QLM_ACQUIRE(manager.lock_)
        : manager_(manager) {
        manager_.Lock();
    }
    ~TQLMRecordManagerLock() QLM_RELEASE() { manager_.Unlock(); }
    TQLMRecordManagerLock(const TQLMRecordManagerLock&) = delete;
    TQLMRecordManagerLock& operator=(const TQLMRecordManagerLock&) = delete;

private:
    TQLMBaseRecordManager& manager_;
};
