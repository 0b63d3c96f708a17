#include "dbengine/storage/TQLMTableData.h"

#include "dbengine/base/TQLMCursor.h"

#include <algorithm>

TQLMTableData::TQLMTableData(TQLMDatabaseData& database, std::string tableName)
    : database_(database), tableName_(std::move(tableName)) {}

void TQLMTableData::AttachCursor(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    if (std::find(cursors_.begin(), cursors_.end(), &cursor) == cursors_.end())
        cursors_.push_back(&cursor);
}

void TQLMTableData::DetachCursor(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    std::erase(cursors_, &cursor);
}

bool TQLMTableData::HasCursorOfSession(const TQLMBaseSession& session) const {
    return std::any_of(cursors_.begin(), cursors_.end(),
                       [&](const TQLMCursor* cursor) { return cursor->Session == &session; });
}
