#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/QLMTableCursorOpener.h"

#include <memory>

class TQLMCursor;
class TQLMDatabaseData;
class TQLMTableData;

// A cursor that a table object opens on a partner table for one check,
// action or definition change, with record buffers of its own. It is closed
// and freed on every path; Close() closes it early and lets its errors out.
class TQLMPartnerCursor {
public:
    // Opening errors travel on.
    TQLMPartnerCursor(TQLMDatabaseData& database, const TQLMTableCursorRequest& request);
    TQLMPartnerCursor(TQLMPartnerCursor&&) noexcept = default;
    TQLMPartnerCursor& operator=(TQLMPartnerCursor&&) = delete;
    TQLMPartnerCursor(const TQLMPartnerCursor&) = delete;
    TQLMPartnerCursor& operator=(const TQLMPartnerCursor&) = delete;
    // Closes the cursor; errors while closing are dropped, as the work's
    // own outcome is the one to report.
    ~TQLMPartnerCursor();

    TQLMCursor& Cursor() const noexcept { return *cursor_; }
    // The partner's table object; 11601 when its database has none open.
    TQLMTableData& Table() const;
    void Close();

private:
    TQLMDatabaseData* database_;
    std::unique_ptr<TQLMCursor> cursor_;
    TQLMMemoryBlock recordBuffer_;
    TQLMMemoryBlock oldRecordBuffer_;
};
