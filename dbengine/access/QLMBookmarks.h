#pragma once

#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMRecordID.h"
#include "platform/data/DataTypes.h"

#include <algorithm>
#include <cstring>

// A dataset's bookmark of an engine table's row is the row's record ID
// followed by the bookmark flag byte (see QLMRecordBuffer.h).

// The record ID a bookmark names; a bookmark too short for one gives the
// ID's bytes it has over an ID without a row.
inline TQLMRecordID RecordIDOfBookmark(const TBookmark& bookmark) {
    TQLMRecordID id;
    std::memcpy(&id, bookmark.data(), std::min(sizeof id, bookmark.size()));
    return id;
}

// The bookmark of the row `id`, its flag byte that of a current row.
inline TBookmark BookmarkOfRecordID(const TQLMRecordID& id) {
    TBookmark bookmark(static_cast<size_t>(QLMRecordIDSize + QLMBookmarkFlagSize), '\0');
    std::memcpy(bookmark.data(), &id, sizeof id);
    return bookmark;
}
