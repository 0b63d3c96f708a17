/*
 * Takes a database's critical section when constructed and gives it back when destroyed, so it is
 * released on every exit from the scope, exceptions included; copying is disabled.
 */
#pragma once

#include "dbengine/storage/TQLMDatabaseData.h"

// Holds a database's critical section for a scope.
class QLM_SCOPED_CAPABILITY TQLMDatabaseDataLock {
public:
    explicit TQLMDatabaseDataLock(TQLMDatabaseData& database) QLM_ACQUIRE(database.lock_)
        : database_(database) {
        database_.Lock();
    }
    ~TQLMDatabaseDataLock() QLM_RELEASE() { database_.Unlock(); }
    TQLMDatabaseDataLock(const TQLMDatabaseDataLock&) = delete;
    TQLMDatabaseDataLock& operator=(const TQLMDatabaseDataLock&) = delete;

private:
    TQLMDatabaseData& database_;
};
