/*
 * Locks the page manager when constructed and unlocks it when destroyed, so its critical section
 * is held for the enclosing scope; copying is forbidden, so one lock is released once.
 */
#pragma once

#include "dbengine/storage/TQLMPageManager.h"

// Holds a page manager's critical section for a scope.
class QLM_SCOPED_CAPABILITY TQLMPageManagerLock {
public:
    explicit TQLMPageManagerLock(TQLMPageManager& manager) QLM_ACQUIRE(manager.lock_)
        : manager_(manager) {
        manager_.Lock();
    }
    ~TQLMPageManagerLock() QLM_RELEASE() { manager_.Unlock(); }
    TQLMPageManagerLock(const TQLMPageManagerLock&) = delete;
    TQLMPageManagerLock& operator=(const TQLMPageManagerLock&) = delete;

private:
    TQLMPageManager& manager_;
};
