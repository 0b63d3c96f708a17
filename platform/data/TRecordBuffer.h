#pragma once

#include "platform/data/DataTypes.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <string>
#include <vector>

// One row as the dataset core holds it: a value per field. Blob values may be
// left deferred: the driver reads them only when a field asks (Deferred[i] != 0).
// Bookmark and Native belong to the driver (its position and its own image of
// the row); the core only copies them.
struct TRecordBuffer {
    std::vector<TVariant> Values;
    std::vector<uint8_t> Deferred;
    TBookmark Bookmark;
    std::string Native;

    void Reset(int fieldCount) {
        Values.assign(static_cast<size_t>(fieldCount), TVariant());
        Deferred.assign(static_cast<size_t>(fieldCount), 0);
        Bookmark.clear();
        Native.clear();
    }
};
