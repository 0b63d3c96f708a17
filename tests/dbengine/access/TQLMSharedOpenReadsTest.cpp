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

    // A batch move of rows 1..rows of T (through its primary key) into a new
    // table `name` of the database `into`; the move, done.
    std::unique_ptr<TBatchMove> MoveRows(const std::string& into, const std::string& name,
                                         int rows) {
        TQLMTable& source = Table("SHARED", "T");
        source.Open();
        source.SetIndexName("PK");
        source.SetRange({TVariant(1)}, {TVariant(rows)});
        TQLMTable& target = Table(into, name);
        target.FieldDefs().Add("ID", ftInteger);
        target.FieldDefs().Add("N", ftInteger);
        target.CreateTable();
        auto move = std::make_unique<TBatchMove>(nullptr);
        move->Source = &source;
        move->Destination = &target;
        return move;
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
        const auto move = MoveRows("MEMORY", name, rows);
        const int64_t calls = LockCallsOf([&] { move->Execute(); });
        EXPECT_EQ(move->MovedCount(), rows);
        auto& target = static_cast<TQLMTable&>(*move->Destination);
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
    const auto move = MoveRows("SHARED", "COPY", 50);
    move->Execute();
    EXPECT_EQ(move->MovedCount(), 50);
    auto& target = static_cast<TQLMTable&>(*move->Destination);
    target.Open();
    EXPECT_EQ(target.RecordCount(), 50);
}

} // namespace
