#pragma once

#include "dbengine/storage/TQLMDatabaseData.h"

// Holds a database's critical section for a scope.
class TQLMDatabaseDataLock {
public:
    explicit TQLMDatabaseDataLock(TQLMDatabaseData& database) : database_(database) {
        database_.Lock();
    }
    ~TQLMDatabaseDataLock() { database_.Unlock(); }
    TQLMDatabaseDataLock(const TQLMDatabaseDataLock&) = delete;
    TQLMDatabaseDataLock& operator=(const TQLMDatabaseDataLock&) = delete;

private:
    TQLMDatabaseData& database_;
};
