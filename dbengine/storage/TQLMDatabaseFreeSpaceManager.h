#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMDiskPageManager.h"

#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

// Decides which pages of a database file are in use, with map pages kept in
// the file itself. With E the extent page count, D = page size - 40 the data
// bytes of a page, B = 8 x D the bits of one map page and I = E x B the
// pages of one interval:
//   PFS page at every multiple of B: bit k set = page (PFS page + k) in use;
//   GAM page at j x I + 1: bit k set = extent k of interval j (its pages
//     j x I + k x E ...) holds a page in use;
//   SGAM page at j x I + 2: bit k set = every page of that extent is in use.
// Bit k lies in data byte k div 8 under mask 1 shl (k mod 8). The map pages
// mark themselves in use; a file starts with PFS, GAM and SGAM at pages 0-2.
//
// Allocation is first-fit from interval 0 and extent 0, reusing freed pages
// before growing the file; freeing a page cuts free pages off the end of the
// file, including trailing map pages whose group or interval became empty,
// so the file never ends with a map page beyond the first interval's.
//
// Within a write hold of the open, the map pages read or written are kept
// deciphered and served in place of the file (see TakeWriteStamp): no other
// process changes them then, and every change of this open goes through
// here. They go when the stamp moves (the hold ends, this open commits or
// plays a journal back), when the file is cut short, and when a change of
// the maps fails half way.
//
// Beside them it keeps, per interval, how many of its first extents are
// full (their SGAM bits set): a file that grows at its end has every extent
// before its last one full, and the first-fit search starts past them
// instead of passing them all for every new page. The counts are taken from
// an SGAM page when it is first read and follow every SGAM page written
// here; they go when the stamp of TakeOwnMapStamp moves (on a file this
// open has to itself that is only when the open forgets what it read of the
// file; otherwise with the write hold, as the kept map pages) and when a
// change of the maps fails half way, and are taken from the file again.
class TQLMDatabaseFreeSpaceManager {
public:
    enum TMapKind { mkPFS = 0, mkGAM = 1, mkSGAM = 2 };

    TQLMDatabaseFreeSpaceManager(TQLMDiskPageManager& pageManager,
                                 const TQLMLockParams& lockParams);
    TQLMDatabaseFreeSpaceManager(const TQLMDatabaseFreeSpaceManager&) = delete;
    TQLMDatabaseFreeSpaceManager& operator=(const TQLMDatabaseFreeSpaceManager&) = delete;

    // The maps of a new file: page count 3.
    void CreateMaps();
    // A page number now marked in use; the file grows when needed. The hint
    // is not used.
    int32_t AllocatePageNo(int32_t hint);
    // Marks the page free, then cuts free pages off the end of the file.
    // Map pages and pages beyond the file raise 50001.
    void FreePageNo(int32_t pageNo);
    // FreePageNo for each page, with each map page read and written once
    // and the end of the file cut once: the file ends up as after freeing
    // them one by one. Every page is checked before any is freed.
    void FreePageNos(std::vector<int32_t> pageNos);
    // Pages below the page count whose PFS bit is clear.
    int32_t GetFreePageCount();
    // The file's bytes may have changed behind this open (a journal played
    // back, a failed commit, the file opened or cut): whatever is kept of
    // the maps goes, and is read from the file again.
    void ForgetFileState() noexcept { DropKeptState(); }

    // Moves one map page between the file and the kind's buffer.
    void ReadMapPage(int32_t pageNo, int kind);
    void WriteMapPage(int32_t pageNo, int kind);
    // Grows the file for an allocation; the new page's number.
    int32_t AppendPages(int32_t interval, int32_t pfsPageNo, int32_t pfsHint, bool newGroup);
    void TruncateFreeTail();

    // Raises std::logic_error when a kept count of full extents is not the
    // one the interval's SGAM page in the file gives. With the invariant
    // checks on, every allocation and release runs it before it ends.
    void CheckInvariants();
    // The kept count of full extents at the start of the interval; -1 when
    // none is kept.
    int32_t KeptFullExtents(int32_t interval) const noexcept;

private:
    void Lock(int32_t code);
    void Unlock(int32_t code);
    void UnlockQuietly() noexcept;
    void ReadGeometry();
    void CheckFreeable(int32_t pageNo) const;
    void FreeInGroup(const int32_t* first, const int32_t* last);
    void ClearExtentBits(int kind, const std::vector<int64_t>& extentStarts, int32_t code);
    void ClearBuffers();
    void Clear(int kind);
    bool GetBit(int kind, int64_t bit, int32_t code) const;
    // True when the bit changed.
    bool SetBit(int kind, int64_t bit, bool value, int32_t code);
    int32_t Allocate();
    int32_t AllocateInExtent(int32_t interval, int32_t extent);
    bool IsMapPage(int64_t pageNo) const;
    void DropGroup(int64_t pfsPageNo);
    // Whether kept map pages may serve and be kept now (drops them when not).
    bool KeptMapsServe();
    void KeepMap(int32_t pageNo, int kind);
    void DropKeptMaps() noexcept { keptMaps_.clear(); }
    // After a change of the maps that failed half way: nothing kept holds.
    void DropKeptState() noexcept {
        DropKeptMaps();
        DropKeptCounts();
    }
    // Reads the data area of a map page of the kind into `data` (dataSize_
    // bytes), from the file.
    void ReadMapData(int32_t pageNo, int kind, uint8_t* data);
    // Whether counts of full extents may be kept and served now (drops them
    // when not).
    bool KeptCountsServe();
    void DropKeptCounts() noexcept { fullExtents_.clear(); }
    // The SGAM page of the interval is in its buffer, as read or as written:
    // its count of full extents is taken (when none is kept) or follows it.
    void CountFullExtents(int32_t interval);
    // Where the search of the interval's SGAM bits may start.
    int64_t FirstSearchedExtent(int32_t interval);
    // CheckInvariants within an operation that holds the lock.
    void CheckKeptCounts();

    TQLMDiskPageManager& pageManager_;
    TQLMLockParams lockParams_;
    std::array<TQLMMemoryBlock, 3> buffers_; // PFS, GAM, SGAM data areas
    // Geometry and counts, read from the header at the start of each operation.
    int32_t extentPageCount_ = 0;  // E
    int32_t dataSize_ = 0;         // D
    int32_t bitsPerPage_ = 0;      // B
    int32_t pagesPerInterval_ = 0; // I
    int32_t pageCount_ = 0;        // N
    int32_t groupCount_ = 0;       // G
    int32_t intervalCount_ = 0;    // J
    int64_t fileSize_ = -1;        // the file's size seen by an allocation, -1 elsewhere
    struct TKeptMap {
        int Kind = 0;
        std::vector<uint8_t> Data; // the data area, as the kind's buffer holds it
    };
    std::unordered_map<int32_t, TKeptMap> keptMaps_;
    TQLMDiskPageManager::TWriteStamp keptStamp_;
    // By interval, the count of full extents at its start (-1: not kept),
    // under countsStamp_.
    std::vector<int32_t> fullExtents_;
    TQLMDiskPageManager::TWriteStamp countsStamp_;
    // The lowest SGAM bit cleared in the buffer since it was read or
    // cleared: a kept count above it goes down to it.
    int64_t sgamClearedFrom_ = std::numeric_limits<int64_t>::max();
};
