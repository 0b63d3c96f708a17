/*
 * Helpers that UPDATE and DELETE use around the rows they change. RunLiveSelect runs the selecting
 * query and insists on a writable result. The other two are scope guards that pair a table lock
 * and a record buffer with their undo.
 */
#include "dbengine/sql/QLMSQLLiveRows.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/sql/TQLMSQLSelect.h"

TQLMDataSet& RunLiveSelect(TQLMSQLSelect& select, TQLMQuery* query) {
    bool readOnly = true;
    select.Execute(query, true, readOnly, true);
    TQLMDataSet* rows = select.GetResultDataset();
    // Only a non-null result that is not marked read-only after Execute is returned.
    if (rows == nullptr || readOnly)
        throw EQLMException(11592, "Error - the rows to change are not a table's own rows");
    return *rows;
}

TQLMTableWriteLock::TQLMTableWriteLock(TQLMDataSet& rows, int lockCode, int unlockCode)
    : rows_(rows), unlockCode_(unlockCode) {
    rows_.Handle()->LockTableIRW(lockCode);
}

TQLMTableWriteLock::~TQLMTableWriteLock() {
    try {
        rows_.Handle()->UnlockTableIRW(unlockCode_);
    } catch (...) {
        // An error of the statement itself, if any, is the one reported.
    }
}

TQLMScratchRecord::TQLMScratchRecord(TQLMDataSet& rows)
    : cursor_(*rows.Handle()), buffer_(cursor_.AllocRecordBuffer()), saved_(cursor_.RecordBuffer) {
    // Restored in the destructor before buffer_ is freed, so the cursor is left pointing at its
    // own buffer again.
    cursor_.RecordBuffer = buffer_.Get();
}

TQLMScratchRecord::~TQLMScratchRecord() {
    cursor_.RecordBuffer = saved_;
}
