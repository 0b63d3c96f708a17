/*
 * Tests four internal per-table files in a small database: the PFS map file, which holds a covered
 * page count and a list of map pages with record totals, the metadata file, the most-updated file
 * and the locks file. Most tests write through one object, commit the session's pages, and then
 * either read the raw pages through TQLMDatabaseImage (page type, owner and file bytes) or reopen
 * the database and load the data back. Creating a file appears to need committing under the
 * internal session before data written by kSession is committed.
 */
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMTableLocksFile.h"
#include "dbengine/storage/TQLMTableMetadataFile.h"
#include "dbengine/storage/TQLMTableMostUpdatedFile.h"
#include "dbengine/storage/TQLMTablePFSMapFile.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSession = 1;
// Written as the owner of each created file's first page and checked against the page afterwards.
constexpr int32_t kTableID = 6;

// Pages 40, 10 and 25 stay in the order added, and adding 10 again fails with 10480. On disk the
// 28 bytes are the covered count followed by one (page, total) pair per page: 300, 40, 5, 10, 0,
// 25, 0x7FFFFFFF. The reloaded total, 5 + 2147483647 = 2147483652, is past the int32 range, so the
// sum is built in 64 bits.
TEST(TQLMTablePFSMapFile, KeepsMapPagesInTheOrderAdded) {
    TQLMSmallDatabase db;
    TQLMTablePFSMapFile map(db.Manager(), {});
    int32_t first = map.CreateFile(kTableID);
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    map.OpenFile(first, false);
    for (int32_t pageNo : {40, 10, 25})
        map.AddMapPage(pageNo);
    EXPECT_EQ(NativeErrorOf([&] { map.AddMapPage(10); }), 10480);
    map.Items()[0].RecordTotal = 5;
    map.Items()[2].RecordTotal = 0x7FFFFFFF;
    map.SetCoveredPageCount(300);
    map.SaveMap(kSession);
    db.Manager().CommitSessionPages(kSession);

    TQLMDatabaseImage image(db.Name());
    EXPECT_EQ(TQLMDatabaseImage::PageType(image.Page(first)), PageTypeIDTablePFSMap);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(image.Page(first)), kTableID);
    auto bytes = image.InternalFile(first);
    ASSERT_EQ(bytes.size(), 28u);
    const int32_t expected[] = {300, 40, 5, 10, 0, 25, 0x7FFFFFFF};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(GetLE<int32_t>(&bytes[4 * i]), expected[i]) << i;

    // Reopening gives a new manager, so LoadMap reads what was committed rather than what is held
    // in memory.
    TQLMTablePFSMapFile loaded(db.Reopen(), {});
    loaded.OpenFile(first, false);
    loaded.LoadMap(kSession);
    EXPECT_EQ(loaded.CoveredPageCount(), 300);
    EXPECT_EQ(loaded.Items(), map.Items());
    EXPECT_EQ(loaded.GetTotalRecords(), 5 + int64_t{0x7FFFFFFF});
}

// Saving an empty list writes zero bytes, so the covered count of 8 is lost too, and a reload
// gives no pages and a count of 0. EmptyMap after a save leaves nothing either in memory or for a
// later load.
TEST(TQLMTablePFSMapFile, AnEmptyMapIsAnEmptyFile) {
    TQLMSmallDatabase db;
    TQLMTablePFSMapFile map(db.Manager(), {});
    map.OpenFile(map.CreateFile(kTableID), false);
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    map.AddMapPage(12);
    map.SetCoveredPageCount(8);
    map.SaveMap(kSession);
    map.Items().clear();
    map.SaveMap(kSession); // drops the covered count as well
    db.Manager().CommitSessionPages(kSession);
    EXPECT_TRUE(TQLMDatabaseImage(db.Name()).InternalFile(map.File().FirstPageNo()).empty());
    map.LoadMap(kSession);
    EXPECT_EQ(map.CoveredPageCount(), 0);
    EXPECT_EQ(map.MapPageCount(), 0);

    map.AddMapPage(12);
    map.SaveMap(kSession);
    map.EmptyMap(kSession);
    EXPECT_EQ(map.MapPageCount(), 0);
    map.LoadMap(kSession);
    EXPECT_EQ(map.MapPageCount(), 0);
}

// No file is opened: the snapshot covers only the in-memory list and count. RestoreState brings
// back page 4 with total 0 and a count of 10. FreeState clears the caller's pointer, and restoring
// from nullptr fails with 10840.
TEST(TQLMTablePFSMapFile, StateSnapshotsPutTheListBack) {
    TQLMSmallDatabase db;
    TQLMTablePFSMapFile map(db.Manager(), {});
    map.AddMapPage(4);
    map.SetCoveredPageCount(10);
    auto state = map.SaveState();
    map.AddMapPage(9);
    map.Items()[0].RecordTotal = 3;
    map.SetCoveredPageCount(20);
    map.RestoreState(state.get());
    EXPECT_EQ(map.CoveredPageCount(), 10);
    EXPECT_EQ(map.Items(), (std::vector<TQLMTablePFSMapItem>{{4, 0}}));
    TQLMTablePFSMapFile::FreeState(state);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { map.RestoreState(nullptr); }), 10840);
}

// The record count is the sum of the map pages' totals however the list
// changed: a total moved on, the list changed as a whole, a state put back,
// the map loaded again or emptied.
TEST(TQLMTablePFSMapFile, CountsTheRecordsOfEveryChangeOfTheList) {
    // The totals step through 7 + 5 − 2 = 10. Setting item 1 directly to 100 gives 110, and adding
    // 1 gives 111. Restoring the snapshot gives 10 again, and adding 4 to item 2 gives 14. LoadMap
    // returns the saved 10, and EmptyMap gives 0.
    TQLMSmallDatabase db;
    TQLMTablePFSMapFile map(db.Manager(), {});
    map.OpenFile(map.CreateFile(kTableID), false);
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    for (int32_t pageNo : {40, 10, 25})
        map.AddMapPage(pageNo);
    map.SetCoveredPageCount(300);
    EXPECT_EQ(map.GetTotalRecords(), 0);
    map.AddToRecordTotal(0, 7);
    map.AddToRecordTotal(2, 5);
    map.AddToRecordTotal(0, -2);
    EXPECT_EQ(map.GetTotalRecords(), 10);
    map.SaveMap(kSession);
    auto state = map.SaveState();
    map.Items()[1].RecordTotal = 100;
    EXPECT_EQ(map.GetTotalRecords(), 110);
    map.AddToRecordTotal(1, 1);
    EXPECT_EQ(map.GetTotalRecords(), 111);
    map.RestoreState(state.get());
    EXPECT_EQ(map.GetTotalRecords(), 10);
    map.AddToRecordTotal(2, 4);
    EXPECT_EQ(map.GetTotalRecords(), 14);
    map.LoadMap(kSession);
    EXPECT_EQ(map.GetTotalRecords(), 10);
    map.EmptyMap(kSession);
    EXPECT_EQ(map.GetTotalRecords(), 0);
}

// Nine raw bytes leave 5 after the 4-byte count, which is less than one 8-byte pair, so loading
// fails with 10662.
TEST(TQLMTablePFSMapFile, RefusesAFileOfBrokenPairs) {
    TQLMSmallDatabase db;
    TQLMTablePFSMapFile map(db.Manager(), {});
    map.OpenFile(map.CreateFile(kTableID), false);
    TQLMInternalDBFile raw(db.Manager(), PageTypeIDTablePFSMap);
    raw.OpenFile(map.File().FirstPageNo(), false);
    raw.SetSize(9);
    raw.WriteFile(QLMInternalSessionID);
    EXPECT_EQ(NativeErrorOf([&] { map.LoadMap(QLMInternalSessionID); }), 10662);
}

// With nothing saved yet, saving from an empty stream fails with 10668 and loading into one fails
// with 10667. A 1000-byte cycle of the alphabet is then saved, and loading it back replaces the
// "old" text already in the target. Both streams are left at position 0.
TEST(TQLMTableMetadataFile, KeepsTheStreamWhole) {
    TQLMSmallDatabase db;
    TQLMTableMetadataFile metadata(db.Manager());
    int32_t first = metadata.CreateFile(kSession, kTableID);
    TQLMMemoryStream empty;
    EXPECT_EQ(NativeErrorOf([&] { metadata.SaveFromStream(kSession, first, empty); }), 10668);
    EXPECT_EQ(NativeErrorOf([&] { metadata.LoadToStream(kSession, first, empty); }), 10667);

    std::string text(1000, 'm');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    TQLMMemoryStream source;
    source.Write(text.data(), static_cast<int32_t>(text.size()));
    metadata.SaveFromStream(kSession, first, source);
    EXPECT_EQ(source.Position(), 0);
    db.Manager().CommitSessionPages(kSession);
    auto page = TQLMDatabaseImage(db.Name()).Page(first);
    EXPECT_EQ(TQLMDatabaseImage::PageType(page), QLMPageTypeIDTableMetadata);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), kTableID);

    TQLMTableMetadataFile reread(db.Reopen());
    TQLMMemoryStream target;
    target.Write("old", 3);
    reread.LoadToStream(kSession, first, target);
    EXPECT_EQ(target.Position(), 0);
    std::string loaded(static_cast<size_t>(target.GetSize()), '\0');
    target.Read(loaded.data(), static_cast<int32_t>(loaded.size()));
    EXPECT_EQ(loaded, text);
}

TEST(TQLMTableMostUpdatedFile, AsksTheTableBeforeUsingCachedPages) {
    TQLMSmallDatabase db;
    // The callback counts how often it is asked and always returns false, and the data read back
    // must still be the 3 bytes written, with 9 at index 2.
    db.Manager().SetExclusive(false); // others may change pages: cached ones are checked
    int asked = 0;
    TQLMTableMostUpdatedFile file(db.Manager(), [&](int32_t, int32_t) {
        ++asked;
        return false;
    });
    int32_t first = file.CreateFile(kSession, kTableID);
    db.Manager().CommitSessionPages(kSession);
    file.OpenFile(first, false);
    file.ReadFile(kSession);
    file.SetSize(3);
    file.Buffer()[2] = 9;
    file.WriteFile(kSession);
    db.Manager().CommitSessionPages(kSession);
    file.ReadFile(kSession);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(file.Size(), 3);
    EXPECT_EQ(file.Buffer()[2], 9);
    auto page = TQLMDatabaseImage(db.Name()).Page(first);
    EXPECT_EQ(TQLMDatabaseImage::PageType(page), QLMPageTypeIDTableMostUpdated);
    // Deleting the file also closes it.
    file.DeleteFile(kSession, first);
    EXPECT_FALSE(file.File().Opened());
}

// 100 slots take 1100 bytes, which is 11 bytes each. A reopened file reports the same 100 slots,
// and deleting it and committing leaves the database with fewer pages.
TEST(TQLMTableLocksFile, IsElevenBytesPerSessionSlot) {
    TQLMSmallDatabase db;
    TQLMTableLocksFile locks(db.Manager(), {1, 0});
    int32_t first = locks.CreateFile(100, kTableID);
    EXPECT_EQ(TQLMDatabaseImage(db.Name()).InternalFile(first).size(), 1100u);
    TQLMTableLocksFile opened(db.Reopen(), {1, 0});
    opened.OpenFile(first);
    EXPECT_EQ(opened.SlotCount(), 100);
    auto page = TQLMDatabaseImage(db.Name()).Page(first);
    EXPECT_EQ(TQLMDatabaseImage::PageType(page), PageTypeIDTableLocks);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), kTableID);
    int32_t pages = db.Manager().GetPageCount();
    opened.DeleteFile();
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    EXPECT_LT(db.Manager().GetPageCount(), pages);
}

} // namespace
