#pragma once

#include "dbengine/storage/TQLMPageManager.h"

// Holds a page manager's critical section for a scope.
class TQLMPageManagerLock {
public:
    explicit TQLMPageManagerLock(TQLMPageManager& manager) : manager_(manager) { manager_.Lock(); }
    ~TQLMPageManagerLock() { manager_.Unlock(); }
    TQLMPageManagerLock(const TQLMPageManagerLock&) = delete;
    TQLMPageManagerLock& operator=(const TQLMPageManagerLock&) = delete;

private:
    TQLMPageManager& manager_;
};
