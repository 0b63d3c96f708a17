// The repair of a disk database: every table rebuilt into a new file that
// takes the database file's place, whole or not at all.
#include "TQLMDatabaseTestFixture.h"
#include "dbengine/access/TQLMForeignKeyDef.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "tests/platform/os/support/TFileChangeCut.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

class TQLMDatabaseRepairTest : public TQLMDatabaseTest {
protected:
    // A closed database with tables A (rows 1, 2, 3) and B (rows 10, 20).
    std::unique_ptr<TQLMDatabase> Filled() {
        auto db = Database("Repair", file);
        db->CreateDatabase();
        db->Open();
        for (const auto& [table, ids] :
             std::vector<std::pair<std::string, std::vector<const char*>>>{{"A", {"1", "2", "3"}},
                                                                           {"B", {"10", "20"}}}) {
            CreateTable(*db, table);
            TQLMTestTable t(Cursor(*db, table));
            for (const char* id : ids)
                EXPECT_EQ(t.Insert(Texts({id, "row"})), 0);
        }
        db->Close();
        return db;
    }

    // What the folder holds besides the database file.
    std::vector<std::string> Litter() const {
        std::vector<std::string> found;
        TSearchRec rec;
        for (int r = FindFirst(folder.File("*"), faAnyFile, rec); r == 0; r = FindNext(rec))
            if (rec.Name != "." && rec.Name != ".." && rec.Name != "r.adb" &&
                rec.Name != "r.adb-journal")
                found.push_back(rec.Name);
        FindClose(rec);
        return found;
    }

    // Overwrites the start of the page that holds the table's first row.
    void DamageFirstRowOf(TQLMDatabase& db, const std::string& table) {
        db.Open();
        int64_t position = 0;
        {
            TQLMTestTable t(Cursor(db, table));
            ASSERT_TRUE(t.First());
            auto* handle = dynamic_cast<TQLMLocalSession*>(db.Handle());
            auto* data = dynamic_cast<TQLMDiskDatabaseData*>(handle->DatabaseData());
            position = data->DiskPageManager()->GetPagePosition(t.cursor->CurrentRecordID.PageNo);
        }
        db.Close();
        std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(position + 40);
        const std::string garbage(200, '\xFF');
        damage.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    // What a start finds in the database: each table's rows, or
    // "unreadable".
    using TContent = std::map<std::string, std::string>;
    TContent Content(TQLMDatabase& db) {
        TContent content;
        db.Open();
        std::vector<std::string> names;
        db.GetTableNames(names);
        for (const std::string& name : names) {
            std::string& rows = content[name];
            try {
                TQLMTestTable t(Cursor(db, name));
                t.cursor->SetToBegin();
                TQLMGetRecordResult read;
                while ((read = t.Read(grmNext)) == grrOK)
                    for (const TQLMTestValue& value : t.Row())
                        rows += value.value_or("null") + "|";
                if (read == grrError)
                    rows = "unreadable";
            } catch (const std::exception&) {
                rows = "unreadable";
            }
        }
        db.Close();
        return content;
    }

    std::string FileBytes() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The database file as it was, and no journal.
    void PutBack(const std::string& bytes) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        DeleteFile(file + "-journal");
    }

    const std::string file = folder.File("r.adb");
};

TEST_F(TQLMDatabaseRepairTest, RefusesWhatItCannotRepair) {
    auto db = Filled();
    db->SetName("Repair");
    db->Open();
    EXPECT_EQ(MessageOf([&] { db->RepairDatabase(true); }),
              "Repair: Cannot perform this operation on an open database");
    db->Close();
    db->SetExclusive(false);
    EXPECT_EQ(CodeOf([&] { db->RepairDatabase(true); }), 10743);
}

TEST_F(TQLMDatabaseRepairTest, InPlaceRebuildsEveryTableIntoANewFile) {
    auto db = Filled();
    std::vector<double> progress;
    db->OnProgress = [&](TObject*, double percent, TQLMDatabaseOperation operation, bool&) {
        EXPECT_EQ(operation, dbopRepair);
        progress.push_back(percent);
    };
    std::string log = "old text";
    EXPECT_TRUE(db->RepairDatabaseLog(log, true)) << log;
    EXPECT_EQ(progress, (std::vector<double>{0, 50, 100, 100}));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DatabaseFileName(), file);
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"}));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, AnAbortLeavesTheOldFileAsItWas) {
    auto db = Filled();
    db->OnProgress = [&](TObject*, double percent, TQLMDatabaseOperation, bool& abort) {
        abort = percent >= 50;
    };
    std::string log;
    EXPECT_FALSE(db->RepairDatabaseLog(log, true));
    EXPECT_NE(log.find("Operation aborted"), std::string::npos) << log;
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->OnProgress = nullptr;
    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"})) << "the table repaired before the abort";
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, ADamagedTableIsNamedAndTheOthersSurvive) {
    auto db = Filled();
    DamageFirstRowOf(*db, "A");
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, true));
    EXPECT_NE(log.find("table: A"), std::string::npos) << log;
    EXPECT_EQ(log.find("table: B"), std::string::npos) << log;
    db->Open();
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, ReCreatesEveryTableAndItsForeignKeys) {
    auto db = Filled();
    {
        // ORDERS.CUST refers to CUSTOMERS.ID.
        TQLMTable customers(nullptr);
        customers.SetDatabaseName("Repair");
        customers.SetTableName("CUSTOMERS");
        customers.FieldDefs().Add("ID", ftInteger, 0, true);
        customers.IndexDefs().Add("PK", "ID", ixPrimary);
        customers.CreateTable();
        customers.Open();
        customers.AppendRecord({TVariant(1)});
        customers.Close();
        TQLMTable orders(nullptr);
        orders.SetDatabaseName("Repair");
        orders.SetTableName("ORDERS");
        orders.FieldDefs().Add("NO", ftInteger, 0, true);
        orders.FieldDefs().Add("CUST", ftInteger, 0, false);
        orders.CreateTable();
        TQLMForeignKeyDef key;
        key.Name = "FK_CUST";
        key.ReferencedTableName = "CUSTOMERS";
        key.Columns = "CUST";
        orders.AddForeignKey(key);
        orders.Open();
        orders.AppendRecord({TVariant(100), TVariant(1)});
        orders.Close();
    }
    db->Close();

    std::vector<TQLMTableOperation> tableOperations;
    db->OnTableProgress = [&](TObject*, double, TQLMTableOperation operation, bool&) {
        tableOperations.push_back(operation);
    };
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, false)) << log;
    EXPECT_EQ(log, "");
    EXPECT_FALSE(tableOperations.empty());
    for (TQLMTableOperation operation : tableOperations)
        EXPECT_EQ(operation, tbopRepair);
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"}));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
    TQLMTable orders(nullptr);
    orders.SetDatabaseName("Repair");
    orders.SetTableName("ORDERS");
    orders.Open();
    EXPECT_EQ(orders.RecordCount(), 1);
    orders.Append();
    orders.FieldByName("NO").SetAsInteger(101);
    orders.FieldByName("CUST").SetAsInteger(99);
    EXPECT_THROW(orders.Post(), Exception) << "the foreign key came along";
    orders.Cancel();
}

TEST_F(TQLMDatabaseRepairTest, ReCreatingLeavesOutADamagedTable) {
    auto db = Filled();
    DamageFirstRowOf(*db, "A");
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, false));
    EXPECT_NE(log.find("table 'A'"), std::string::npos) << log;
    db->Open();
    EXPECT_FALSE(db->TableExists("A"));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

// A repair killed as it enters any one of its changes to files leaves the
// old database or the repaired one, whole, under the database's name; the
// start after it (an exclusive open) removes what the repair left beside it.
// A sample of the changes is tried (TFileChangeCut::Sample); scripts/kill-sweeps
// tries every one.
TEST_F(TQLMDatabaseRepairTest, AKillAtAnyChangeLeavesTheOldOrTheRepairedDatabase) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    auto db = Filled();
    DamageFirstRowOf(*db, "A"); // the repair drops or empties A: the two differ
    const TContent old = Content(*db);
    const std::string pristine = FileBytes();
    for (const bool inPlace : {false, true}) {
        const auto repair = [&] {
            TFileChangeCut::MarkStart();
            std::string log;
            return db->RepairDatabaseLog(log, inPlace) ? 0 : 1;
        };
        PutBack(pristine);
        const TFileChangeCut::TOutcome whole = TFileChangeCut::Run(0, repair);
        ASSERT_EQ(whole.exitStatus, 0) << inPlace;
        const TContent repaired = Content(*db);
        ASSERT_NE(repaired, old);
        for (const int64_t at : TFileChangeCut::Sample(whole, 16)) {
            const std::string what = std::string(inPlace ? "in place" : "re-created") +
                                     ", killed at change " + std::to_string(at) + " of " +
                                     std::to_string(whole.changes);
            PutBack(pristine);
            ASSERT_TRUE(TFileChangeCut::Run(at, repair).killed) << what;
            const TContent found = Content(*db);
            EXPECT_TRUE(found == old || found == repaired) << what;
            EXPECT_EQ(Litter(), std::vector<std::string>{}) << what;
        }
    }
}

} // namespace
