/*
 * Steps through a table's rows directly on its cursor. Each Next seats the cursor on the last row
 * read, lends it this object's zeroed buffer for one grmNext read, and then takes the buffer back,
 * so the table's own buffer and position outlast the walk.
 */
#include "dbengine/access/TQLMCursorRowStep.h"

#include "dbengine/access/QLMBookmarks.h"
#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCursor.h"

#include <algorithm>
#include <cstring>

namespace {

TQLMCursor& StepCursorOf(TQLMDataSet& table) {
    TQLMCursor* cursor = table.Handle();
    if (cursor == nullptr)
        throw EQLMException(10041, "Nil pointer occured");
    return *cursor;
}

} // namespace

// A negative RecordBufferSize is clamped to 0, which gives an empty row and a null buffer for the
// cursor.
TQLMCursorRowStep::TQLMCursorRowStep(TQLMDataSet& table)
    : cursor_(StepCursorOf(table)), current_(RecordIDOfBookmark(table.GetBookmark())),
      row_(static_cast<size_t>(std::max(cursor_.RecordBufferSize, 0)), '\0') {}

const uint8_t* TQLMCursorRowStep::Next() {
    // From the row read last, as the table places its cursor before a move;
    // into zeroed bytes, as the table reads.
    cursor_.CurrentRecordID = current_;
    cursor_.BeforeFirst = false;
    cursor_.AfterLast = false;
    std::memset(row_.data(), 0, row_.size());
    void* const parked = cursor_.RecordBuffer;
    cursor_.RecordBuffer = row_.empty() ? nullptr : row_.data();
    TQLMGetRecordResult result = grrError;
    try {
        result = cursor_.GetRecord(grmNext);
    } catch (...) {
        // The cursor gets its own buffer back on every path; otherwise it would keep pointing into
        // this object's row.
        cursor_.RecordBuffer = parked;
        throw;
    }
    cursor_.RecordBuffer = parked;
    switch (result) {
    case grrOK:
        current_ = cursor_.CurrentRecordID;
        return reinterpret_cast<const uint8_t*>(row_.data());
    // current_ stays on the last row read, so Bookmark still names that row after the walk ends.
    case grrBOF:
    case grrEOF:
        return nullptr;
    default:
        throw EQLMException(10026, "Cannot retreive record");
    }
}

TBookmark TQLMCursorRowStep::Bookmark() const {
    return BookmarkOfRecordID(current_);
}
