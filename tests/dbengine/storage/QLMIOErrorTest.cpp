// Disk tables when a call of the file layer fails and the process lives on
// (TQLMIOErrorSweep): a transaction over two tables with two indexes each,
// committed or rolled back, with a write, sync or size change failing at
// every point in turn, or the disk full. A normal test run sweeps a share of
// the points; SKYROW_FULL_DRILL=1 sweeps all of them (about 2,800 runs, some
// five minutes on one core):
//   SKYROW_FULL_DRILL=1 build/tests/dbengine/storage/test_dbengine_storage
//       --gtest_filter='QLMIOError.*'
#include "tests/dbengine/storage/TQLMIOErrorSweep.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"
#include "tests/platform/os/TSmallDrive.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace powerloss;

namespace {

using TWork = TQLMPowerLossWork;

// Two tables of rows, some with BLOBs (compressed in the second table).
void Prepare(TWork& work) {
    work.CreateTable("Fixes");
    work.CreateTable("Bags", true);
    work.Begin();
    for (int64_t key = 0; key < 60; ++key) {
        work.Insert("Fixes", key, Row(key, key % 10 == 0 ? 2500 : 0));
        work.Insert("Bags", key, Row(key + 500, key % 7 == 0 ? 900 : 0));
    }
    work.Commit(true);
}

// Inserts, updates and deletes in both tables, BLOBs written, changed and
// dropped; a run of deleted rows empties pages, which the commit frees.
void Changes(TWork& work) {
    work.Begin();
    for (int64_t key = 60; key < 90; ++key)
        work.Insert("Fixes", key, Row(key, key % 8 == 0 ? 3000 : 0));
    for (int64_t key = 0; key < 60; key += 3)
        work.Update("Fixes", key, Row(key + 1000, key % 9 == 0 ? 1200 : 0));
    for (int64_t key = 1; key < 60; key += 4)
        work.Delete("Fixes", key);
    for (int64_t key = 20; key < 45; ++key)
        work.Delete("Bags", key);
    for (int64_t key = 0; key < 20; key += 2)
        work.Update("Bags", key, Row(key + 2000, key % 4 == 0 ? 700 : 0));
    for (int64_t key = 100; key < 110; ++key)
        work.Insert("Bags", key, Row(key, 400));
}

TEST(QLMIOError, ACommitOfTwoTablesFailingAtAnyCall) {
    TQLMIOErrorSweep sweep(Prepare, [](TWork& work) {
        Changes(work);
        work.Commit(true);
    });
    sweep.Sweep("commit");
}

// A table open exclusively keeps what it read of its internal files
// between reads: a failed commit must not leave the transaction's state
// there for the next one to build on.
TEST(QLMIOError, ACommitOfTablesOpenExclusivelyFailingAtAnyCall) {
    TQLMIOErrorSweep sweep(Prepare, [](TWork& work) {
        work.OpenExclusively();
        Changes(work);
        work.Commit(true);
    });
    sweep.Sweep("exclusive commit");
}

// Outside a transaction every write commits on its own.
TEST(QLMIOError, WritesCommittingOneByOneFailingAtAnyCall) {
    TQLMIOErrorSweep sweep(Prepare, [](TWork& work) {
        for (int64_t key = 60; key < 66; ++key)
            work.Insert("Fixes", key, Row(key, key % 2 == 0 ? 2200 : 0));
        for (int64_t key = 0; key < 12; key += 3)
            work.Update("Bags", key, Row(key + 3000, 600));
        for (int64_t key = 20; key < 27; ++key)
            work.Delete("Bags", key);
    });
    sweep.Sweep("one by one");
}

// Tables made and dropped and an index added, each committing on its own.
TEST(QLMIOError, TableAndIndexChangesFailingAtAnyCall) {
    TQLMIOErrorSweep sweep(Prepare, [](TWork& work) {
        work.CreateTable("Ring");
        for (int64_t key = 0; key < 4; ++key)
            work.Insert("Ring", key, Row(key, 500));
        work.AddIndex("Fixes", "ByS", "S");
        work.DropTable("Bags");
    });
    sweep.Sweep("tables and indexes");
}

TEST(QLMIOError, ARollbackOfTwoTablesFailingAtAnyCall) {
    TQLMIOErrorSweep sweep(Prepare, [](TWork& work) {
        Changes(work);
        work.Rollback();
    });
    sweep.Sweep("rollback");
}

// A table of 2,000 rows; the transaction adds 2,000 more with a BLOB each and
// changes 100: it needs more room than any of the disks below leave free
// from its start.
void PrepareLargeTable(TWork& work) {
    work.CreateTable("Fixes");
    work.Begin();
    for (int64_t key = 0; key < 2000; ++key)
        work.Insert("Fixes", key, Row(key));
    work.Commit(true);
}

void GrowLargeTable(TWork& work) {
    work.Begin();
    for (int64_t key = 2000; key < 4000; ++key)
        work.Insert("Fixes", key, Row(key, 1200));
    for (int64_t key = 0; key < 2000; key += 20)
        work.Update("Fixes", key, Row(key + 7));
    work.Commit(true);
}

const int64_t kFreeKilobytes[] = {0, 512, 2048};

// The transaction's statements go through (the file grows by holes, which
// take no room until written); its commit finds the disk full, at the
// journal or at the pages.
TEST(QLMIOError, ACommitOnAFullDiskLeavesTheLastCommittedState) {
    TQLMIOErrorSweep sweep(PrepareLargeTable, GrowLargeTable);
    for (const int64_t kilobytes : kFreeKilobytes) {
        const bool committed =
            sweep.Run([&](TQLMFaultyFileSystem& files) { files.LimitSpace(kilobytes * 1024); },
                      std::to_string(kilobytes) + " KB free");
        EXPECT_FALSE(committed) << kilobytes << " KB free";
    }
}

// One of them on a file system of its own that is really full: the room is
// freed once the transaction failed and was rolled back.
TEST(QLMIOError, ACommitOnARealFullDriveLeavesTheLastCommittedState) {
    TQLMTestFolder folder;
    const std::string mount = folder.File("drive");
    std::filesystem::create_directory(mount);
    TSmallDrive drive(mount, 32 * 1024 * 1024);
    if (!drive.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    TQLMIOErrorSweep sweep(PrepareLargeTable, GrowLargeTable);
    sweep.SetRunFolder(mount);
    EXPECT_FALSE(sweep.Run([&](TQLMFaultyFileSystem&) { drive.Fill(512 * 1024); },
                           "512 KB free on the drive", [&] { drive.Unfill(); }));
}

} // namespace
