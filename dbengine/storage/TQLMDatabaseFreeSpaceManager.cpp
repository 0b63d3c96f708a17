#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMPageCipher.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int16_t kMapPageTypes[3] = {PageTypeIDPFS, PageTypeIDGAM, PageTypeIDSGAM};
constexpr int32_t kMapPageOwner = -5;

} // namespace

TQLMDatabaseFreeSpaceManager::TQLMDatabaseFreeSpaceManager(TQLMDiskPageManager& pageManager,
                                                           const TQLMLockParams& lockParams)
    : pageManager_(pageManager), lockParams_(lockParams) {}

// ---------------------------------------------------------------------------
// Geometry, buffers and bits

void TQLMDatabaseFreeSpaceManager::ReadGeometry() {
    // Sizes as the file was opened with (checked then); only the page count
    // comes from the header just read.
    const TQLMDatabaseFileHeader& header = pageManager_.Header();
    extentPageCount_ = pageManager_.ExtentPageCount();
    dataSize_ = pageManager_.PageDataSize();
    bitsPerPage_ = 8 * dataSize_;
    pagesPerInterval_ = extentPageCount_ * bitsPerPage_;
    pageCount_ = header.PageCount();
    int32_t last = std::max(pageCount_ - 1, 0);
    groupCount_ = last / bitsPerPage_ + 1;
    intervalCount_ = last / pagesPerInterval_ + 1;
    for (TQLMMemoryBlock& buffer : buffers_)
        if (!buffer || buffer.Size() != dataSize_)
            buffer = TQLMMemoryBlock(dataSize_, true);
}

void TQLMDatabaseFreeSpaceManager::Clear(int kind) {
    std::memset(buffers_[kind].Get(), 0, static_cast<size_t>(dataSize_));
    if (kind == mkSGAM)
        sgamClearedFrom_ = 0;
}

void TQLMDatabaseFreeSpaceManager::ClearBuffers() {
    for (int kind = mkPFS; kind <= mkSGAM; ++kind)
        Clear(kind);
}

bool TQLMDatabaseFreeSpaceManager::GetBit(int kind, int64_t bit, int32_t code) const {
    if (bit < 0 || bit >= bitsPerPage_)
        throw EQLMException::CreateFmt(code, "Error - invalid BitNo = %d, PageDataSize = %d",
                                       {bit, dataSize_});
    const uint8_t* bytes = buffers_[kind].Bytes();
    return (bytes[bit / 8] & (1u << (bit % 8))) != 0;
}

bool TQLMDatabaseFreeSpaceManager::SetBit(int kind, int64_t bit, bool value, int32_t code) {
    const bool old = GetBit(kind, bit, code);
    uint8_t& byte = buffers_[kind].Bytes()[bit / 8];
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    byte = value ? (byte | mask) : (byte & ~mask);
    if (kind == mkSGAM && old && !value)
        sgamClearedFrom_ = std::min(sgamClearedFrom_, bit);
    return old != value;
}

bool TQLMDatabaseFreeSpaceManager::IsMapPage(int64_t pageNo) const {
    int64_t inInterval = pageNo % pagesPerInterval_;
    return pageNo % bitsPerPage_ == 0 || inInterval == 1 || inInterval == 2;
}

// ---------------------------------------------------------------------------
// Locking

void TQLMDatabaseFreeSpaceManager::Lock(int32_t code) {
    if (!TryWithRetries(lockParams_, [this] { return pageManager_.LockState(); }))
        throw EQLMException::CreateFmt(
            code, "Error - cannot lock FreeSpaceManager, RetryCount = %d, Delay = %d",
            {lockParams_.RetryCount, lockParams_.Delay});
}

void TQLMDatabaseFreeSpaceManager::Unlock(int32_t code) {
    if (!pageManager_.UnlockState())
        throw EQLMException(code, "Error - cannot unlock FreeSpaceManager");
}

void TQLMDatabaseFreeSpaceManager::UnlockQuietly() noexcept {
    try {
        pageManager_.UnlockState();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Map page I/O

bool TQLMDatabaseFreeSpaceManager::KeptMapsServe() {
    TQLMDiskPageManager::TWriteStamp stamp;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::MapPages) ||
        !pageManager_.TakeWriteStamp(stamp)) {
        DropKeptMaps();
        return false;
    }
    if (!(stamp == keptStamp_)) {
        DropKeptMaps();
        keptStamp_ = stamp;
    }
    return true;
}

void TQLMDatabaseFreeSpaceManager::KeepMap(int32_t pageNo, int kind) {
    if (!KeptMapsServe())
        return;
    TKeptMap& kept = keptMaps_[pageNo];
    kept.Kind = kind;
    kept.Data.assign(buffers_[kind].Bytes(), buffers_[kind].Bytes() + dataSize_);
}

void TQLMDatabaseFreeSpaceManager::ReadMapPage(int32_t pageNo, int kind) {
    bool encrypted = pageManager_.Encrypted();
    if (kind < mkPFS || kind > mkSGAM)
        throw EQLMException::CreateFmt(encrypted ? 10729 : 50013,
                                       "Error - unknown FSM page type = %d", {kind});
    if (kind == mkSGAM)
        sgamClearedFrom_ = std::numeric_limits<int64_t>::max();
    if (KeptMapsServe()) {
        const auto found = keptMaps_.find(pageNo);
        if (found != keptMaps_.end() && found->second.Kind == kind &&
            found->second.Data.size() == static_cast<size_t>(dataSize_)) {
            std::memcpy(buffers_[kind].Get(), found->second.Data.data(), found->second.Data.size());
            if (kind == mkSGAM)
                CountFullExtents(pageNo / pagesPerInterval_);
            return;
        }
    }
    ReadMapData(pageNo, kind, buffers_[kind].Bytes());
    KeepMap(pageNo, kind);
    if (kind == mkSGAM)
        CountFullExtents(pageNo / pagesPerInterval_);
}

void TQLMDatabaseFreeSpaceManager::ReadMapData(int32_t pageNo, int kind, uint8_t* data) {
    bool encrypted = pageManager_.Encrypted();
    int32_t pageSize = dataSize_ + QLMPageHeaderSize;
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    pageManager_.ReadPageBuffer(page.data(), pageNo, pageSize, -QLMPageHeaderSize);
    // Map pages of an encrypted file are enciphered twice (see WriteMapPage).
    if (encrypted)
        DecryptBuffer(pageManager_.CryptoInfo(), page.data(), page.size());
    if (GetLE<int16_t>(&page[QLMPageTypeOffset]) != kMapPageTypes[kind])
        throw EQLMException::CreateFmt((encrypted ? 10726 : 50015) + kind,
                                       "Error - invalid FSM page, pageNo = %d, page type = %d",
                                       {pageNo, kind});
    std::memcpy(data, &page[QLMPageHeaderSize], static_cast<size_t>(dataSize_));
}

void TQLMDatabaseFreeSpaceManager::WriteMapPage(int32_t pageNo, int kind) {
    if (kind < mkPFS || kind > mkSGAM)
        throw EQLMException::CreateFmt(50014, "Error - unknown FSM page type = %d", {kind});
    if (!buffers_[kind])
        throw EQLMException(50010 + kind, "Error - nil pointer occurred");
    int32_t pageSize = dataSize_ + QLMPageHeaderSize;
    std::vector<uint8_t> page(static_cast<size_t>(pageSize));
    std::memcpy(page.data(), "ACSP", 4);
    PutLE<int16_t>(&page[QLMPageTypeOffset], kMapPageTypes[kind]);
    PutLE<int32_t>(&page[QLMPageNextOffset], -1);
    PutLE<int32_t>(&page[QLMPageOwnerOffset], kMapPageOwner);
    std::memcpy(&page[QLMPageHeaderSize], buffers_[kind].Get(), static_cast<size_t>(dataSize_));
    // Written as one whole page. An encrypted file stores map pages
    // enciphered once here and once more by the page write, as readers of
    // such files expect. The page manager keeps the bytes until a sync.
    if (pageManager_.Encrypted())
        EncryptBuffer(pageManager_.CryptoInfo(), page.data(), page.size());
    pageManager_.WritePageBuffer(std::move(page), pageNo, -QLMPageHeaderSize);
    KeepMap(pageNo, kind);
    if (kind == mkSGAM) {
        CountFullExtents(pageNo / pagesPerInterval_);
        sgamClearedFrom_ = std::numeric_limits<int64_t>::max();
    }
}

// ---------------------------------------------------------------------------
// Kept counts of full extents

bool TQLMDatabaseFreeSpaceManager::KeptCountsServe() {
    TQLMDiskPageManager::TWriteStamp stamp;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::ExtentCounts) ||
        !pageManager_.TakeOwnMapStamp(stamp)) {
        DropKeptCounts();
        return false;
    }
    if (!(stamp == countsStamp_)) {
        DropKeptCounts();
        countsStamp_ = stamp;
    }
    return true;
}

int32_t TQLMDatabaseFreeSpaceManager::KeptFullExtents(int32_t interval) const noexcept {
    return interval >= 0 && static_cast<size_t>(interval) < fullExtents_.size()
               ? fullExtents_[static_cast<size_t>(interval)]
               : -1;
}

namespace {

// The number of set bits at the start of a map page's data area of `bits`
// bits, counted from `from` on (every bit before it is set).
int64_t LeadingSetBits(const uint8_t* data, int64_t bits, int64_t from) {
    int64_t bit = std::max<int64_t>(from, 0);
    while (bit < bits && bit % 64 != 0 && (data[bit / 8] & (1u << (bit % 8))) != 0)
        ++bit;
    if (bit % 64 == 0) {
        for (; bit + 64 <= bits; bit += 64) {
            uint64_t word;
            std::memcpy(&word, data + bit / 8, sizeof word);
            if (word != ~uint64_t{0}) {
                // Bit k of the word is bit k of the run: the bytes are in
                // little-endian order and each byte's bits count from its
                // lowest.
                return bit + std::countr_one(word);
            }
        }
    }
    while (bit < bits && (data[bit / 8] & (1u << (bit % 8))) != 0)
        ++bit;
    return bit;
}

} // namespace

void TQLMDatabaseFreeSpaceManager::CountFullExtents(int32_t interval) {
    if (interval < 0 || !KeptCountsServe())
        return;
    const auto j = static_cast<size_t>(interval);
    if (fullExtents_.size() <= j)
        fullExtents_.resize(j + 1, -1);
    int64_t from = fullExtents_[j] < 0 ? 0 : std::min<int64_t>(fullExtents_[j], sgamClearedFrom_);
    fullExtents_[j] =
        static_cast<int32_t>(LeadingSetBits(buffers_[mkSGAM].Bytes(), bitsPerPage_, from));
}

int64_t TQLMDatabaseFreeSpaceManager::FirstSearchedExtent(int32_t interval) {
    if (!KeptCountsServe())
        return 0;
    return std::max<int32_t>(KeptFullExtents(interval), 0);
}

void TQLMDatabaseFreeSpaceManager::CheckInvariants() {
    TQLMPageManagerLock guard(pageManager_);
    Lock(50030);
    try {
        pageManager_.ReadHeader();
        ReadGeometry();
        CheckKeptCounts();
        Unlock(50031);
    } catch (...) {
        UnlockQuietly();
        throw;
    }
}

void TQLMDatabaseFreeSpaceManager::CheckKeptCounts() {
    // Counts taken before the file last changed behind this open are not
    // served any more: they go here, as at the next search.
    if (!KeptCountsServe())
        return;
    // The count as it stands now: an allocation may have grown the file.
    const int64_t pageCount = pageManager_.Header().PageCount();
    std::vector<uint8_t> data(static_cast<size_t>(dataSize_));
    for (size_t j = 0; j < fullExtents_.size(); ++j) {
        if (fullExtents_[j] < 0)
            continue;
        const int64_t sgamPage = static_cast<int64_t>(j) * pagesPerInterval_ + 2;
        if (sgamPage >= pageCount)
            throw std::logic_error("free-space manager: a count of full extents is kept for an "
                                   "interval beyond the file, interval " +
                                   std::to_string(j));
        ReadMapData(static_cast<int32_t>(sgamPage), mkSGAM, data.data());
        const int64_t full = LeadingSetBits(data.data(), bitsPerPage_, 0);
        if (full != fullExtents_[j])
            throw std::logic_error("free-space manager: interval " + std::to_string(j) + " has " +
                                   std::to_string(full) +
                                   " full extents at its start, the kept count says " +
                                   std::to_string(fullExtents_[j]));
    }
}

// ---------------------------------------------------------------------------
// New file

void TQLMDatabaseFreeSpaceManager::CreateMaps() {
    const TQLMDatabaseFileHeader& header = pageManager_.Header();
    int32_t extent = header.ExtentPageCount();
    if (extent < 4)
        throw EQLMException(50028, "Error - Too small ExtentPageCount: < 4");
    int64_t bits = 8 * (int64_t{header.PageSize()} - QLMPageHeaderSize);
    // Extents must not straddle two PFS pages, and interval page numbers
    // must stay within the int32 range.
    if (bits % extent != 0 || bits * extent > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(
            50029, "Error - ExtentPageCount = %d does not fit the map bits of a page (%d)",
            {extent, bits});
    ReadGeometry();
    ClearBuffers();
    SetBit(mkPFS, 0, true, 50005);
    SetBit(mkPFS, 1, true, 50005);
    SetBit(mkPFS, 2, true, 50005);
    SetBit(mkGAM, 0, true, 50005);
    pageManager_.AddPages(3);
    WriteMapPage(1, mkGAM);
    WriteMapPage(2, mkSGAM);
    WriteMapPage(0, mkPFS);
    ClearBuffers();
}

// ---------------------------------------------------------------------------
// Allocation

int32_t TQLMDatabaseFreeSpaceManager::AllocatePageNo(int32_t) {
    TQLMPageManagerLock guard(pageManager_);
    Lock(50000);
    try {
        pageManager_.ReadHeader();
        // The header's count and the file's size hold under the state lock:
        // the page added, if any, grows the file from the size seen here.
        fileSize_ = pageManager_.CheckPageCount();
        ReadGeometry();
        ClearBuffers();
        int32_t pageNo = Allocate();
        fileSize_ = -1;
        if (InvariantChecks::Enabled())
            CheckKeptCounts();
        // The buffers are left as they are: every operation clears or reads
        // them before it looks at them.
        Unlock(50003);
        return pageNo;
    } catch (...) {
        fileSize_ = -1;
        DropKeptState();
        UnlockQuietly();
        throw;
    }
}

int32_t TQLMDatabaseFreeSpaceManager::Allocate() {
    const int64_t I = pagesPerInterval_;
    const int32_t lastInterval = intervalCount_ - 1;
    const int64_t inLastInterval = pageCount_ - lastInterval * I;
    // A full last interval or PFS group is extended before any free page
    // is looked for.
    if (inLastInterval == I)
        return AppendPages(lastInterval, -1, -1, true);
    if (int64_t{groupCount_} * bitsPerPage_ == pageCount_) {
        ReadMapPage(static_cast<int32_t>(lastInterval * I + 1), mkGAM);
        ReadMapPage(static_cast<int32_t>(lastInterval * I + 2), mkSGAM);
        return AppendPages(lastInterval, -1, -1, true);
    }
    for (int32_t j = 0; j <= lastInterval; ++j) {
        ReadMapPage(static_cast<int32_t>(j * I + 2), mkSGAM);
        ReadMapPage(static_cast<int32_t>(j * I + 1), mkGAM);
        int64_t lastExtent =
            j == lastInterval ? inLastInterval / extentPageCount_ : I / extentPageCount_ - 1;
        lastExtent = std::min<int64_t>(lastExtent, bitsPerPage_ - 1);
        const uint8_t* full = buffers_[mkSGAM].Bytes();
        // The kept count of full extents says where the first with room
        // may be; the search takes the same extent as from the start.
        for (int64_t x = FirstSearchedExtent(j); x <= lastExtent; ++x) {
            // Sixty-four, then eight full extents at a time while the bits
            // say so: a file that grows at its end passes all of them for
            // every page.
            if (x % 64 == 0 && x + 63 <= lastExtent) {
                uint64_t word;
                std::memcpy(&word, full + x / 8, sizeof word);
                if (word == ~uint64_t{0}) {
                    x += 63;
                    continue;
                }
            }
            if (x % 8 == 0 && x + 7 <= lastExtent && full[x / 8] == 0xFF) {
                x += 7;
                continue;
            }
            if (!GetBit(mkSGAM, x, 50025)) {
                if (KeptFullExtents(j) >= 0)
                    fullExtents_[static_cast<size_t>(j)] = static_cast<int32_t>(x);
                return AllocateInExtent(j, static_cast<int32_t>(x));
            }
        }
        if (j == lastInterval)
            return AppendPages(j, -1, -1, false);
    }
    return -1; // not reached: the last interval always ends the loop
}

int32_t TQLMDatabaseFreeSpaceManager::AllocateInExtent(int32_t j, int32_t x) {
    const int64_t E = extentPageCount_;
    const int64_t B = bitsPerPage_;
    int64_t first = E * x;
    int64_t group = first / B;
    int64_t pfsPage = group * B + j * int64_t{pagesPerInterval_};
    ReadMapPage(static_cast<int32_t>(pfsPage), mkPFS);
    int64_t from = first - group * B;
    GetBit(mkPFS, from, 50023);
    GetBit(mkPFS, from + E - 1, 50024);
    int64_t clear = -1;
    int32_t used = 0;
    for (int64_t bit = from; bit < from + E; ++bit) {
        if (GetBit(mkPFS, bit, 50024))
            ++used;
        else if (clear < 0)
            clear = bit;
    }
    if (clear >= 0 && pfsPage + clear < pageCount_) {
        SetBit(mkPFS, clear, true, 50024);
        // Map pages as read in this call: one whose bits stay as they were
        // is not written again.
        if (SetBit(mkGAM, x, true, 50025))
            WriteMapPage(static_cast<int32_t>(j * int64_t{pagesPerInterval_} + 1), mkGAM);
        if (used + 1 == E && SetBit(mkSGAM, x, true, 50025))
            WriteMapPage(static_cast<int32_t>(j * int64_t{pagesPerInterval_} + 2), mkSGAM);
        WriteMapPage(static_cast<int32_t>(pfsPage), mkPFS);
        return static_cast<int32_t>(pfsPage + clear);
    }
    // Only the last interval has extents that reach past the end of the file.
    if (j != intervalCount_ - 1)
        throw EQLMException::CreateFmt(50026, "Error - invalid BitNo = %d, PageDataSize = %d",
                                       {clear, dataSize_});
    return AppendPages(j, static_cast<int32_t>(pfsPage), static_cast<int32_t>(pfsPage), false);
}

int32_t TQLMDatabaseFreeSpaceManager::AppendPages(int32_t j, int32_t pfsPageNo, int32_t pfsHint,
                                                  bool newGroup) {
    const int64_t N = pageCount_;
    const int64_t E = extentPageCount_;
    const int64_t B = bitsPerPage_;
    const int64_t I = pagesPerInterval_;
    if (!newGroup)
        newGroup = groupCount_ * B <= N;
    bool newInterval = intervalCount_ * I <= N;
    const int64_t lastStart = (intervalCount_ - 1) * I;

    if (newInterval && newGroup) {
        ClearBuffers();
        for (int bit = 0; bit < 4; ++bit)
            SetBit(mkPFS, bit, true, 50018);
        SetBit(mkGAM, 0, true, 50018);
        if (E == 4)
            SetBit(mkSGAM, 0, true, 50018); // PFS, GAM, SGAM and the new page fill it
        ++intervalCount_;
        ++groupCount_;
        pageManager_.AddPages(4, fileSize_);
        WriteMapPage(static_cast<int32_t>(N + 1), mkGAM);
        WriteMapPage(static_cast<int32_t>(N + 2), mkSGAM);
        WriteMapPage(static_cast<int32_t>(N), mkPFS);
        return static_cast<int32_t>(N + 3);
    }
    if (newGroup) {
        // The GAM page of the last interval is in its buffer. The new PFS
        // page and the new data page share a fresh extent, which is not full;
        // the SGAM bits of the extents before it are already right.
        Clear(mkPFS);
        SetBit(mkPFS, 0, true, 50018);
        SetBit(mkPFS, 1, true, 50018);
        SetBit(mkGAM, (N - lastStart) / E, true, 50018);
        ++groupCount_;
        pageManager_.AddPages(2, fileSize_);
        WriteMapPage(static_cast<int32_t>(lastStart + 1), mkGAM);
        WriteMapPage(static_cast<int32_t>(N), mkPFS);
        return static_cast<int32_t>(N + 1);
    }
    // The GAM and SGAM pages of the last interval are in their buffers as
    // read in this call: one whose bits stay as they were is not written
    // again (most new pages join an extent already marked).
    const bool gamChanged = SetBit(mkGAM, (N - lastStart) / E, true, 50020);
    int64_t pfsPage = pfsPageNo;
    if (pfsHint == -1) {
        pfsPage = (N / B) * B;
        ReadMapPage(static_cast<int32_t>(pfsPage), mkPFS);
    }
    SetBit(mkPFS, N - pfsPage, true, 50021);
    // When the new page closes its extent, that extent is full: every
    // page before it in the extent is in use, or the search would have
    // taken it.
    int64_t filled = (N - int64_t{j} * I + 1) / E;
    const bool sgamChanged = filled > 0 && SetBit(mkSGAM, filled - 1, true, 50022);
    pageManager_.AddPages(1, fileSize_);
    if (gamChanged)
        WriteMapPage(static_cast<int32_t>(lastStart + 1), mkGAM);
    if (sgamChanged)
        WriteMapPage(static_cast<int32_t>(lastStart + 2), mkSGAM);
    WriteMapPage(static_cast<int32_t>(pfsPage), mkPFS);
    return static_cast<int32_t>(N);
}

// ---------------------------------------------------------------------------
// Release

void TQLMDatabaseFreeSpaceManager::FreePageNo(int32_t pageNo) {
    FreePageNos({pageNo});
}

void TQLMDatabaseFreeSpaceManager::FreePageNos(std::vector<int32_t> pageNos) {
    if (pageNos.empty())
        return;
    TQLMPageManagerLock guard(pageManager_);
    Lock(50002);
    try {
        pageManager_.ReadHeader();
        pageManager_.CheckPageCount();
        ReadGeometry();
        ClearBuffers();
        for (int32_t pageNo : pageNos)
            CheckFreeable(pageNo);
        std::sort(pageNos.begin(), pageNos.end());
        pageNos.erase(std::unique(pageNos.begin(), pageNos.end()), pageNos.end());
        const int32_t* first = pageNos.data();
        const int32_t* end = first + pageNos.size();
        while (first != end) {
            const int64_t group = *first / bitsPerPage_;
            const int32_t* last = first;
            while (last != end && *last / bitsPerPage_ == group)
                ++last;
            FreeInGroup(first, last);
            first = last;
        }
        TruncateFreeTail();
        Clear(mkPFS);
        if (InvariantChecks::Enabled())
            CheckKeptCounts();
        Unlock(50004);
    } catch (...) {
        DropKeptState();
        UnlockQuietly();
        throw;
    }
}

// Map pages cannot be freed, nor pages the file does not hold.
void TQLMDatabaseFreeSpaceManager::CheckFreeable(int32_t pageNo) const {
    const int64_t pfsPage = (pageNo / bitsPerPage_) * bitsPerPage_;
    if (pageNo < 0 || pageNo >= pageCount_ || pfsPage >= pageCount_ || IsMapPage(pageNo))
        throw EQLMException::CreateFmt(50001, "Error - cannot free PFS page, pageNo = %d",
                                       {pageNo});
}

// Clears the PFS bits of the sorted pages [first, last) of one group, then
// the GAM bits of the extents left empty and the SGAM bits of those that
// got room: the same writes, in the same order, as freeing them one by one.
void TQLMDatabaseFreeSpaceManager::FreeInGroup(const int32_t* first, const int32_t* last) {
    const int64_t E = extentPageCount_;
    const int64_t pfsPage = (*first / bitsPerPage_) * bitsPerPage_;
    ReadMapPage(static_cast<int32_t>(pfsPage), mkPFS);
    for (const int32_t* page = first; page != last; ++page)
        SetBit(mkPFS, *page - pfsPage, false, 50005);
    WriteMapPage(static_cast<int32_t>(pfsPage), mkPFS);

    std::vector<int64_t> emptied;
    std::vector<int64_t> roomy;
    for (const int32_t* page = first; page != last; ++page) {
        const int64_t extentStart = E * (*page / E);
        if (page != first && E * (page[-1] / E) == extentStart)
            continue;
        const int64_t from = extentStart - pfsPage;
        GetBit(mkPFS, from, 50006);
        GetBit(mkPFS, from + E - 1, 50007);
        int32_t used = 0;
        for (int64_t bit = from; bit < from + E; ++bit)
            used += GetBit(mkPFS, bit, 50007) ? 1 : 0;
        if (used == 0)
            emptied.push_back(extentStart);
        if (used < E)
            roomy.push_back(extentStart);
    }
    ClearExtentBits(mkGAM, emptied, 50008);
    ClearExtentBits(mkSGAM, roomy, 50009);
}

// A group lies in one interval, so one GAM or SGAM page holds all the bits.
void TQLMDatabaseFreeSpaceManager::ClearExtentBits(int kind,
                                                   const std::vector<int64_t>& extentStarts,
                                                   int32_t code) {
    if (extentStarts.empty())
        return;
    const int64_t j = extentStarts.front() / pagesPerInterval_;
    const int64_t mapPage = j * pagesPerInterval_ + (kind == mkGAM ? 1 : 2);
    ReadMapPage(static_cast<int32_t>(mapPage), kind);
    for (int64_t extentStart : extentStarts)
        SetBit(kind, extentStart / extentPageCount_ - j * bitsPerPage_, false, code);
    WriteMapPage(static_cast<int32_t>(mapPage), kind);
}

void TQLMDatabaseFreeSpaceManager::TruncateFreeTail() {
    const int64_t B = bitsPerPage_;
    const int64_t I = pagesPerInterval_;
    int64_t last = pageCount_ - 1;
    int64_t newLast = -1;
    while (newLast < 0) {
        int64_t pfsPage = (last / B) * B;
        if (pfsPage == 0 && last < 2)
            throw EQLMException::CreateFmt(50032, "Error - cannot free PFS page, pageNo = %d",
                                           {last});
        ReadMapPage(static_cast<int32_t>(pfsPage), mkPFS);
        GetBit(mkPFS, last - pfsPage, 50033);
        int64_t bit = last - pfsPage;
        while (bit >= 0 && !GetBit(mkPFS, bit, 50033))
            --bit;
        // The first interval's map pages always stay. Elsewhere a group
        // whose only pages in use are its own map pages goes as a whole:
        // a file must not end with a PFS page, or no page could be freed.
        bool onlyMaps = bit <= (pfsPage % I == 0 ? 2 : 0);
        if (pfsPage == 0) {
            newLast = std::max<int64_t>(bit, 2);
            break;
        }
        if (!onlyMaps) {
            newLast = pfsPage + bit;
            break;
        }
        DropGroup(pfsPage);
        last = pfsPage - 1;
    }
    if (newLast < pageCount_ - 1) {
        std::erase_if(keptMaps_, [newLast](const auto& kept) { return kept.first > newLast; });
        const auto intervals = static_cast<size_t>(newLast / I + 1);
        if (fullExtents_.size() > intervals)
            fullExtents_.resize(intervals);
        pageManager_.TruncateAfterPage(static_cast<int32_t>(newLast));
        pageCount_ = static_cast<int32_t>(newLast + 1);
    }
}

void TQLMDatabaseFreeSpaceManager::DropGroup(int64_t pfsPage) {
    const int64_t I = pagesPerInterval_;
    if (pfsPage % I == 0)
        return; // the interval's own maps go with it
    // The PFS page is the last page in use of its extent: that extent
    // leaves the file.
    int64_t j = pfsPage / I;
    int64_t x = (pfsPage - j * I) / extentPageCount_;
    ReadMapPage(static_cast<int32_t>(j * I + 1), mkGAM);
    SetBit(mkGAM, x, false, 50008);
    WriteMapPage(static_cast<int32_t>(j * I + 1), mkGAM);
    ReadMapPage(static_cast<int32_t>(j * I + 2), mkSGAM);
    SetBit(mkSGAM, x, false, 50009);
    WriteMapPage(static_cast<int32_t>(j * I + 2), mkSGAM);
}

int32_t TQLMDatabaseFreeSpaceManager::GetFreePageCount() {
    TQLMPageManagerLock guard(pageManager_);
    Lock(50030);
    try {
        pageManager_.ReadHeader();
        pageManager_.CheckPageCount();
        ReadGeometry();
        Clear(mkPFS);
        int64_t total = 0;
        for (int64_t g = 0; g < groupCount_; ++g) {
            int64_t first = g * bitsPerPage_;
            ReadMapPage(static_cast<int32_t>(first), mkPFS);
            int64_t bits = std::min<int64_t>(pageCount_ - first, bitsPerPage_);
            for (int64_t bit = 0; bit < bits; ++bit)
                total += GetBit(mkPFS, bit, 50033) ? 0 : 1;
        }
        Unlock(50031);
        return static_cast<int32_t>(total);
    } catch (...) {
        DropKeptState();
        UnlockQuietly();
        throw;
    }
}
