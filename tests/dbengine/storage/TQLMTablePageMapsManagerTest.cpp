#include "dbengine/storage/TQLMTablePageMapsManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/storage/TQLMTestDiskTable.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int32_t kSession = TQLMTestDiskTable::kSession;

// 512-byte pages: 472 data bytes, 209 entries per map page.
struct TMapFixture {
    TMapFixture() : maps(&table) {
        maps.OpenMapFile(table.MapFilePageNo, true);
        maps.LoadMap(kSession);
    }

    // A new table page of the kind, released; its number.
    int32_t Allocate(uint8_t kind) {
        TQLMPage* page = maps.AllocateTablePage(kSession, kind);
        const int32_t pageNo = page->PageNo;
        table.Pages.ReleasePage(page);
        return pageNo;
    }
    void Commit() {
        maps.SaveMap(kSession);
        table.Pages.CommitSessionPages(kSession);
    }

    TQLMTestDiskTable table;
    TQLMTablePageMapsManager maps;
};

TEST(TQLMTablePageMapsManager, GeometryAndMissingCollaborators) {
    TMapFixture f;
    EXPECT_EQ(f.maps.EntriesPerMapPage(), 209);
    EXPECT_EQ(f.maps.RandomSearchRetryCount(), 10);
    EXPECT_EQ(CodeOf([] { TQLMTablePageMapsManager maps(nullptr); }), 10500);

    TQLMTestDiskTable big(4096);
    EXPECT_EQ(TQLMTablePageMapsManager(&big).EntriesPerMapPage(), 1802);
}

TEST(TQLMTablePageMapsManager, EmptyTableHasNoMapPages) {
    TMapFixture f;
    EXPECT_EQ(f.maps.GetRecordCount(), 0);
    EXPECT_EQ(f.maps.GetFirstDataPage(kSession), -1);
    EXPECT_EQ(f.maps.GetLastDataPage(kSession), -1);
    EXPECT_EQ(f.maps.GetNextDataPage(kSession, 5), -1);
    EXPECT_EQ(f.maps.GetPriorDataPage(kSession, 5), -1);
    EXPECT_EQ(f.maps.CountRecordsBeforePage(kSession, {5, 0}), -1);
    int32_t pageNo = 0;
    uint16_t ordinal = 9;
    f.maps.LocateRecordNumber(kSession, 0, pageNo, ordinal);
    EXPECT_EQ(pageNo, -1);
    EXPECT_EQ(CodeOf([&] { f.maps.GetPageValue(kSession, 5); }), 10515);
    EXPECT_EQ(CodeOf([&] { f.maps.GetPageEntry(kSession, 5); }), 10515);
    EXPECT_EQ(CodeOf([&] { f.maps.SetPageValue(kSession, 5, false, 1); }), 10513);
    EXPECT_EQ(CodeOf([&] { f.maps.SetPageKind(kSession, 5, 0); }), 10512);

    // The first page asks for room and gets a new page at once; its map page
    // comes with it.
    TQLMPageWithRoom room = f.maps.FindPageWithRoom(kSession, tpkRecords, 10);
    EXPECT_EQ(room.Value, 0xFFFF);
    const int32_t pageNo0 = room.Page->PageNo;
    f.table.Pages.ReleasePage(room.Page);
    EXPECT_EQ(f.maps.MapFile().MapPageCount(), 1);
    EXPECT_EQ(f.maps.MapFile().CoveredPageCount(), pageNo0 + 1);
    EXPECT_EQ(f.maps.GetPageEntry(kSession, pageNo0).Value, 0xFFFF);
}

TEST(TQLMTablePageMapsManager, MapPagesCoverTheFileUpToTheHighestPage) {
    TMapFixture f;
    // Pages of other tables push the table's first page past one map page.
    for (int i = 0; i < 300; ++i)
        f.table.Pages.ReleasePage(f.table.Pages.AddNewPage(kSession));
    const int32_t first = f.Allocate(tpkRecords);
    ASSERT_GE(first, 300);
    EXPECT_EQ(f.maps.MapFile().MapPageCount(), first / 209 + 1);
    EXPECT_EQ(f.maps.MapFile().CoveredPageCount(), first + 1);
    // A page below the covered count reuses its entry.
    f.table.Pages.FreePageInSession(kSession, 100);
    f.Commit();
    const int32_t reused = f.Allocate(tpkStrings);
    EXPECT_EQ(reused, 100);
    EXPECT_EQ(f.maps.MapFile().CoveredPageCount(), first + 1);
    EXPECT_EQ(f.maps.GetPageEntry(kSession, 100).Kind, tpkStrings);

    // The map page as stored: type 13, the table's ID, values then kinds.
    f.maps.SetPageValue(kSession, first, false, 3);
    f.Commit();
    const int32_t mapPageNo = f.maps.MapFile().Items()[first / 209].PageNo;
    std::vector<uint8_t> page = f.table.FilePage(mapPageNo);
    EXPECT_EQ(GetLE<int16_t>(page.data() + 8), PageTypeIDTablePFS);
    EXPECT_EQ(GetLE<int32_t>(page.data() + 22), TQLMTestDiskTable::kTableID);
    const int32_t k = first % 209;
    EXPECT_EQ(GetLE<uint16_t>(page.data() + 40 + 2 * k), 3);
    EXPECT_EQ(GetLE<uint16_t>(page.data() + 40 + 2 * ((k + 1) % 209)), 0xFFFF);
    EXPECT_EQ((page[40 + 418 + k / 4] >> (2 * (k % 4))) & 3, tpkRecords);
    EXPECT_EQ(f.maps.MapFile().Items()[first / 209].RecordTotal, 3);
}

TEST(TQLMTablePageMapsManager, RecordTotalsNumbersAndWalks) {
    TMapFixture f;
    // Record pages on both sides of the first map page's end, with item
    // pages and chain pages between them that walks and counts ignore.
    std::vector<int32_t> records;
    while (true) {
        const int32_t pageNo = f.Allocate(records.size() % 3 == 1 ? tpkRecordPart : tpkRecords);
        if (records.size() % 3 == 1) {
            f.maps.SetPageValue(kSession, pageNo, true, 0);
            records.push_back(-1);
            continue;
        }
        f.maps.SetPageValue(kSession, pageNo, false, 2);
        records.push_back(pageNo);
        if (pageNo > 215)
            break;
    }
    // The highest page of the map has no next page.
    EXPECT_EQ(f.maps.GetNextDataPage(kSession, records.back()), -1);
    const int32_t items = f.Allocate(tpkBLOBs);
    f.maps.SetPageValue(kSession, items, true, 300);
    std::vector<int32_t> recordPages;
    for (int32_t pageNo : records)
        if (pageNo >= 0)
            recordPages.push_back(pageNo);
    const int64_t total = 2 * static_cast<int64_t>(recordPages.size());
    EXPECT_EQ(f.maps.GetRecordCount(), total);
    ASSERT_EQ(f.maps.MapFile().MapPageCount(), 2);

    // Forward and back over the whole map.
    std::vector<int32_t> forward;
    for (int32_t p = f.maps.GetFirstDataPage(kSession); p != -1;
         p = f.maps.GetNextDataPage(kSession, p))
        forward.push_back(p);
    EXPECT_EQ(forward, recordPages);
    std::vector<int32_t> backward;
    for (int32_t p = f.maps.GetLastDataPage(kSession); p != -1;
         p = f.maps.GetPriorDataPage(kSession, p))
        backward.insert(backward.begin(), p);
    EXPECT_EQ(backward, recordPages);

    for (size_t i = 0; i < recordPages.size(); ++i) {
        EXPECT_EQ(f.maps.CountRecordsBeforePage(kSession, {recordPages[i], 0}),
                  2 * static_cast<int64_t>(i));
        int32_t pageNo = -1;
        uint16_t ordinal = 0;
        f.maps.LocateRecordNumber(kSession, 2 * static_cast<int64_t>(i) + 1, pageNo, ordinal);
        EXPECT_EQ(pageNo, recordPages[i]);
        EXPECT_EQ(ordinal, 1);
    }
    int32_t pageNo = 0;
    uint16_t ordinal = 0;
    f.maps.LocateRecordNumber(kSession, total, pageNo, ordinal);
    EXPECT_EQ(pageNo, -1);

    // Removing a record page takes its value off the total; the map
    // survives a save and a load.
    f.maps.RemovePage(kSession, recordPages.back(), false);
    EXPECT_EQ(f.maps.GetRecordCount(), total - 2);
    f.Commit();
    TQLMTablePageMapsManager reopened(&f.table);
    reopened.OpenMapFile(f.table.MapFilePageNo, false);
    reopened.LoadMap(kSession);
    EXPECT_EQ(reopened.GetRecordCount(), total - 2);
    EXPECT_EQ(reopened.GetLastDataPage(kSession), recordPages[recordPages.size() - 2]);
}

TEST(TQLMTablePageMapsManager, RoomIsOfferedByKindAndThreshold) {
    TMapFixture f;
    const int32_t records = f.Allocate(tpkRecords);
    const int32_t strings = f.Allocate(tpkStrings);
    f.maps.SetPageValue(kSession, records, false, 4);
    f.maps.SetPageValue(kSession, strings, true, 100);
    struct {
        uint8_t kind;
        uint16_t threshold;
        int32_t expected; // -1: a new page
    } cases[] = {
        {tpkRecords, 5, records}, {tpkRecords, 4, -1}, {tpkStrings, 100, strings},
        {tpkStrings, 101, -1},    {tpkBLOBs, 10, -1},
    };
    for (const auto& c : cases) {
        TQLMPageWithRoom room = f.maps.FindPageWithRoom(kSession, c.kind, c.threshold);
        const int32_t pageNo = room.Page->PageNo;
        f.table.Pages.ReleasePage(room.Page);
        if (c.expected >= 0) {
            EXPECT_EQ(pageNo, c.expected);
            EXPECT_EQ(room.Value, c.kind == tpkRecords ? 4 : 100);
        } else {
            EXPECT_EQ(room.Value, 0xFFFF);
            EXPECT_EQ(f.maps.GetPageEntry(kSession, pageNo).Kind, c.kind);
            f.maps.SetPageValue(kSession, pageNo, true, 0); // full from now on
        }
    }
    EXPECT_EQ(f.maps.GetRecordCount(), 4);
}

// On a table whose map spans many map pages, a page with room behind the
// last one handed out is found again every time, not only when a random
// probe happens to hit its map page: a miss would start another page.
TEST(TQLMTablePageMapsManager, RoomOnALaterMapPageIsFoundEveryTime) {
    const struct {
        uint8_t kind;
        uint16_t threshold;
        uint16_t first;
        int step; // the value's change per page taken
    } cases[] = {{tpkRecords, 100, 1, 1}, {tpkStrings, 10, 400, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TMapFixture f;
        for (int i = 0; i < 30 * 209; ++i)
            f.table.Pages.ReleasePage(f.table.Pages.AddNewPage(kSession));
        TQLMPageWithRoom fresh = f.maps.FindPageWithRoom(kSession, c.kind, c.threshold);
        ASSERT_EQ(fresh.Value, 0xFFFF);
        const int32_t pageNo = fresh.Page->PageNo;
        f.table.Pages.ReleasePage(fresh.Page);
        ASSERT_GT(f.maps.MapFile().MapPageCount(), 30);
        uint16_t value = c.first;
        f.maps.SetPageValue(kSession, pageNo, c.kind != tpkRecords, value);
        for (int take = 0; take < 30; ++take) {
            TQLMPageWithRoom room = f.maps.FindPageWithRoom(kSession, c.kind, c.threshold);
            const int32_t found = room.Page->PageNo;
            f.table.Pages.ReleasePage(room.Page);
            ASSERT_EQ(found, pageNo) << "take " << take;
            ASSERT_EQ(room.Value, value);
            value = static_cast<uint16_t>(value + c.step);
            f.maps.SetPageValue(kSession, pageNo, c.kind != tpkRecords, value);
        }
    }
}

// A search passes the full pages at the front of a map page once: saving
// the map (as every statement that leaves its table does) keeps how far it
// got, and a commit, which gives the map page a new version, starts it
// afresh. Room that appears behind the search's back, written into the
// page directly, shows where the next search looks.
TEST(TQLMTablePageMapsManager, ASearchGoesOnPastFullPagesUntilTheMapPageChanges) {
    const struct {
        const char* step;
        bool commit;
        bool seesHiddenRoom;
    } cases[] = {{"save", false, false}, {"commit", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        TMapFixture f;
        std::vector<int32_t> full;
        for (int i = 0; i < 20; ++i) {
            full.push_back(f.Allocate(tpkRecords));
            f.maps.SetPageValue(kSession, full.back(), false, 10);
        }
        TQLMPageWithRoom fresh = f.maps.FindPageWithRoom(kSession, tpkRecords, 10);
        ASSERT_EQ(fresh.Value, 0xFFFF);
        const int32_t last = fresh.Page->PageNo;
        f.table.Pages.ReleasePage(fresh.Page);
        f.maps.SetPageValue(kSession, last, false, 10);
        if (c.commit)
            f.Commit();
        else
            f.maps.SaveMap(kSession);
        const int32_t mapPageNo = f.maps.MapFile().Items()[0].PageNo;
        TQLMPage* mapPage = f.table.Pages.GetPage(kSession, mapPageNo);
        PutLE<uint16_t>(mapPage->GetData() + 2 * (full.front() % f.maps.EntriesPerMapPage()), 1);
        f.table.Pages.ReleasePage(mapPage);
        TQLMPageWithRoom room = f.maps.FindPageWithRoom(kSession, tpkRecords, 10);
        const int32_t found = room.Page->PageNo;
        f.table.Pages.ReleasePage(room.Page);
        EXPECT_EQ(found == full.front(), c.seesHiddenRoom) << found;
    }
}

TEST(TQLMTablePageMapsManager, FreeAllPagesAndMapStates) {
    TMapFixture f;
    for (int i = 0; i < 5; ++i)
        f.maps.SetPageValue(kSession, f.Allocate(tpkRecords), false, 1);
    f.Commit();
    auto state = f.maps.SaveMapState();
    const int32_t extra = f.Allocate(tpkRecords);
    f.maps.SetPageValue(kSession, extra, false, 1);
    EXPECT_EQ(f.maps.GetRecordCount(), 6);
    f.table.Pages.RollbackSessionPages(kSession);
    f.maps.RestoreMapState(state.get());
    TQLMTablePageMapsManager::FreeMapState(state);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(f.maps.GetRecordCount(), 5);

    const int32_t firstPage = f.maps.GetFirstDataPage(kSession);
    f.maps.FreeAllPages(kSession);
    f.Commit();
    EXPECT_EQ(f.maps.GetRecordCount(), 0);
    EXPECT_EQ(f.maps.MapFile().MapPageCount(), 0);
    EXPECT_EQ(f.maps.GetFirstDataPage(kSession), -1);
    // The freed pages are free space again.
    TQLMPage* page = f.table.Pages.AddNewPage(kSession);
    EXPECT_LE(page->PageNo, firstPage);
    f.table.Pages.ReleasePage(page);
}

TEST(TQLMTablePageMapsManager, DamagedMapsAreRefused) {
    TMapFixture f;
    f.maps.SetPageValue(kSession, f.Allocate(tpkRecords), false, 1);
    f.Commit();

    // A listed map page that is no map page.
    const int32_t mapPageNo = f.maps.MapFile().Items()[0].PageNo;
    f.maps.MapFile().Items()[0].PageNo = f.table.MapFilePageNo;
    EXPECT_EQ(CodeOf([&] { f.maps.GetFirstDataPage(kSession); }), 10503);
    f.maps.MapFile().Items()[0].PageNo = mapPageNo;

    // A covered page count beyond the map's pages.
    f.maps.MapFile().SetCoveredPageCount(5000);
    f.maps.MapFile().SaveMap(kSession);
    EXPECT_EQ(CodeOf([&] { f.maps.LoadMap(kSession); }), 10504);
}

} // namespace
