// Disk tables through a power loss at every write in turn (TQLMPowerLossDrill):
// the writes since each file's last sync are lost, torn or kept out of order.
#include "tests/dbengine/storage/TQLMPowerLossDrill.h"
#include "tests/platform/os/support/TPowerLossLog.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <gtest/gtest.h>

using namespace powerloss;

namespace {

using TWork = TQLMPowerLossWork;

// Rows one commit each, then many in one transaction, then transactions
// committed without syncs, then one with them.
void Inserts(TWork& work) {
    work.CreateTable("Fixes");
    for (int64_t key = 0; key < 8; ++key)
        work.Insert("Fixes", key, Row(key));
    work.Begin();
    for (int64_t key = 8; key < 60; ++key)
        work.Insert("Fixes", key, Row(key));
    work.Commit(true);
    for (int64_t first : {60, 64}) {
        work.Begin();
        for (int64_t key = first; key < first + 4; ++key)
            work.Insert("Fixes", key, Row(key));
        work.Commit(false);
    }
    work.Insert("Fixes", 70, Row(70));
}

TEST(QLMPowerLoss, InsertsOneCommitPerRowAndManyInOneTransaction) {
    TQLMPowerLossDrill::Over(Inserts, "inserts");
}

// Many rows changed and deleted in a transaction each; rows grow past
// their slots.
void UpdatesAndDeletes(TWork& work) {
    work.CreateTable("Bags");
    work.Begin();
    for (int64_t key = 0; key < 40; ++key)
        work.Insert("Bags", key, Row(key));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 40; key += 2)
        work.Update("Bags", key, Row(key + 1000));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 40; key += 3)
        work.Delete("Bags", key);
    work.Commit(true);
    work.Begin();
    for (int64_t key = 1; key < 40; key += 6)
        work.Update("Bags", key, Row(key + 2000));
    work.Commit(false);
    work.Delete("Bags", 5);
}

// An index built over rows, a table made, filled and dropped.
void IndexAndTables(TWork& work) {
    work.CreateTable("Lines");
    work.Begin();
    for (int64_t key = 0; key < 30; ++key)
        work.Insert("Lines", key, Row(key * 7));
    work.Commit(true);
    work.AddIndex("Lines", "ByS", "S");
    work.CreateTable("Scratch");
    work.Begin();
    for (int64_t key = 0; key < 10; ++key)
        work.Insert("Scratch", key, Row(key));
    work.Commit(true);
    work.DropTable("Scratch");
    work.Insert("Lines", 30, Row(30));
}

// BLOBs of many sizes, stored plain and compressed, written, changed and
// removed.
void Blobs(TWork& work) {
    work.CreateTable("Photos");
    work.CreateTable("Packed", true);
    for (const char* table : {"Photos", "Packed"}) {
        work.Begin();
        for (int64_t key = 0; key < 6; ++key)
            work.Insert(table, key, Row(key, static_cast<size_t>(key) * 900));
        work.Commit(true);
        work.Update(table, 2, Row(2, 5000));
        work.Update(table, 3, Row(3));
        work.Delete(table, 4);
    }
}

// A transaction whose changed pages spill to the temporary file.
void Spill(TWork& work) {
    work.Pages().SetSpillLimit(8);
    work.CreateTable("Track");
    work.Begin();
    for (int64_t key = 0; key < 60; ++key)
        work.Insert("Track", key, Row(key, 400));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 60; key += 2)
        work.Update("Track", key, Row(key + 1, 300));
    work.Commit(true);
}

// Pages freed by deletes and handed out again.
void FreeSpaceReused(TWork& work) {
    work.CreateTable("Ring");
    work.Begin();
    for (int64_t key = 0; key < 20; ++key)
        work.Insert("Ring", key, Row(key, 1500));
    work.Commit(true);
    work.Begin();
    for (int64_t key = 0; key < 20; ++key)
        if (key % 5 != 0)
            work.Delete("Ring", key);
    work.Commit(true);
    work.Begin();
    for (int64_t key = 20; key < 36; ++key)
        work.Insert("Ring", key, Row(key, 1500));
    work.Commit(true);
}

TEST(QLMPowerLoss, UpdatesAndDeletesOfManyRows) {
    TQLMPowerLossDrill::Over(UpdatesAndDeletes, "updates and deletes");
}

TEST(QLMPowerLoss, IndexCreatedAndTableCreatedAndDropped) {
    TQLMPowerLossDrill::Over(IndexAndTables, "index and tables");
}

TEST(QLMPowerLoss, PlainAndCompressedBlobs) {
    TQLMPowerLossDrill::Over(Blobs, "blobs");
}

TEST(QLMPowerLoss, TransactionThatSpills) {
    TQLMPowerLossDrill::Over(Spill, "spill");
}

TEST(QLMPowerLoss, FreeSpaceReused) {
    TQLMPowerLossDrill::Over(FreeSpaceReused, "free space reused");
}

// Pages taken by a transaction grow the file and count in its header before
// it commits, neither synced: a power loss that keeps the header's count but
// not the file's new length must leave a file that opens with its commits.
TEST(QLMPowerLoss, LostGrowthOfTheFileUnderWorkNotCommitted) {
    TQLMPowerLossDrill::CutBetween(
        [](TWork& work) {
            work.CreateTable("Fixes");
            work.Insert("Fixes", 0, Row(0));
            work.Begin();
            for (int64_t key = 1; key < 30; ++key)
                work.Insert("Fixes", key, Row(key, 700));
        },
        [](TWork& work) { work.Commit(true); }, {TPowerLossLog::kKeepWritesOnly});
}

// Right after a commit without syncs (one that frees no pages, so it takes
// none of the syncs), every pattern of loss leaves the commit whole or
// undone.
TEST(QLMPowerLoss, CommitWithoutSyncsIsLostOrWholeNeverTorn) {
    std::vector<uint32_t> patterns;
    for (uint32_t pattern = 0; pattern < TPowerLossPlan::kPatterns; ++pattern)
        patterns.push_back(pattern);
    TQLMPowerLossDrill::CutBetween(
        [](TWork& work) {
            work.CreateTable("Fixes");
            for (int64_t first : {0, 40}) {
                work.Begin();
                for (int64_t key = first; key < first + 40; ++key)
                    work.Insert("Fixes", key, Row(key, 300));
                work.Commit(first == 0);
            }
        },
        [](TWork& work) { work.Insert("Fixes", 99, Row(99)); }, patterns);
}

TEST(QLMPowerLoss, EncryptedFile) {
    TQLMCryptoInfo crypto;
    crypto.Algorithm = craRijndael_128;
    crypto.Password = "hangar 7";
    TQLMPowerLossDrill::Over(Inserts, "encrypted", crypto);
}

} // namespace
