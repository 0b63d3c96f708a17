#pragma once

#include "dbengine/base/TQLMIntegerArray.h"

#include <cstdint>

class TQLMDiskPageManager;

// An internal file of fixed size whose pages bypass the page cache: they are
// allocated from free space and written to the database file at once, and
// read straight from it. Used for files whose contents the engine never
// changes after creating them (the sessions file, the table lock files).
class TQLMInternalLockedDBFile {
public:
    TQLMInternalLockedDBFile(TQLMDiskPageManager& pageManager, uint16_t pageType);
    TQLMInternalLockedDBFile(const TQLMInternalLockedDBFile&) = delete;
    TQLMInternalLockedDBFile& operator=(const TQLMInternalLockedDBFile&) = delete;

    // Writes a new chain for a file of `size` bytes and stays open on it.
    // Returns the size.
    int64_t CreateFile(int64_t size, int32_t owner);
    // Walks and checks the chain at `firstPageNo`.
    void OpenFile(int32_t firstPageNo);
    // Frees the pages of the opened chain under the engine's session; they
    // return to free space when that session commits.
    void DeleteFile();

    bool Opened() const noexcept { return firstPageNo_ != -1; }
    int32_t FirstPageNo() const noexcept { return firstPageNo_; }
    uint16_t PageType() const noexcept { return pageType_; }
    int64_t Size() const noexcept { return size_; }
    const TQLMIntegerArray& PageList() const noexcept { return pageList_; }

private:
    int32_t Capacity() const;
    void WriteChainPage(int32_t pageNo, int32_t nextPageNo, int32_t owner, int64_t fileSize);

    TQLMDiskPageManager& pageManager_;
    int32_t firstPageNo_ = -1;
    uint16_t pageType_;
    int64_t size_ = 0;
    TQLMIntegerArray pageList_{0, 100};
};
