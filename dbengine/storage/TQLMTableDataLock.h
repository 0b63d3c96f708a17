/*
 * Locks the table's lock_ for the life of a scope object and unlocks it in the destructor; copying
 * is deleted, so each lock gets exactly one release.
 */
#pragma once

#include "dbengine/storage/TQLMTableData.h"

// Holds a table's re-entrant critical section for a scope.
class QLM_SCOPED_CAPABILITY TQLMTableDataLock {
public:
    explicit TQLMTableDataLock(TQLMTableData& table) QLM_ACQUIRE(table.lock_) : table_(table) {
        table_.Lock();
    }
    ~TQLMTableDataLock() QLM_RELEASE() { table_.Unlock(); }
    TQLMTableDataLock(const TQLMTableDataLock&) = delete;
    TQLMTableDataLock& operator=(const TQLMTableDataLock&) = delete;

private:
    TQLMTableData& table_;
};
