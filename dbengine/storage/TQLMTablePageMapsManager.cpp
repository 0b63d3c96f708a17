/*
 * Stores a 16-bit value and a 2-bit kind for every page of a disk record table in map pages of
 * entries_ entries each, so table page p is entry p % entries_ of map page p / entries_. The PFS
 * map file lists the map pages and keeps each one's record total, which ApplyPageValue moves with
 * entry changes. FindPageWithRoom probes map pages through ScanMapPage, which records how far a
 * fruitless scan got, and each entry write pulls that mark back. The walks and counts read entries
 * only up to the covered page count.
 */
#include "dbengine/storage/TQLMTablePageMapsManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMDiskRecordTable.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMTableMapPage.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TQLMPageManager* CheckedPageManager(TQLMDiskRecordTable* table) {
    // Both the table and its page manager must exist before any other member is built: a null
    // table raises 10500, and a null page manager raises 10502.
    if (!table)
        throw EQLMException(10500, "Nil pointer occured");
    TQLMPageManager* pageManager = table->GetPageManager();
    if (!pageManager)
        throw EQLMException(10502, "Nil pointer occured");
    return pageManager;
}

// Seeds each table's page search from one generator per thread: reading the
// system's random device on every table open cost a fifth of a point query.
std::minstd_rand::result_type NextSearchSeed() {
    thread_local std::mt19937 seeds{std::random_device{}()};
    // The mt19937 output is narrowed to the seed type of the per-table minstd generator.
    return static_cast<std::minstd_rand::result_type>(seeds());
}

} // namespace

// Each entry costs 18 bits (16 for the value, 2 for the kind), so a map page fits
// PageDataSize*8/18 entries. For example, 8000 data bytes give 3555 entries, with values in bytes
// 0..7109 and kinds from byte 7110 onward.
TQLMTablePageMapsManager::TQLMTablePageMapsManager(TQLMDiskRecordTable* table)
    : table_(table), pageManager_(CheckedPageManager(table)),
      entries_(static_cast<uint16_t>(pageManager_->PageDataSize() * 8 / 18)),
      kindsOffset_(static_cast<uint16_t>(2 * entries_)),
      mapFile_(std::make_unique<TQLMTablePFSMapFile>(
          *pageManager_,
          [table](int32_t stateCounter, int32_t) { return table->NeedsPageReload(stateCounter); })),
      retryCount_(table->GetRandomSearchRetryCount()), random_(NextSearchSeed()) {
    // Every page-number split divides by entries_, so a page too small for one entry raises 10505
    // here.
    if (entries_ == 0)
        throw EQLMException::CreateFmt(10505, "Invalid page data size = %d",
                                       {pageManager_->PageDataSize()});
}

void TQLMTablePageMapsManager::OpenMapFile(int32_t firstPageNo, bool keepCached) {
    // Scan marks describe the previous file's map pages, so they go before another file is opened.
    ForgetAllScanMisses();
    mapFile_->OpenFile(firstPageNo, keepCached);
}

void TQLMTablePageMapsManager::ForgetFileState() noexcept {
    ForgetAllScanMisses();
    // The last map page with room for each kind is forgotten too (-1), so the next search starts
    // at the last map page.
    lastFound_.fill(-1);
    mapFile_->ForgetFileState();
}

void TQLMTablePageMapsManager::LoadMap(int32_t sessionID) {
    ForgetAllScanMisses();
    mapFile_->LoadMap(sessionID);
    // A freshly loaded list is checked before any walk relies on its counts.
    CheckMapStructure();
}

// Saving writes the map file's list and totals, not the map pages' entries:
// the scans' progress holds on (a statement that leaves its table saves the
// map, and the next one would else scan every full page again).
void TQLMTablePageMapsManager::SaveMap(int32_t sessionID) {
    mapFile_->SaveMap(sessionID);
}

// Map pages are only ever added to cover a new highest page, so the covered
// page count always lies within the last map page's run. A file that says
// otherwise would have the walks read past the map.
void TQLMTablePageMapsManager::CheckMapStructure() const {
    const int64_t count = MapPageCount();
    const int64_t covered = mapFile_->CoveredPageCount();
    // With 3555 entries and 2 map pages, the covered count must be 3556..7110; with 0 map pages it
    // must be 0.
    bool valid =
        count == 0 ? covered == 0 : covered > (count - 1) * entries_ && covered <= count * entries_;
    for (const auto& item : std::as_const(*mapFile_).Items())
        valid = valid && item.RecordTotal >= 0 && item.PageNo >= 0;
    if (!valid)
        throw EQLMException::CreateFmt(
            10504,
            "Invalid structure of table page map. CoveredPageCount = %d, MapPageCount = %d, "
            "TableName = '%s'",
            {covered, count, table_->GetTableName()});
}

TQLMTableMapPage TQLMTablePageMapsManager::GetMapPage(int32_t sessionID, int32_t index) {
    const int32_t pageNo = mapFile_->Item(index).PageNo;
    return TQLMTableMapPage(*pageManager_, FetchPage(sessionID, pageNo), kindsOffset_,
                            table_->GetTableName());
}

TQLMPage* TQLMTablePageMapsManager::FetchPage(int32_t sessionID, int32_t pageNo) {
    // The reload check asks the table whether the cached copy of the page is stale.
    return pageManager_->GetPage(sessionID, pageNo, [this](int32_t counter, int32_t) {
        return table_->NeedsPageReload(counter);
    });
}

int32_t TQLMTablePageMapsManager::LastEntry(int32_t index) const {
    // Every map page but the last is full, and the last one ends at the covered count. For
    // example, with 3555 entries and a covered count of 3600, the last entry is (3600-1) % 3555 =
    // 44.
    if (index + 1 < MapPageCount())
        return entries_ - 1;
    return (mapFile_->CoveredPageCount() - 1) % entries_;
}

int32_t TQLMTablePageMapsManager::CheckedMapIndex(int32_t pageNo, int32_t code) const {
    // Negative page numbers map to index -1, so they fail the same range test as pages past the
    // map.
    const int32_t index = pageNo < 0 ? -1 : pageNo / entries_;
    if (index < 0 || index >= MapPageCount())
        throw EQLMException::CreateFmt(code, "Invalid PageNo = %d, Count = %d",
                                       {index, MapPageCount()});
    return index;
}

void TQLMTablePageMapsManager::SetPageKind(int32_t sessionID, int32_t pageNo, uint8_t kind) {
    const int32_t index = CheckedMapIndex(pageNo, 10512);
    // A kind change can make this entry match a scan that had passed it, so this map page's marks
    // are pulled back to this entry.
    ForgetScanMisses(index, pageNo % entries_);
    TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
    mapPage.SetKind(pageNo % entries_, kind);
    mapPage.MarkDirty();
    mapPage.Release();
}

void TQLMTablePageMapsManager::SetPageValue(int32_t sessionID, int32_t pageNo, bool noCount,
                                            uint16_t value) {
    const int32_t index = CheckedMapIndex(pageNo, 10513);
    TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
    ApplyPageValue(mapPage, index, pageNo % entries_, noCount, value);
    mapPage.Release();
}

void TQLMTablePageMapsManager::SetFoundPageValue(int32_t sessionID, TQLMPageWithRoom& found,
                                                 bool noCount, uint16_t value) {
    const int32_t pageNo = found.Page->PageNo;
    TQLMPageHold held = std::move(found.MapPage);
    const int32_t index = CheckedMapIndex(pageNo, 10513);
    // The map page held from the search is reused only if it is still the one listed for this
    // page. Otherwise the ordinary path fetches the map page again.
    if (!held.Get() || held->PageNo != mapFile_->Item(index).PageNo) {
        SetPageValue(sessionID, pageNo, noCount, value);
        return;
    }
    TQLMTableMapPage mapPage(std::move(held), kindsOffset_);
    ApplyPageValue(mapPage, index, pageNo % entries_, noCount, value);
    mapPage.Release();
}

void TQLMTablePageMapsManager::ApplyPageValue(TQLMTableMapPage& mapPage, int32_t index, int32_t k,
                                              bool noCount, uint16_t value) {
    // A new value can make this entry match a scan that passed it, so the marks go back first.
    ForgetScanMisses(index, k);
    const uint16_t old = mapPage.Value(k);
    if (!noCount) {
        int32_t change = 0;
        // An unused entry (kNoPage) counts as 0 records. For example, kNoPage to 12 adds 12, 12 to
        // kNoPage subtracts 12, and 12 to 7 adds -5. With noCount set, the map file's total is
        // left as it is.
        if (old == kNoPage && value != kNoPage)
            change = value;
        else if (old != kNoPage && value == kNoPage)
            change = -old;
        else if (old != kNoPage)
            change = value - old;
        mapFile_->AddToRecordTotal(index, change);
    }
    mapPage.SetValue(k, value);
    mapPage.MarkDirty();
}

void TQLMTablePageMapsManager::RemovePage(int32_t sessionID, int32_t pageNo, bool noCount) {
    // A counted removal takes the entry's old value off its map page's record total.
    SetPageValue(sessionID, pageNo, noCount, kNoPage);
}

uint16_t TQLMTablePageMapsManager::GetPageValue(int32_t sessionID, int32_t pageNo) {
    return GetPageEntry(sessionID, pageNo).Value;
}

TQLMPageMapEntry TQLMTablePageMapsManager::GetPageEntry(int32_t sessionID, int32_t pageNo) {
    const int32_t index = CheckedMapIndex(pageNo, 10515);
    const int32_t k = pageNo % entries_;
    TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
    TQLMPageMapEntry entry{mapPage.Value(k), mapPage.Kind(k)};
    mapPage.Release();
    return entry;
}

TQLMTableMapPage TQLMTablePageMapsManager::HoldMapPageOf(int32_t sessionID, int32_t pageNo,
                                                         int32_t code) {
    // The caller keeps the map page held and can change its entries through SetHeldPageValue
    // without fetching it again.
    return GetMapPage(sessionID, CheckedMapIndex(pageNo, code));
}

void TQLMTablePageMapsManager::SetHeldPageValue(TQLMTableMapPage& mapPage, int32_t pageNo,
                                                bool noCount, uint16_t value) {
    const int32_t index = CheckedMapIndex(pageNo, 10513);
    // The page number must fall in the map page the caller holds; only its index is checked
    // against the list.
    ApplyPageValue(mapPage, index, pageNo % entries_, noCount, value);
}

void TQLMTablePageMapsManager::AddMapPage(int32_t sessionID) {
    TQLMPageHold page(*pageManager_, pageManager_->AddNewPage(sessionID));
    // A page number of -1 means no usable page came back, and 10511 is raised.
    if (page->PageNo == -1)
        throw EQLMException::CreateFmt(10511, "Invalid PageNo = %d", {page->PageNo});
    page->SetPageType(PageTypeIDTablePFS);
    PutLE<int32_t>(page->GetBuffer() + QLMPageOwnerOffset, table_->GetTableID());
    // Only the value bytes are filled with 0xFF; the kinds area is left as the new page holds it.
    std::fill_n(page->GetData(), 2 * entries_, uint8_t{0xFF});
    page->Dirty = true;
    const int32_t pageNo = page->PageNo;
    page.Release();
    // The list gains the map page in memory only, and SaveMap stores it.
    mapFile_->AddMapPage(pageNo);
}

TQLMPage* TQLMTablePageMapsManager::AllocateTablePage(int32_t sessionID, uint8_t kind) {
    TQLMPage* page = pageManager_->AddNewPage(sessionID);
    const int32_t pageNo = page->PageNo;
    try {
        // A page past the covered range may need new map pages. For example, with 3555 entries and
        // 1 map page, page 3555 needs 2*3555 >= 3556, so one map page is added and the covered
        // count becomes 3556.
        if (pageNo >= mapFile_->CoveredPageCount()) {
            while (static_cast<int64_t>(MapPageCount()) * entries_ < int64_t{pageNo} + 1)
                AddMapPage(sessionID);
            mapFile_->SetCoveredPageCount(pageNo + 1);
        }
        SetPageKind(sessionID, pageNo, kind);
    } catch (...) {
        // On failure the new page goes into a hold only so that it is let go as the error passes
        // on.
        TQLMPageHold quietRelease(*pageManager_, page);
        throw;
    }
    return page;
}

TQLMTablePageMapsManager::TScanMiss* TQLMTablePageMapsManager::ScanMissOf(int32_t index,
                                                                          uint8_t kind) {
    // Kinds have 2 bits, so only kinds 0..3 have a slot, and the table of marks grows on demand to
    // reach the index.
    if (index < 0 || kind > 3)
        return nullptr;
    if (scanMisses_.size() <= static_cast<size_t>(index))
        scanMisses_.resize(static_cast<size_t>(index) + 1);
    return &scanMisses_[index][kind];
}

void TQLMTablePageMapsManager::ForgetScanMisses(int32_t index, int32_t k) {
    if (index < 0 || static_cast<size_t>(index) >= scanMisses_.size())
        return;
    for (TScanMiss& miss : scanMisses_[index])
        miss.Passed = std::min(miss.Passed, k);
}

int32_t TQLMTablePageMapsManager::ScanMapPage(int32_t sessionID, int32_t index, uint16_t threshold,
                                              uint8_t kind, uint16_t& value,
                                              std::optional<TQLMPageHold>& found) {
    const int32_t pageNo = mapFile_->Item(index).PageNo;
    TQLMTableMapPage mapPage(*pageManager_, FetchPage(sessionID, pageNo), kindsOffset_,
                             table_->GetTableName());
    const int32_t last = LastEntry(index);
    const TQLMPage& page = mapPage.Page();
    TScanMiss* miss = ScanMissOf(index, kind);
    const bool records = kind == tpkRecords;
    int32_t k = 0;
    // The old mark is trusted only when nothing could have changed the entries it passed: the same
    // session, map page, state counter, dirty flag and discard count. The new threshold must also
    // match no more entries than the one the mark was made with.
    if (miss && miss->Valid && miss->SessionID == sessionID && miss->PageNo == pageNo &&
        miss->StateCounter == page.StateCounter && miss->Dirty == page.Dirty &&
        miss->Discards == pageManager_->DiscardCount() &&
        (records ? threshold <= miss->Threshold : threshold >= miss->Threshold))
        k = miss->Passed;
    const uint8_t* data = mapPage.Data();
    for (; k <= last; ++k) {
        const uint16_t v = GetLE<uint16_t>(data + 2 * k);
        // Record pages match when their value is below the threshold, other kinds when it is at
        // least the threshold, and unused entries never match.
        if (v == kNoPage || (records ? v >= threshold : v < threshold))
            continue;
        if (((data[kindsOffset_ + k / 4] >> (2 * (k % 4))) & 3) != kind)
            continue;
        value = v;
        break;
    }
    // Every entry before k holds too little room for this threshold.
    if (miss)
        *miss = {true,       sessionID,
                 pageNo,     page.StateCounter,
                 page.Dirty, pageManager_->DiscardCount(),
                 threshold,  k};
    if (k > last) {
        mapPage.Release();
        return -1;
    }
    // On a hit the map page stays held and goes to the caller with the entry.
    found.emplace(mapPage.TakeHold());
    return k;
}

TQLMPageWithRoom TQLMTablePageMapsManager::FindPageWithRoom(int32_t sessionID, uint8_t kind,
                                                            uint16_t threshold) {
    const int32_t count = MapPageCount();
    // This is a reference, so the map page that last had room for this kind is updated in place.
    int32_t& last = lastFound_[kind & 3];
    if (count > 0) {
        std::vector<bool> tried; // made once the first probe missed
        int32_t first = -1;
        std::uniform_int_distribution<int32_t> draw(0, INT32_MAX);
        for (int32_t attempt = 0; attempt < retryCount_; ++attempt) {
            // The first probe tries the last map page that had room, or else the last map page;
            // later probes draw random map pages and skip any already tried. For example, with
            // retryCount_ 4, at most 3 random draws follow the first probe, and repeated draws use
            // up attempts.
            const int32_t index = attempt > 0                 ? draw(random_) % count
                                  : last >= 0 && last < count ? last
                                                              : count - 1;
            if (attempt == 0) {
                first = index;
            } else {
                if (tried.empty()) {
                    tried.resize(static_cast<size_t>(count));
                    tried[first] = true;
                }
                if (tried[index])
                    continue;
                tried[index] = true;
            }
            uint16_t value = 0;
            std::optional<TQLMPageHold> mapPage;
            const int32_t k = ScanMapPage(sessionID, index, threshold, kind, value, mapPage);
            if (k >= 0) {
                TQLMPage* page = FetchPage(sessionID, index * entries_ + k);
                last = index;
                return {page, value, std::move(*mapPage)};
            }
        }
    }
    // When no probe finds room, a new table page of this kind is allocated. Its map page becomes
    // the next first probe, and no map page is handed back with it.
    TQLMPage* page = AllocateTablePage(sessionID, kind);
    last = page->PageNo / entries_;
    return {page, kNoPage, TQLMPageHold(*pageManager_, nullptr)};
}

// The first record page between entries `from` and `to` (either direction)
// of a map page, as a page number; -1 when there is none.
int32_t TQLMTablePageMapsManager::ScanRecordPages(int32_t sessionID, int32_t index, int32_t from,
                                                  int32_t to) {
    // A map page whose total is 0 or less is skipped without being fetched.
    if (mapFile_->Item(index).RecordTotal <= 0)
        return -1;
    const int32_t last = LastEntry(index);
    const int32_t step = from <= to ? 1 : -1;
    // The upper end is clamped to the last used entry. For example, on a last map page ending at
    // entry 44, a walk down from 3554 starts at 44.
    if (step > 0)
        to = std::min(to, last);
    else
        from = std::min(from, last);
    // A range that clamping leaves reversed finds nothing. For example, 50 up to 3554 on that map
    // page becomes 50 up to 44.
    if (from < 0 || to < 0 || (to - from) * step < 0)
        return -1;
    TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
    for (int32_t k = from; k != to + step; k += step) {
        if (mapPage.IsRecordPage(k)) {
            mapPage.Release();
            return index * entries_ + k;
        }
    }
    mapPage.Release();
    return -1;
}

int32_t TQLMTablePageMapsManager::GetFirstDataPage(int32_t sessionID) {
    for (int32_t index = 0; index < MapPageCount(); ++index) {
        const int32_t pageNo = ScanRecordPages(sessionID, index, 0, entries_ - 1);
        if (pageNo >= 0)
            return pageNo;
    }
    return -1;
}

int32_t TQLMTablePageMapsManager::GetLastDataPage(int32_t sessionID) {
    for (int32_t index = MapPageCount() - 1; index >= 0; --index) {
        const int32_t pageNo = ScanRecordPages(sessionID, index, entries_ - 1, 0);
        if (pageNo >= 0)
            return pageNo;
    }
    return -1;
}

int32_t TQLMTablePageMapsManager::GetNextDataPage(int32_t sessionID, int32_t pageNo) {
    if (pageNo < 0 || pageNo / entries_ >= MapPageCount())
        return -1;
    const int32_t start = pageNo / entries_;
    const int32_t k = pageNo % entries_;
    // The search first covers the rest of this map page after the given entry, then whole map
    // pages in order.
    if (k + 1 < entries_) {
        const int32_t found = ScanRecordPages(sessionID, start, k + 1, entries_ - 1);
        if (found >= 0)
            return found;
    }
    for (int32_t index = start + 1; index < MapPageCount(); ++index) {
        const int32_t found = ScanRecordPages(sessionID, index, 0, entries_ - 1);
        if (found >= 0)
            return found;
    }
    return -1;
}

int32_t TQLMTablePageMapsManager::GetPriorDataPage(int32_t sessionID, int32_t pageNo) {
    if (pageNo < 0 || pageNo / entries_ >= MapPageCount())
        return -1;
    const int32_t start = pageNo / entries_;
    const int32_t k = pageNo % entries_;
    // The search first covers this map page below the given entry, then whole earlier map pages
    // from their top entries down.
    if (k > 0) {
        const int32_t found = ScanRecordPages(sessionID, start, k - 1, 0);
        if (found >= 0)
            return found;
    }
    for (int32_t index = start - 1; index >= 0; --index) {
        const int32_t found = ScanRecordPages(sessionID, index, entries_ - 1, 0);
        if (found >= 0)
            return found;
    }
    return -1;
}

int64_t TQLMTablePageMapsManager::CountRecordsBeforePage(int32_t sessionID,
                                                         const TQLMRecordID& recordID) {
    const int32_t pageNo = recordID.PageNo;
    // Page numbers outside the map give -1 instead of a count.
    if (pageNo < 0 || pageNo / entries_ >= MapPageCount())
        return -1;
    const int32_t index = pageNo / entries_;
    int64_t before = 0;
    for (int32_t i = 0; i < index; ++i)
        before += mapFile_->Item(i).RecordTotal;
    // Earlier map pages contribute their totals, while this map page sums only the record entries
    // before the page's own entry. For example, page 3560 with 3555 entries sums entries 0..4 of
    // map page 1.
    const int32_t end = std::min(pageNo % entries_, LastEntry(index) + 1);
    if (end > 0) {
        TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
        for (int32_t k = 0; k < end; ++k)
            if (mapPage.IsRecordPage(k))
                before += mapPage.Value(k);
        mapPage.Release();
    }
    return before;
}

void TQLMTablePageMapsManager::LocateRecordNumber(int32_t sessionID, int64_t n, int32_t& pageNo,
                                                  uint16_t& ordinal) {
    pageNo = -1;
    ordinal = 0;
    if (n < 0)
        return;
    int64_t sum = 0;
    for (int32_t index = 0; index < MapPageCount(); ++index) {
        const int32_t total = mapFile_->Item(index).RecordTotal;
        // Whole map pages are skipped by their totals. For example, with totals 100 and 50 and n =
        // 120, map page 0 is skipped (sum 100), then the entries of map page 1 are summed until
        // one passes 120, and ordinal is 120 minus the sum before it.
        if (sum + total <= n) {
            sum += total;
            continue;
        }
        TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
        const int32_t last = LastEntry(index);
        for (int32_t k = 0; k <= last; ++k) {
            if (!mapPage.IsRecordPage(k))
                continue;
            const uint16_t value = mapPage.Value(k);
            if (sum + value > n) {
                pageNo = index * entries_ + k;
                ordinal = static_cast<uint16_t>(n - sum);
                break;
            }
            sum += value;
        }
        mapPage.Release();
        return; // a total that its entries do not reach finds nothing
    }
}

int64_t TQLMTablePageMapsManager::GetRecordCount() const {
    return mapFile_->GetTotalRecords();
}

void TQLMTablePageMapsManager::FreeAllPages(int32_t sessionID) {
    ForgetAllScanMisses();
    for (int32_t index = 0; index < MapPageCount(); ++index) {
        std::vector<int32_t> pages;
        {
            TQLMTableMapPage mapPage = GetMapPage(sessionID, index);
            const int32_t last = LastEntry(index);
            // Every used entry's page is collected before any freeing, and then the map page
            // itself is freed after them.
            for (int32_t k = 0; k <= last; ++k)
                if (mapPage.Value(k) != kNoPage)
                    pages.push_back(index * entries_ + k);
            mapPage.Release();
        }
        pages.push_back(mapFile_->Item(index).PageNo);
        for (int32_t pageNo : pages)
            pageManager_->FreePageInSession(sessionID, pageNo);
    }
    // The list and the covered count go only after all the pages are freed.
    mapFile_->EmptyMap(sessionID);
}

std::unique_ptr<TQLMTablePFSMapState> TQLMTablePageMapsManager::SaveMapState() const {
    return mapFile_->SaveState();
}

void TQLMTablePageMapsManager::RestoreMapState(const TQLMTablePFSMapState* state) {
    // The restored list may name other map pages, so the scan marks go.
    ForgetAllScanMisses();
    mapFile_->RestoreState(state);
}

void TQLMTablePageMapsManager::FreeMapState(std::unique_ptr<TQLMTablePFSMapState>& state) {
    TQLMTablePFSMapFile::FreeState(state);
}
