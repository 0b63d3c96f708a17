#pragma once

#include "dbengine/storage/TQLMTableData.h"

// Holds a table's re-entrant critical section for a scope.
class TQLMTableDataLock {
public:
    explicit TQLMTableDataLock(TQLMTableData& table) : table_(table) { table_.Lock(); }
    ~TQLMTableDataLock() { table_.Unlock(); }
    TQLMTableDataLock(const TQLMTableDataLock&) = delete;
    TQLMTableDataLock& operator=(const TQLMTableDataLock&) = delete;

private:
    TQLMTableData& table_;
};
