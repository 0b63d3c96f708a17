/*
 * Points a cursor's UnreadColumns at a flag vector this scope owns, and clears that pointer again
 * when the scope ends.
 */
#include "dbengine/sql/TQLMUnreadColumnsScope.h"

#include "dbengine/base/TQLMCursor.h"

#include <utility>

TQLMUnreadColumnsScope::~TQLMUnreadColumnsScope() {
    if (cursor_ != nullptr)
        cursor_->UnreadColumns = nullptr;
}

void TQLMUnreadColumnsScope::Set(TQLMCursor* cursor, std::vector<uint8_t> unread) {
    if (cursor == nullptr || unread.empty())
        return;
    unread_ = std::move(unread);
    cursor_ = cursor;
    cursor_->UnreadColumns = &unread_;
}
