// Work that reads many rows of a file other processes share looks at the
// file's lock once for the whole work, not once per row: counted through
// the fault-injecting file layer, a Locate that walks 100,000 rows and a
// batch move of them make as many lock calls as the same work over a
// single row.

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "platform/data/TBatchMove.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

namespace {

constexpr int kRows = 100000;

class TQLMSharedOpenReadsTest : public tabletest::TTableTest {
protected:
    TQLMSharedOpenReadsTest() {
        TQLMTable& table = Table("DISK", "T");
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("N", ftInteger);
        table.IndexDefs().Add("PK", "ID", ixPrimary);
        table.CreateTable();
        disk->StartTransaction();
        table.Open();
        for (int id = 1; id <= kRows; ++id)
            table.AppendRecord({id, id});
        table.Close();
        disk->Commit(true);
        disk->Close();
        // The file opens again, shared, through the counted files, while
        // another open (as of another process) shares it.
        bool readOnly = false;
        other.OpenFile(folder.File("tables.adb"), readOnly, false, false);
        OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(folder.File("tables.adb"),
                                                                      TQLMCryptoInfo(), &files));
        shared = tabletest::LocalDatabase("SHARED", folder.File("tables.adb"), false);
    }
    ~TQLMSharedOpenReadsTest() override {
        tables.clear();
        shared->Close();
        if (TQLMDatabaseData* left = OpenDatabaseList().FindByName(folder.File("tables.adb")))
            OpenDatabaseList().Remove(left);
    }

    int64_t LockCalls() const { return files.LockTests() + files.LockTakes(); }

    // The lock calls `work` makes.
    int64_t LockCallsOf(const std::function<void()>& work) {
        const int64_t before = LockCalls();
        work();
        return LockCalls() - before;
    }

    TQLMFaultyFileSystem files;
    TQLMDiskPageManager other;
    std::unique_ptr<TQLMDatabase> shared;
};

TEST_F(TQLMSharedOpenReadsTest, ALocateThatWalksEveryRowLooksAtTheLockAsOftenAsOneOverOneRow) {
    TQLMTable& table = Table("SHARED", "T");
    table.Open();
    const int64_t first = LockCallsOf([&] { EXPECT_TRUE(table.Locate("N", {TVariant(1)}, 0)); });
    const int64_t last = LockCallsOf([&] { EXPECT_TRUE(table.Locate("N", {TVariant(kRows)}, 0)); });
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), kRows);
    EXPECT_LE(last, first);
    const int64_t missing =
        LockCallsOf([&] { EXPECT_FALSE(table.Locate("N", {TVariant(-1)}, 0)); });
    EXPECT_LE(missing, first);
}

TEST_F(TQLMSharedOpenReadsTest, ABatchMoveOfEveryRowLooksAtTheLockAsOftenAsOneOfOneRow) {
    SKIP_WITHOUT_SHORTCUTS();
    const auto moveInto = [&](const std::string& name, int rows) {
        TQLMTable& source = Table("SHARED", "T");
        source.Open();
        source.SetIndexName("PK");
        source.SetRange({TVariant(1)}, {TVariant(rows)});
        TQLMTable& target = Table("MEMORY", name);
        target.FieldDefs().Add("ID", ftInteger);
        target.FieldDefs().Add("N", ftInteger);
        target.CreateTable();
        TBatchMove move(nullptr);
        move.Source = &source;
        move.Destination = &target;
        const int64_t calls = LockCallsOf([&] { move.Execute(); });
        EXPECT_EQ(move.MovedCount(), rows);
        target.Open();
        EXPECT_EQ(target.RecordCount(), rows);
        target.Close();
        target.DeleteTable();
        return calls;
    };
    const int64_t one = moveInto("ONE", 1);
    EXPECT_LE(moveInto("ALL", kRows), one);
}

// A move into a table of the same file holds nothing over its reads: its
// commits must be able to take the file.
TEST_F(TQLMSharedOpenReadsTest, ABatchMoveWithinTheSharedFileCommitsWhatItMoves) {
    TQLMTable& source = Table("SHARED", "T");
    source.Open();
    source.SetIndexName("PK");
    source.SetRange({TVariant(1)}, {TVariant(50)});
    TQLMTable& target = Table("SHARED", "COPY");
    target.FieldDefs().Add("ID", ftInteger);
    target.FieldDefs().Add("N", ftInteger);
    target.CreateTable();
    TBatchMove move(nullptr);
    move.Source = &source;
    move.Destination = &target;
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 50);
    target.Open();
    EXPECT_EQ(target.RecordCount(), 50);
}

} // namespace
