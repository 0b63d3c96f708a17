/*
 * Opens a table cursor for a request and points it at two record buffers that this object owns. On
 * Close, or on destruction, it detaches those buffers and closes the table if it was opened.
 */
#include "dbengine/storage/TQLMPartnerCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/storage/TQLMDatabaseData.h"

TQLMPartnerCursor::TQLMPartnerCursor(TQLMDatabaseData& database,
                                     const TQLMTableCursorRequest& request)
    : database_(&database), cursor_(OpenTableCursor(request)) {
    // Both buffers are sized from the cursor; the cursor is handed only raw pointers into these
    // blocks.
    recordBuffer_ = TQLMMemoryBlock(cursor_->RecordBufferSize, true);
    oldRecordBuffer_ = TQLMMemoryBlock(cursor_->RecordBufferSize, true);
    cursor_->RecordBuffer = recordBuffer_.Get();
    cursor_->OldRecordBuffer = oldRecordBuffer_.Get();
}

TQLMPartnerCursor::~TQLMPartnerCursor() {
    try {
        Close();
    } catch (...) {
        // The caller's own result or error is what counts.
    }
}

TQLMTableData& TQLMPartnerCursor::Table() const {
    TQLMTableData* table = database_->FindTableData(*cursor_);
    if (!table)
        throw EQLMException::CreateFmt(11601, "Table not found, table name = %s",
                                       {cursor_->TableName});
    return *table;
}

void TQLMPartnerCursor::Close() {
    if (!cursor_)
        return;
    // Moving the cursor out first means a second Close, or the destructor after Close, does
    // nothing, even if CloseTable throws.
    std::unique_ptr<TQLMCursor> cursor = std::move(cursor_);
    cursor->RecordBuffer = nullptr;
    cursor->OldRecordBuffer = nullptr;
    if (cursor->Opened)
        cursor->CloseTable();
}
