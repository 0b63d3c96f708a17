#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TQLMPage;
class TQLMPageManager;

// A list of pages that owns them: the page cache's shared list or one
// session's list of changed pages.
using TQLMPageList = std::vector<std::unique_ptr<TQLMPage>>;

// The header at the start of every page of a database file (pages of
// B-tree indexes overwrite it with their own layout):
//   0 "ACSP"   4 int32 0   8 int16 page type   10 int32 next page (-1)
//   14 int32 0   18 4 bytes 0   22 int32 owner (-1)   26 int32 -1
//   30 int16 0   32 8 bytes reserved
// The memory and temporary managers keep no header (data offset 0).
constexpr int32_t QLMPageHeaderSize = 40;
constexpr int32_t QLMPageTypeOffset = 8;
constexpr int32_t QLMPageNextOffset = 10;
constexpr int32_t QLMPageOwnerOffset = 22;

// One page of storage in memory: its number, its buffer of page size bytes
// and the bookkeeping of the page cache. The buffer comes from the engine's
// memory manager; memory storage lends a page its own slot instead.
class TQLMPage {
public:
    explicit TQLMPage(TQLMPageManager* manager);
    TQLMPage(const TQLMPage&) = delete;
    TQLMPage& operator=(const TQLMPage&) = delete;
    ~TQLMPage();

    uint8_t* GetBuffer() const noexcept { return buffer_; }
    int32_t GetDataOffset() const noexcept { return dataOffset_; }
    uint8_t* GetData() const noexcept { return buffer_ + dataOffset_; }
    int32_t GetDataSize() const noexcept { return pageSize_ - dataOffset_; }
    int32_t GetPageSize() const noexcept { return pageSize_; }
    bool OwnsBuffer() const noexcept { return ownsBuffer_; }

    // Writes the default header into bytes 0-31 (32-39 stay as they are).
    void InitHeader();
    // A zeroed buffer of page size bytes with the default header (the
    // page's own buffer, cleared, when it has one).
    void AllocateBuffer();
    // A buffer of page size bytes for a read that fills all of it: neither
    // cleared nor given a header (the page's own buffer as it is, when it
    // has one).
    void AllocateBufferForRead();
    void FreeBuffer();
    // Uses `buffer` (page size bytes that someone else owns) as the page's buffer.
    void BorrowBuffer(uint8_t* buffer);
    // Makes the buffer at least newSize bytes long for a page being rebuilt;
    // the page size stays. No buffer raises 20038, a size below the page
    // size 20039. A borrowed buffer is replaced by an owned copy.
    void Resize(int32_t newSize);
    // Reads the page again when the manager's change counter moved on since
    // the page was read.
    void ReloadIfChanged();

    // Header fields.
    int16_t PageType() const;
    void SetPageType(int16_t type);
    int32_t NextPageNo() const;
    void SetNextPageNo(int32_t pageNo);
    int32_t Owner() const;
    void SetOwner(int32_t owner);

    TQLMPageManager* const PageManager;
    int32_t PageNo = -1;
    bool Dirty = false;
    int32_t UseCount = 0;
    TQLMPageList* OwningList = nullptr; // the list the page sits in
    int32_t SessionID = 0;              // the session that last fetched it
    int32_t StateCounter = 0;           // the manager's change counter when read or written
    // Another session committed a newer version while this copy was in use;
    // the copy leaves the cache when it is released.
    bool Stale = false;
    // A changed page of a large transaction whose bytes wait in the page
    // manager's spill store (its buffer is freed) until it is used again.
    bool Spilled = false;
    int64_t SpillSlot = -1; // its place in the spill store, kept once given
    // First taken by its session's transaction: free before it, so nothing
    // committed reaches its bytes until the transaction commits.
    bool Fresh = false;
    // Spilled to its own place in the storage instead of the spill store
    // (a fresh page only): the commit finds its bytes there already.
    bool InPlace = false;
    // When the cache last took in or got back this page: the unused cached
    // page with the lowest goes first.
    uint64_t LastUse = 0;
    // The unused current cached pages in the order of LastUse, so that the
    // page to evict is the first one, found without a look at the others.
    TQLMPage* OlderUnused = nullptr;
    TQLMPage* NewerUnused = nullptr;
    bool InUnusedOrder = false;

private:
    uint8_t* buffer_ = nullptr;
    bool ownsBuffer_ = true;
    int32_t dataOffset_;
    int32_t pageSize_;
};
