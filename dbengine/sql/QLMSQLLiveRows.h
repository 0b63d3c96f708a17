#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"

class TQLMCursor;
class TQLMDataSet;
class TQLMQuery;
class TQLMSQLSelect;

// Runs the SELECT that finds the rows an UPDATE or DELETE changes, as a live
// query, and gives its result: the base table itself, filtered. A result
// that is only a copy (a join, say) raises 11592, since changing it would
// change nothing stored.
TQLMDataSet& RunLiveSelect(TQLMSQLSelect& select, TQLMQuery* query);

// Holds a table's intent read-write lock through the rows' cursor while an
// UPDATE or DELETE changes them, released on every path.
class TQLMTableWriteLock {
public:
    TQLMTableWriteLock(TQLMDataSet& rows, int lockCode, int unlockCode);
    ~TQLMTableWriteLock();
    TQLMTableWriteLock(const TQLMTableWriteLock&) = delete;
    TQLMTableWriteLock& operator=(const TQLMTableWriteLock&) = delete;

private:
    TQLMDataSet& rows_;
    int unlockCode_;
};

// Gives the rows' cursor a record buffer of its own for one whole-table
// operation (UpdateAllRecords, DeleteAllRecords): the cursor works in the
// buffer its caller sets, and the dataset sets none for these operations.
class TQLMScratchRecord {
public:
    explicit TQLMScratchRecord(TQLMDataSet& rows);
    ~TQLMScratchRecord();
    TQLMScratchRecord(const TQLMScratchRecord&) = delete;
    TQLMScratchRecord& operator=(const TQLMScratchRecord&) = delete;

private:
    TQLMCursor& cursor_;
    TQLMMemoryBlock buffer_;
    void* saved_;
};
