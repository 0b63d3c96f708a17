#pragma once

#include "platform/data/DataTypes.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One row as the dataset core holds it: a value per field. A value may be
// left deferred, for the driver to read only when a field asks: a stored BLOB
// (Deferred[i] == kDeferredBlob, known not to be null) or, for a driver that
// keeps its own image of the row, any value still in that image
// (kDeferredValue), so that a row whose fields nobody reads costs no values.
// Bookmark and Native belong to the driver (its position and its own image of
// the row); the core only copies them.
struct TRecordBuffer {
    static constexpr uint8_t kDeferredBlob = 1;
    static constexpr uint8_t kDeferredValue = 2;

    std::vector<TVariant> Values;
    std::vector<uint8_t> Deferred;
    TBookmark Bookmark;
    std::string Native;

    // Member by member: a step swaps the row it read with the current one
    // for every row it reads.
    void Swap(TRecordBuffer& other) noexcept {
        Values.swap(other.Values);
        Deferred.swap(other.Deferred);
        SwapBytes(Bookmark, other.Bookmark);
        Native.swap(other.Native);
    }

    // Bookmarks of one driver have one short length: their bytes change
    // places without the string's general swap.
    static void SwapBytes(std::string& a, std::string& b) noexcept {
        if (a.size() != b.size() || a.size() > 16) {
            a.swap(b);
            return;
        }
        for (size_t i = 0; i < a.size(); ++i)
            std::swap(a[i], b[i]);
    }

    void Reset(int fieldCount) {
        Values.assign(static_cast<size_t>(fieldCount), TVariant());
        Deferred.assign(static_cast<size_t>(fieldCount), 0);
        Bookmark.clear();
        Native.clear();
    }
};
