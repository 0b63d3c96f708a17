// The repair of a disk database: every table rebuilt into a new file that
// takes the database file's place, whole or not at all.
#include "TQLMDatabaseTestFixture.h"
#include "dbengine/access/TQLMForeignKeyDef.h"
#include "dbengine/access/TQLMRepairOutcome.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/platform/os/support/TFileChangeCut.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>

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

// ---- a repair that the storage fails

// A repair whose new file meets a full disk or an I/O error: the repair is
// whole or refused. Tables T0, T1 ... of rows with BLOB values, read back
// through the table component, BLOB values included.
class TQLMDatabaseRepairStorageTest : public TQLMDatabaseRepairTest {
protected:
    struct TShape {
        int tables;
        int rows;
        int blobBytes;
    };
    using TCall = TQLMFaultyFileSystem::TCall;
    using TRows = std::map<std::string, std::vector<std::string>>;

    std::unique_ptr<TQLMDatabase> FilledWith(const TShape& shape) {
        auto db = Database("Repair", file);
        db->CreateDatabase();
        db->Open();
        std::mt19937 random(7);
        for (int t = 0; t < shape.tables; ++t) {
            TQLMTable table(nullptr);
            table.SetDatabaseName("Repair");
            table.SetTableName("T" + std::to_string(t));
            table.FieldDefs().Add("ID", ftInteger, 0, true);
            table.FieldDefs().Add("Name", ftString, 20);
            table.FieldDefs().Add("Data", ftBlob);
            table.IndexDefs().Add("PK", "ID", ixPrimary);
            table.CreateTable();
            table.Open();
            db->StartTransaction();
            for (int r = 1; r <= shape.rows; ++r) {
                std::string blob(static_cast<size_t>(shape.blobBytes), ' ');
                for (char& c : blob)
                    c = static_cast<char>(random());
                table.AppendRecord(
                    {TVariant(r), TVariant("row " + std::to_string(r)), TVariant(std::move(blob))});
            }
            db->Commit(true);
            table.Close();
        }
        db->Close();
        return db;
    }

    // Each table's rows: ID, name, and the BLOB value's length and hash.
    TRows RowsOf(TQLMDatabase& db) {
        TRows rows;
        db.Open();
        for (const std::string& name : TableNames(db)) {
            std::vector<std::string>& lines = rows[name];
            TQLMTable table(nullptr);
            table.SetDatabaseName(db.DatabaseName());
            table.SetTableName(name);
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) {
                const std::string blob = table.FieldByName("Data").AsString();
                lines.push_back(table.FieldByName("ID").AsString() + "|" +
                                table.FieldByName("Name").AsString() + "|" +
                                std::to_string(blob.size()) + "|" +
                                std::to_string(std::hash<std::string>()(blob)));
            }
            table.Close();
        }
        db.Close();
        return rows;
    }

    // Puts the new file of the next repair of `db` on `files`: the repair
    // makes its new file, then opens the database and then the new file,
    // whose open finds the database object registered here on the
    // database's first connect.
    void PutNewFileOn(TQLMDatabase& db, TQLMFaultyFileSystem& files) {
        auto registered = std::make_shared<bool>(false);
        db.AfterConnect = [this, &files, registered](TObject*) {
            if (*registered)
                return;
            for (const std::string& name : Litter()) {
                if (name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0)
                    continue;
                OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(
                    folder.File(name), TQLMCryptoInfo(), &files));
                *registered = true;
            }
        };
    }

    // A repair of the database as `pristine` holds it, with the new file on
    // `files` armed by `arm` once the database is open. Whether it reported
    // success; its log in `log`.
    bool RepairOn(TQLMDatabase& db, bool inPlace, TQLMFaultyFileSystem& files,
                  const std::string& pristine, std::string& log) {
        PutBack(pristine);
        PutNewFileOn(db, files);
        log.clear();
        const bool repaired = db.RepairDatabaseLog(log, inPlace, outcome);
        db.AfterConnect = nullptr;
        return repaired;
    }

    // A repair of the database as `pristine` holds it, reading the old file
    // (or in place the working copy) through `files`.
    bool RepairReadingOn(TQLMDatabase& db, bool inPlace, TQLMFaultyFileSystem& files,
                         const std::string& pristine, std::string& log) {
        PutBack(pristine);
        db.BeforeConnect = [&files](TObject* sender) {
            const std::string name = static_cast<TQLMDatabase*>(sender)->DatabaseFileName();
            if (OpenDatabaseList().Find(
                    [&](const TQLMDatabaseData& data) { return data.Name() == name; }) == nullptr)
                OpenDatabaseList().Add(
                    std::make_unique<TQLMDiskDatabaseData>(name, TQLMCryptoInfo(), &files));
        };
        log.clear();
        const bool repaired = db.RepairDatabaseLog(log, inPlace, outcome);
        db.BeforeConnect = nullptr;
        return repaired;
    }

    // What every repair must leave: all rows of before in the repaired file,
    // or the old file as it was and the log's last line saying why, as the
    // outcome does; nothing beside the file, and no database object left on
    // `files`.
    void CheckWholeOrRefused(TQLMDatabase& db, bool repaired, const std::string& log,
                             const std::string& pristine, const TRows& before,
                             const std::string& what) {
        EXPECT_EQ(Litter(), std::vector<std::string>{}) << what;
        EXPECT_EQ(OpenDatabaseList().Find([&](const TQLMDatabaseData& data) {
            return data.Name().find(".repair-") != std::string::npos;
        }),
                  nullptr)
            << what << ": the new file's database object outlives the repair";
        if (!repaired) {
            EXPECT_TRUE(FileBytes() == pristine) << what << ": the old file changed";
            EXPECT_EQ(LastLineOf(log).rfind("Cannot ", 0), 0u)
                << what << ": the last line says why: " << log;
            EXPECT_EQ(outcome.Failure, LastLineOf(log)) << what;
        } else {
            EXPECT_EQ(outcome.Failure, "") << what;
            std::map<std::string, std::pair<int64_t, int64_t>> counted;
            for (const TQLMTableRepairOutcome& table : outcome.Tables)
                counted[table.TableName] = {table.RowCount, table.RowsKept};
            for (const auto& [table, rows] : before) {
                const auto count = static_cast<int64_t>(rows.size());
                EXPECT_EQ(counted[table], std::make_pair(count, count)) << what << ", " << table;
            }
        }
        EXPECT_EQ(RowsOf(db), before) << what << (repaired ? ", told repaired: " : ": ") << log;
    }

    static std::string LastLineOf(const std::string& log) {
        const size_t end = log.find_last_not_of("\r\n");
        if (end == std::string::npos)
            return "";
        const size_t start = log.find_last_of("\r\n", end);
        return log.substr(start == std::string::npos ? 0 : start + 1,
                          end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

    // What the last repair through RepairOn or RepairReadingOn handed back.
    TQLMRepairOutcome outcome;

    // The test's own shape, or a larger one in the full drill.
    static TShape Shape(TShape normal, TShape full) {
        return TPowerLossPlan::Full() ? full : normal;
    }
};

// The new file grows until the disk is full. The sizes here are well below
// what the new file needs; the full drill repairs a 7.5 MB database.
TEST_F(TQLMDatabaseRepairStorageTest, AFullDiskFailsTheWholeRepairAndKeepsTheOldFile) {
    const TShape shape = Shape({3, 60, 3000}, {6, 300, 3000});
    auto db = FilledWith(shape);
    const TRows before = RowsOf(*db);
    const std::string pristine = FileBytes();
    std::vector<int64_t> limits = {64 * 1024, 256 * 1024};
    if (TPowerLossPlan::Full())
        limits = {256 * 1024, 1024 * 1024, 3 * 1024 * 1024, 8 * 1024 * 1024};
    for (const bool inPlace : {false, true}) {
        for (const int64_t limit : limits) {
            const std::string what = std::string(inPlace ? "in place" : "re-created") + ", " +
                                     std::to_string(limit / 1024) + " KB free";
            TQLMFaultyFileSystem files;
            files.SkipFlushes();
            files.LimitSpace(limit);
            std::string log;
            const bool repaired = RepairOn(*db, inPlace, files, pristine, log);
            EXPECT_TRUE(files.Tripped() || repaired) << what;
            if (limit < static_cast<int64_t>(pristine.size()) / 2) {
                EXPECT_FALSE(repaired) << what;
            }
            if (!repaired) {
                // The line a caller shows: which table the storage failed, and why.
                const std::string why = LastLineOf(log);
                EXPECT_EQ(
                    why.rfind("Cannot repair database file '" + file + "': writing table 'T", 0),
                    0u)
                    << what << ": " << why;
                EXPECT_NE(why.find("No space left on device"), std::string::npos) << what << why;
                EXPECT_TRUE(why.ends_with(". The database file is left as it was"))
                    << what << ": " << why;
            }
            CheckWholeOrRefused(*db, repaired, log, pristine, before, what);
            if (TPowerLossPlan::Full())
                std::cout << what << ": " << (repaired ? "repaired" : "refused") << ", "
                          << RowsOf(*db).size() << " tables of " << before.size() << "\n";
        }
    }
}

// One write, sync or size change of the new file fails with an I/O error,
// at points spread over the repair (every point in the full drill).
TEST_F(TQLMDatabaseRepairStorageTest, OneIOErrorOnTheNewFileFailsTheWholeRepairOrNone) {
    auto db = FilledWith({3, 20, 3000});
    const TRows before = RowsOf(*db);
    const std::string pristine = FileBytes();
    for (const bool inPlace : {false, true}) {
        TQLMFaultyFileSystem counting;
        counting.SkipFlushes();
        std::string log;
        ASSERT_TRUE(RepairOn(*db, inPlace, counting, pristine, log)) << log;
        int64_t runs = 0;
        int64_t told = 0;
        for (const TCall call : {TCall::Write, TCall::Sync, TCall::Resize}) {
            const int64_t calls = counting.Calls(call);
            ASSERT_GT(calls, 0);
            const int64_t step = TPowerLossPlan::Full() ? 1 : std::max<int64_t>(1, calls / 8);
            for (int64_t n = 1; n <= calls; n += step) {
                const std::string what = std::string(inPlace ? "in place" : "re-created") +
                                         ", call " + std::to_string(n) + " of " +
                                         std::to_string(calls) + " of kind " +
                                         std::to_string(static_cast<int>(call));
                TQLMFaultyFileSystem files;
                files.SkipFlushes();
                files.FailNth(call, n, EIO, false);
                const bool repaired = RepairOn(*db, inPlace, files, pristine, log);
                EXPECT_TRUE(files.Tripped()) << what;
                CheckWholeOrRefused(*db, repaired, log, pristine, before, what);
                ++runs;
                told += repaired ? 1 : 0;
            }
        }
        if (TPowerLossPlan::Full())
            std::cout << (inPlace ? "in place" : "re-created") << ": " << runs
                      << " repairs with one I/O error, " << told << " told repaired\n";
    }
}

// The new file takes each table's rows in one commit: its syncs grow with
// the tables, not with the rows (a commit a row made more than 40 a table
// here). A table takes 6 syncs re-created, 12 in place.
TEST_F(TQLMDatabaseRepairStorageTest, SyncsOfTheNewFileGrowWithTheTablesNotTheRows) {
    constexpr int kTables = 3;
    constexpr int64_t kSyncsPerTable = 16;
    auto db = FilledWith({kTables, 40, 100});
    const std::string pristine = FileBytes();
    for (const bool inPlace : {false, true}) {
        TQLMFaultyFileSystem files;
        files.SkipFlushes();
        std::string log;
        ASSERT_TRUE(RepairOn(*db, inPlace, files, pristine, log)) << log;
        EXPECT_LE(files.Syncs(), kSyncsPerTable * kTables) << (inPlace ? "in place" : "re-created");
    }
}

// ---- a repair of a table that lost a page

// A page of a table lost behind the file system's back (zeros where it was,
// as a medium leaves a page it never wrote): the repair keeps every other
// row of the table, each with its values, and names the rows it lost.
class TQLMDatabaseRepairLostPageTest : public TQLMDatabaseRepairStorageTest {
protected:
    // T0's rows: each ID with where the row lies, as the repair's log names
    // a row it leaves out.
    using TPlaces = std::map<std::string, std::string>;
    // Where T0 lies in the file.
    struct TLayout {
        std::vector<int32_t> pages; // of the type asked for, in file order
        std::map<int32_t, std::set<std::string>> rowsOnPage;
        TPlaces places;
        // Each row's ID and place, as a walk without an index meets them.
        std::vector<std::pair<std::string, TQLMRecordID>> walk;
        int64_t pagesStart = 0;
        int64_t pageSize = 0;
    };

    TLayout LayoutOfT0(int16_t type) {
        TLayout layout;
        auto db = Database("Image", file);
        db->Open();
        {
            TQLMTestTable t(Cursor(*db, "T0"));
            t.cursor->SetToBegin();
            while (t.Read(grmNext) == grrOK) {
                const TQLMRecordID at = t.cursor->CurrentRecordID;
                layout.rowsOnPage[int32_t{at.PageNo}].insert(*t.Row()[0]);
                layout.places[*t.Row()[0]] = "PageNo = " + std::to_string(at.PageNo) +
                                             ", PageItemNo = " + std::to_string(at.PageItemNo);
                layout.walk.emplace_back(*t.Row()[0], at);
            }
        }
        db->Close();
        const TQLMDatabaseImage image(file);
        const int32_t owner =
            TQLMDatabaseImage::PageOwner(image.Page(layout.rowsOnPage.begin()->first));
        for (int32_t pageNo = 0; pageNo < image.PageCount(); ++pageNo) {
            const std::vector<uint8_t> page = image.Page(pageNo);
            if (TQLMDatabaseImage::PageType(page) == type &&
                TQLMDatabaseImage::PageOwner(page) == owner)
                layout.pages.push_back(pageNo);
        }
        layout.pagesStart = image.PagesStart();
        layout.pageSize = image.PageSize();
        return layout;
    }

    // Zeros the `nth` page of `type` (in file order, counted from the end
    // when negative) that belongs to table T0; the IDs of T0's rows that lie
    // on it, when it holds rows. `layout` receives where T0 lay before.
    std::set<std::string> ZeroPageOfT0(int16_t type, int nth, TLayout& layout) {
        layout = LayoutOfT0(type);
        const int32_t victim = layout.pages.at(nth >= 0 ? nth : layout.pages.size() + nth);
        const std::vector<char> zeros(static_cast<size_t>(layout.pageSize), 0);
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(layout.pagesStart + int64_t{victim} * layout.pageSize);
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        return layout.rowsOnPage[victim];
    }

    // The IDs of the rows of the old table that the outcome says were left
    // out, found by their places in the walk of it.
    static std::set<std::string> RowsPlaced(const TQLMTableRepairOutcome& table,
                                            const TLayout& layout) {
        std::set<std::string> placed;
        for (const TQLMRecordID& at : table.RowsLeftOut)
            for (const auto& [id, place] : layout.walk)
                if (place == at)
                    placed.insert(id);
        if (!table.RowsNotRead)
            return placed;
        const TQLMRowsNotRead& run = *table.RowsNotRead;
        bool inside = !run.After;
        for (const auto& [id, place] : layout.walk) {
            if (run.Before && place == *run.Before)
                break;
            if (inside)
                placed.insert(id);
            inside = inside || place == *run.After;
        }
        return placed;
    }
};

TEST_F(TQLMDatabaseRepairLostPageTest, ALostPageCostsItsOwnRowsNotTheTable) {
    struct TCase {
        const char* what;
        TShape shape;
        int16_t pageType;
        int nth;
        // A page of values: the field each row left out is named by, and
        // how many rows (0: those whose values the page held).
        const char* field;
        size_t rowsLost;
    };
    const TCase cases[] = {
        // 100 KB values: a page of one value in the middle of its run.
        {"a page of a BLOB value", {2, 40, 100 * 1000}, PageTypeIDTableDataLarge, 400, "Data", 1},
        // Names stored out of row, many to a page; no BLOB values.
        {"a page of strings", {2, 200, 0}, PageTypeIDTableDataSmall, 0, "Name", 0},
        // About 235 rows to a page.
        {"the first page of rows", {2, 1000, 10}, PageTypeIDTableRows, 0, nullptr, 0},
        {"a page of rows in the middle", {2, 1000, 10}, PageTypeIDTableRows, 2, nullptr, 0},
    };
    for (const TCase& c : cases) {
        for (const bool inPlace : {false, true}) {
            const std::string what = std::string(c.what) + (inPlace ? ", in place" : "");
            DeleteFile(file);
            auto db = FilledWith(c.shape);
            const TRows before = RowsOf(*db);
            TLayout layout;
            const std::set<std::string> onPage = ZeroPageOfT0(c.pageType, c.nth, layout);
            const TPlaces& places = layout.places;
            std::string log;
            TQLMRepairOutcome outcome;
            EXPECT_TRUE(db->RepairDatabaseLog(log, inPlace, outcome)) << what << ": " << log;

            const TRows after = RowsOf(*db);
            ASSERT_EQ(after.count("T0"), 1u) << what << ": the table is kept\n" << log;
            EXPECT_EQ(after.at("T1"), before.at("T1")) << what;
            std::vector<std::string> lost;
            const std::vector<std::string>& kept = after.at("T0");
            for (const std::string& row : before.at("T0"))
                if (std::find(kept.begin(), kept.end(), row) == kept.end())
                    lost.push_back(row);
            // A value kept empty in place of one that could not be read
            // would make its row one that was not there before.
            EXPECT_EQ(kept.size() + lost.size(), before.at("T0").size())
                << what << ": every row kept is one of before\n"
                << log;
            EXPECT_NE(log.find(std::to_string(kept.size()) + " of " +
                               std::to_string(before.at("T0").size()) + " records kept"),
                      std::string::npos)
                << what << ": " << log;
            // The caller is told the same as a value: the counts, and where
            // each row left out lay, whether read or not.
            ASSERT_EQ(outcome.Tables.size(), 2u) << what;
            const TQLMTableRepairOutcome& t0 = outcome.Tables[0];
            const TQLMTableRepairOutcome& t1 = outcome.Tables[1];
            EXPECT_EQ(t0.TableName, "T0");
            EXPECT_TRUE(t0.Kept && t1.Kept) << what;
            EXPECT_EQ(t0.RowCount, static_cast<int64_t>(before.at("T0").size())) << what;
            EXPECT_EQ(t0.RowsKept, static_cast<int64_t>(kept.size())) << what;
            std::set<std::string> lostIds;
            for (const std::string& row : lost)
                lostIds.insert(row.substr(0, row.find('|')));
            EXPECT_EQ(RowsPlaced(t0, layout), lostIds) << what;
            EXPECT_EQ(t0.RowsNotRead.has_value(), c.field == nullptr) << what;
            EXPECT_EQ(t1.RowCount, static_cast<int64_t>(before.at("T1").size())) << what;
            EXPECT_EQ(t1.RowsKept, t1.RowCount) << what;
            EXPECT_TRUE(t1.RowsLeftOut.empty() && !t1.RowsNotRead) << what;
            EXPECT_EQ(outcome.Failure, "") << what;
            if (c.field == nullptr) {
                EXPECT_EQ(lost.size(), onPage.size()) << what << "\n" << log;
                for (const std::string& row : lost)
                    EXPECT_EQ(onPage.count(row.substr(0, row.find('|'))), 1u)
                        << what << ": " << row << " was not on the page lost";
                continue;
            }
            if (c.rowsLost > 0) {
                EXPECT_EQ(lost.size(), c.rowsLost) << what << "\n" << log;
            } else {
                EXPECT_FALSE(lost.empty()) << what << "\n" << log;
            }
            // Each row left out is named, and only those.
            size_t named = 0;
            for (size_t at = log.find("Record left out"); at != std::string::npos;
                 at = log.find("Record left out", at + 1))
                ++named;
            EXPECT_EQ(named, lost.size()) << what << "\n" << log;
            for (const std::string& row : lost) {
                const std::string id = row.substr(0, row.find('|'));
                EXPECT_NE(log.find("its field '" + std::string(c.field) + "' cannot be read, " +
                                   places.at(id) + ", table: T0"),
                          std::string::npos)
                    << what << ": row " << id << " left out unnamed\n"
                    << log;
            }
        }
    }
}

// ---- a repair that cannot read the old file

// One read of the old file (the database's, or in place the working copy's)
// fails with an I/O error: the value or rows it read are not known to be
// lost, so the repair fails whole, leaving the old file as it was, rather
// than leaving out what it could not read. Every such read of a page of the
// kind is tried, once each (a sample but in the full drill); with a page of
// rows lost besides, the reads include those back from the end.
TEST_F(TQLMDatabaseRepairLostPageTest, OneIOErrorReadingTheOldFileFailsTheWholeRepair) {
    struct TCase {
        const char* what;
        TShape shape;
        int16_t pageType;
        int lostPage; // the page of the kind lost before the repair (-1 none)
    };
    const TCase cases[] = {
        {"a page of BLOB values", {2, 20, 10000}, PageTypeIDTableDataLarge, -1},
        {"a page of strings", {2, 200, 0}, PageTypeIDTableDataSmall, -1},
        {"a page of rows", {2, 600, 10}, PageTypeIDTableRows, -1},
        {"a page of rows, one lost", {2, 1000, 10}, PageTypeIDTableRows, 2},
    };
    for (const TCase& c : cases) {
        DeleteFile(file);
        FilledWith(c.shape);
        const TLayout layout = LayoutOfT0(c.pageType);
        ASSERT_FALSE(layout.pages.empty()) << c.what;
        if (c.lostPage >= 0) {
            TLayout lost;
            ZeroPageOfT0(c.pageType, c.lostPage, lost);
        }
        auto db = Database("Repair", file);
        const std::string pristine = FileBytes();
        auto onPages = [&](int64_t position) {
            const int64_t pageNo = (position - layout.pagesStart) / layout.pageSize;
            return position >= layout.pagesStart &&
                   std::binary_search(layout.pages.begin(), layout.pages.end(), pageNo);
        };
        for (const bool inPlace : {false, true}) {
            // The reads of those pages a repair makes.
            int64_t reads = 0;
            {
                TQLMFaultyFileSystem counting;
                counting.SetReadHook([&](int64_t position) { reads += onPages(position) ? 1 : 0; });
                std::string log;
                ASSERT_TRUE(RepairReadingOn(*db, inPlace, counting, pristine, log)) << log;
            }
            ASSERT_GT(reads, 0) << c.what;
            const int64_t step = TPowerLossPlan::Full() ? 1 : std::max<int64_t>(1, reads / 6);
            for (int64_t n = 1; n <= reads; n += step) {
                const std::string what = std::string(c.what) + (inPlace ? ", in place" : "") +
                                         ", read " + std::to_string(n) + " of " +
                                         std::to_string(reads);
                TQLMFaultyFileSystem files;
                int64_t seen = 0;
                files.SetReadHook([&](int64_t position) {
                    if (onPages(position) && ++seen == n)
                        throw EOSError("Simulated read error", EIO);
                });
                std::string log;
                const bool repaired = RepairReadingOn(*db, inPlace, files, pristine, log);
                EXPECT_GE(seen, n) << what;
                EXPECT_FALSE(repaired) << what << ": " << log;
                EXPECT_TRUE(FileBytes() == pristine) << what << ": the old file changed";
                EXPECT_EQ(Litter(), std::vector<std::string>{}) << what;
                EXPECT_NE(LastLineOf(log).find(": reading table 'T0' failed due to error: "),
                          std::string::npos)
                    << what << ": " << log;
            }
        }
    }
}

} // namespace
