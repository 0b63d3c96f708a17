#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMTablePFSMapFile.h"
#include "dbengine/storage/TQLMTablePFSMapState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

class TQLMDiskRecordTable;

// What a table page is used for, in the two kind bits of its map entry.
enum TQLMTablePageKind : uint8_t {
    tpkRecords = 0,    // a slot page, or the first page of a record chain
    tpkRecordPart = 1, // a further page of a record chain
    tpkStrings = 2,    // string items
    tpkBLOBs = 3       // BLOB items
};

// A page's entry in its table's map.
struct TQLMPageMapEntry {
    uint16_t Value;
    uint8_t Kind;
};

class TQLMTableMapPage;

// A page with room, in use by the caller, and the value its entry had
// (0xFFFF for a page just allocated). The map page with that entry stays in
// use with it while it is at hand, for SetFoundPageValue.
struct TQLMPageWithRoom {
    TQLMPage* Page;
    uint16_t Value;
    TQLMPageHold MapPage; // holds no page with a page just allocated
};

// One open disk table's map of the database file's pages. Map pages (page
// type 13, the table ID at header offset 22) each describe a run of N page
// numbers, N = (page data size x 8) div 18: behind the page header, N
// little-endian uint16 values, then N 2-bit kinds (entry k in byte
// 2N + k div 4, at bit 2 x (k mod 4)). The map page at list position i of the
// table's PFS map file describes pages i x N to i x N + N - 1.
//
// A value of 0xFFFF means the page is not the table's. Otherwise, for
// record pages (kind 0) it is the number of records on the page, and these
// values are added into the map page's record total; for item pages (kinds
// 2 and 3) it is the page's free bytes, and for chain pages 0.
//
// Changes go to the calling session's pages; the record totals and the list
// of map pages live in the PFS map file, which SaveMap writes. The manager
// takes no lock: its table's record manager serialises the calls.
class TQLMTablePageMapsManager {
public:
    static constexpr uint16_t kNoPage = 0xFFFF;

    // A nil table raises 10500, a table without page manager 10502.
    explicit TQLMTablePageMapsManager(TQLMDiskRecordTable* table);

    void OpenMapFile(int32_t firstPageNo, bool keepCached);
    void LoadMap(int32_t sessionID);
    // The map's pages may hold other bytes than were read or written here
    // (a rollback, a failed commit): what is kept of them goes (scans'
    // progress, where searches ended, the map file's kept bytes), and
    // LoadMap reads them again.
    void ForgetFileState() noexcept;
    void SaveMap(int32_t sessionID);

    // A new page of the table, in use; its entry has the kind and value 0xFFFF.
    TQLMPage* AllocateTablePage(int32_t sessionID, uint8_t kind);
    void SetPageKind(int32_t sessionID, int32_t pageNo, uint8_t kind);
    // Without noCount the change of the value reaches the record total.
    void SetPageValue(int32_t sessionID, int32_t pageNo, bool noCount, uint16_t value);
    void RemovePage(int32_t sessionID, int32_t pageNo, bool noCount);
    uint16_t GetPageValue(int32_t sessionID, int32_t pageNo);
    TQLMPageMapEntry GetPageEntry(int32_t sessionID, int32_t pageNo);
    // The map page with pageNo's entry, in use, so that a read of the entry
    // and the write after it fetch it once (a delete does both for every
    // row); a page beyond the map raises `code`.
    TQLMTableMapPage HoldMapPageOf(int32_t sessionID, int32_t pageNo, int32_t code);
    // SetPageValue through the map page HoldMapPageOf gave for pageNo.
    void SetHeldPageValue(TQLMTableMapPage& mapPage, int32_t pageNo, bool noCount, uint16_t value);
    // A page of the kind whose value is below (kind 0) or at least (other
    // kinds) the threshold, found by probing a bounded number of map pages;
    // else a new page. The first probe goes to the map page where the last
    // search for the kind ended (before any search, to the last map page,
    // where pages are added: a table opened again for each row, as a
    // statement run once per row opens it, would else probe at random and
    // read map pages of full pages on every insert), the others at random.
    TQLMPageWithRoom FindPageWithRoom(int32_t sessionID, uint8_t kind, uint16_t threshold);
    // SetPageValue for the page found, through its map page where that is
    // still in use (every insert sets the value of the page it found, and
    // finding the map page again cost as much as the search); the map page
    // is given back.
    void SetFoundPageValue(int32_t sessionID, TQLMPageWithRoom& found, bool noCount,
                           uint16_t value);

    // Record pages in page-number order; -1 when there is none.
    int32_t GetFirstDataPage(int32_t sessionID);
    int32_t GetLastDataPage(int32_t sessionID);
    int32_t GetNextDataPage(int32_t sessionID, int32_t pageNo);
    int32_t GetPriorDataPage(int32_t sessionID, int32_t pageNo);

    // Records on the table's pages before the record's page; -1 when the
    // page lies beyond the map.
    int64_t CountRecordsBeforePage(int32_t sessionID, const TQLMRecordID& recordID);
    // The page and 0-based ordinal on it of the record with 0-based storage
    // number n; page -1 when n is not below the record count.
    void LocateRecordNumber(int32_t sessionID, int64_t n, int32_t& pageNo, uint16_t& ordinal);
    int64_t GetRecordCount() const;
    // Frees every page of the table and empties the map.
    void FreeAllPages(int32_t sessionID);

    // A page in use, fetched with the table's reload check.
    TQLMPage* FetchPage(int32_t sessionID, int32_t pageNo);

    std::unique_ptr<TQLMTablePFSMapState> SaveMapState() const;
    void RestoreMapState(const TQLMTablePFSMapState* state);
    static void FreeMapState(std::unique_ptr<TQLMTablePFSMapState>& state);

    uint16_t EntriesPerMapPage() const noexcept { return entries_; }
    int32_t RandomSearchRetryCount() const noexcept { return retryCount_; }
    TQLMTablePFSMapFile& MapFile() noexcept { return *mapFile_; }

private:
    TQLMTableMapPage GetMapPage(int32_t sessionID, int32_t index);
    void ApplyPageValue(TQLMTableMapPage& mapPage, int32_t index, int32_t k, bool noCount,
                        uint16_t value);
    int32_t MapPageCount() const { return mapFile_->MapPageCount(); }
    int32_t LastEntry(int32_t index) const;
    // The map page index of pageNo, or raises `code` when it lies beyond the map.
    int32_t CheckedMapIndex(int32_t pageNo, int32_t code) const;
    void AddMapPage(int32_t sessionID);
    // The first fitting entry of the map page, -1 for none; on a fit the map
    // page goes to `found`, still in use.
    int32_t ScanMapPage(int32_t sessionID, int32_t index, uint16_t threshold, uint8_t kind,
                        uint16_t& value, std::optional<TQLMPageHold>& found);
    int32_t ScanRecordPages(int32_t sessionID, int32_t index, int32_t from, int32_t to);
    void CheckMapStructure() const;
    // How far a session's last scan of a map page for a kind got without a
    // match: while the page is that same version (the same page at that
    // place of the list, the same change counter, no rollback since, and no
    // entry changed here before that point) a scan for as much room or more
    // starts there.
    struct TScanMiss {
        bool Valid = false;
        int32_t SessionID = 0;
        int32_t PageNo = -1; // the map page scanned
        int32_t StateCounter = 0;
        bool Dirty = false;
        uint64_t Discards = 0;
        uint16_t Threshold = 0;
        int32_t Passed = 0; // leading entries that do not match
    };
    TScanMiss* ScanMissOf(int32_t index, uint8_t kind);
    // Entry k of the map page changed.
    void ForgetScanMisses(int32_t index, int32_t k);
    void ForgetAllScanMisses() noexcept { scanMisses_.clear(); }

    TQLMDiskRecordTable* table_;
    TQLMPageManager* pageManager_;
    uint16_t entries_;
    uint16_t kindsOffset_;
    std::unique_ptr<TQLMTablePFSMapFile> mapFile_;
    int32_t retryCount_;
    std::minstd_rand random_;
    std::vector<std::array<TScanMiss, 4>> scanMisses_; // by map page index, then kind
    // By kind, the map page of the page the last search gave out. Pages with
    // room gather where pages were last added: probing only at random
    // missed them once a table had a few map pages, and every miss started
    // another page (a million rows ended on pages half full).
    std::array<int32_t, 4> lastFound_{-1, -1, -1, -1};
};
