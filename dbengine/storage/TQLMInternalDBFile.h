#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/TQLMPageManager.h"

#include <cstdint>
#include <functional>

// An internal file kept through the page cache: a byte sequence of any
// length stored in a chain of pages linked by their next-page field, known
// by the number of its first page (see QLMInternalFileHeader.h for the
// layout). Every page of the chain carries the file's page type; the first
// page also carries the owner value.
//
// The whole file is read into a buffer and written back whole. Changes go to
// the calling session's pages and become permanent when that session's pages
// are committed. The object takes no lock: its owner serialises the calls.
class TQLMInternalDBFile {
public:
    // `reloadCheck` decides whether cached pages of a table's file must be
    // read again; database-wide files have none.
    TQLMInternalDBFile(TQLMPageManager& pageManager, uint8_t pageType,
                       TQLMPageReloadCheck reloadCheck = {});
    TQLMInternalDBFile(const TQLMInternalDBFile&) = delete;
    TQLMInternalDBFile& operator=(const TQLMInternalDBFile&) = delete;
    virtual ~TQLMInternalDBFile() = default;

    // A new file of size 0 on one new page, opened; FirstPageNo() tells where.
    void CreateFile(int32_t sessionID, int32_t owner);
    // Opens the file at `firstPageNo` without reading it. With keepLoaded a
    // file read once is not read again.
    void OpenFile(int32_t firstPageNo, bool keepLoaded);
    void ReadFile(int32_t sessionID);
    // Replaces the buffer by one of `size` bytes for the caller to fill
    // before WriteFile.
    void SetSize(int32_t size);
    // Writes the buffer over the file's chain, growing or cutting it.
    void WriteFile(int32_t sessionID);
    // Cuts the file to its first page with size 0.
    void EmptyFile(int32_t sessionID);
    // Frees every page of the chain at `firstPageNo` and closes the object.
    void DeleteFile(int32_t sessionID, int32_t firstPageNo);
    // The pages may hold other bytes than were read or written here (a
    // rollback, a failed commit): the next ReadFile reads them again, also
    // for a file kept loaded, and the chain is walked again before a write.
    void ForgetFileState() noexcept {
        loaded_ = false;
        chainKnown_ = false;
    }

    bool Opened() const noexcept { return firstPageNo_ != -1; }
    int32_t FirstPageNo() const noexcept { return firstPageNo_; }
    uint8_t PageType() const noexcept { return pageType_; }
    bool Loaded() const noexcept { return loaded_; }
    int32_t Size() const noexcept { return size_; }
    uint8_t* Buffer() const noexcept { return buffer_.Bytes(); }
    const TQLMIntegerArray& PageList() const noexcept { return pageList_; }
    TQLMPageManager& PageManager() const noexcept { return pageManager_; }

private:
    void CheckOpened(const char* operation) const;
    int32_t Capacity() const;
    void CheckChainPage(const TQLMPage& page, int32_t code) const;
    int32_t WriteChunk(TQLMPage& page, bool first, int32_t written) const;
    // The highest number of pages a chain of this database can have.
    int32_t ChainLimit() const;
    // Learns the chain's pages from their next-page links.
    void WalkChain(int32_t sessionID);
    // Reads the chain into the buffer, handing each page's number to `list`.
    void ReadChain(int32_t sessionID, int32_t capacity, const std::function<void(int32_t)>& list);

    TQLMPageManager& pageManager_;
    int32_t firstPageNo_ = -1;
    uint8_t pageType_;
    bool loaded_ = false;
    bool keepLoaded_ = false;
    TQLMPageReloadCheck reloadCheck_;
    int32_t size_ = 0;
    TQLMMemoryBlock buffer_;
    TQLMIntegerArray pageList_;
    bool chainKnown_ = false; // the page list is the whole chain
};
