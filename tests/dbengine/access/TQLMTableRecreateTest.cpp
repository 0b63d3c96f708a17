/*
 * Tests the table component's operations that rebuild a table: importing from a Paradox table or
 * another engine table, restructuring field and index definitions, and repairing a table or
 * recreating it in another database. The fixture adds to TTableTest a keyed Paradox source in its
 * own folder and a filled CUSTOMERS table on DISK. Each helper creates its table afresh, so a test
 * calls it once. Results are checked by reopening tables and reading whole columns, or by the text
 * of the log or the raised error. One test wraps a database in a faulty file system so that syncs
 * in a table's commit fail.
 */
#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "platform/paradox/TTable.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <memory>

using namespace tabletest;

namespace {

class TTableRecreateTest : public TTableTest {
protected:
    // A keyed Paradox table NAVPOINT: Name alpha 30, Code long integer,
    // Seen date, Note memo; key on Name; three rows.
    TTable& Paradox() {
        // The component name prefixes this table's errors, as in "Px: Cannot perform this
        // operation on a closed dataset".
        paradox.SetName("Px");
        paradox.SetDatabaseName(pxFolder.Path());
        paradox.SetTableName("NAVPOINT.DB");
        paradox.FieldDefs().Add("Name", ftString, 30, true);
        paradox.FieldDefs().Add("Code", ftInteger);
        paradox.FieldDefs().Add("Seen", ftDate);
        paradox.FieldDefs().Add("Note", ftMemo, 10);
        // The key is added with an empty name; the import test expects it not to be carried over.
        paradox.IndexDefs().Add("", "Name", ixPrimary | ixUnique);
        paradox.CreateTable();
        paradox.Open();
        // Beacon is appended before Alpha, so append order differs from key order; the import test
        // then reads Alpha, Beacon, Camp.
        paradox.AppendRecord({"Beacon", 7, 45000.0, "a long note on the beacon"});
        // Empty variants leave Seen and Note null for this row.
        paradox.AppendRecord({"Alpha", 1, TVariant(), TVariant()});
        paradox.AppendRecord({"Camp", 3, 45001.0, "short"});
        // The table is returned open, which the import tests rely on.
        return paradox;
    }

    // CUSTOMERS (ID, NAME, CITY) with primary key PK on ID, rows 1..3.
    TQLMTable& Customers() {
        TQLMTable& table = Table("DISK", "CUSTOMERS");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("NAME", ftString, 20);
        table.FieldDefs().Add("CITY", ftString, 10);
        table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        table.CreateTable();
        table.Open();
        table.AppendRecord({1, "Ann", "Bern"});
        table.AppendRecord({2, "Bob", "Oslo"});
        // Customer 3 has no CITY; the failing restructure depends on this null to stop at record
        // #3.
        table.AppendRecord({3, "Cid", TVariant()});
        // Left closed, because restructure, repair and import all refuse an open table; callers
        // open it when they need it.
        table.Close();
        return table;
    }

    // Sorted so that comparisons do not depend on the order GetTableNames reports; used to show
    // that a rebuild leaves no extra table behind.
    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        disk->GetTableNames(names);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A separate folder keeps the Paradox files apart from the fixture's disk database.
    TQLMTestFolder pxFolder;
    // Unused until Paradox() configures it; the closed-table test passes it unconfigured.
    TTable paradox{nullptr};
};

TEST_F(TTableRecreateTest, ImportsAParadoxTableWithoutItsIndexes) {
    TTable& source = Paradox();
    source.First();
    TQLMTable& table = Table("DISK", "NAVPOINT");
    std::vector<double> progress;
    // Every progress call must report an import; the bool argument is left untouched here.
    table.OnProgress = [&](TObject*, double percent, TQLMTableOperation operation, bool&) {
        EXPECT_EQ(operation, tbopImport);
        progress.push_back(percent);
    };
    std::string log;
    ASSERT_TRUE(table.ImportTable(source, log)) << log;
    EXPECT_EQ(log, "");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    // Progress runs from exactly 0 to exactly 100.
    EXPECT_EQ(progress.back(), 100);

    table.Open();
    // The Paradox key does not come across, so the imported table has no indexes.
    EXPECT_EQ(table.IndexDefs().Count(), 0);
    ASSERT_EQ(table.AdvFieldDefs().GetCount(), 4);
    // The alpha 30 field becomes aftChar of size 30.
    EXPECT_EQ(table.AdvFieldDefs().GetItem(0)->AdvancedType, aftChar);
    EXPECT_EQ(table.AdvFieldDefs().GetItem(0)->Size, 30);
    // With no index the rows read Alpha, Beacon, Camp, which is the source's key order and not the
    // append order Beacon, Alpha, Camp.
    EXPECT_EQ(Column(table, "Name"), (std::vector<std::string>{"Alpha", "Beacon", "Camp"}));
    ASSERT_TRUE(table.Locate("Name", {"Beacon"}));
    EXPECT_EQ(table.FieldByName("Note").AsString(), "a long note on the beacon");
    EXPECT_EQ(table.FieldByName("Seen").AsDateTime(), 45000.0);
    EXPECT_EQ(table.FieldByName("Code").AsInteger(), 7);
    table.Close();

    // The rows are in the file.
    disk->Close();
    // Reopening the database shows the rows were written, not just held in memory.
    disk->Open();
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3);
    table.Close();

    // A closed source is refused before the table is touched.
    source.Close();
    // The error names the source component, and the target below still has its 3 rows.
    EXPECT_EQ(ErrorOf([&] { table.ImportTable(source, log); }),
              "Px: Cannot perform this operation on a closed dataset");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3);
    table.Close();
    source.Open();

    // A second import replaces the table and its rows.
    source.Last();
    source.Delete();
    ASSERT_TRUE(table.ImportTable(source, log)) << log;
    table.Open();
    // 2 rows rather than 5 shows that the earlier rows were replaced and not added to.
    EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(TTableRecreateTest, ImportsAnEngineTableWithItsDefinitions) {
    TQLMTable& source = Customers();
    source.Open();
    TQLMTable& copy = Table("MEMORY", "CUSTCOPY");
    std::string log;
    // The engine-to-engine copy goes from DISK into MEMORY.
    ASSERT_TRUE(copy.ImportTable(source, log)) << log;
    copy.Open();
    ASSERT_EQ(copy.IndexDefs().Count(), 1);
    EXPECT_EQ(copy.IndexDefs()[0].Name, "PK");
    EXPECT_TRUE(copy.FieldDefs().Items(0).Required);
    // NAME, added as ftString, arrives as aftString, whereas the Paradox alpha field arrived as
    // aftChar.
    EXPECT_EQ(copy.AdvFieldDefs().GetItem(1)->AdvancedType, aftString);
    EXPECT_EQ(Column(copy, "NAME"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

TEST_F(TTableRecreateTest, ImportOfAProjectionLeavesOutIndexesOverHiddenColumns) {
    TQLMTable& source = Customers();
    // BYCITY is added while the table is closed, so it is part of the stored definitions before
    // the projection.
    source.AddIndex("BYCITY", "CITY", 0);
    source.Open();
    // Only ID and NAME stay visible; the second list has one empty entry per kept column.
    source.SetProjection({"ID", "NAME"}, {"", ""});
    TQLMTable& copy = Table("DISK", "NAMES");
    std::string log;
    ASSERT_TRUE(copy.ImportTable(source, log)) << log;
    copy.Open();
    // Only the two projected columns are created.
    EXPECT_EQ(copy.FieldDefs().Count(), 2);
    ASSERT_EQ(copy.IndexDefs().Count(), 1) << "BYCITY is over the hidden CITY";
    EXPECT_EQ(copy.IndexDefs()[0].Name, "PK");
    EXPECT_EQ(Column(copy, "NAME"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

TEST_F(TTableRecreateTest, ImportReportsATableThatCannotBeMade) {
    TQLMTable& copy = Table("DISK", "BAD");
    TTable& px = Paradox();
    // The table must be closed before its definitions are replaced and it is created again with
    // just a BCD field.
    px.Close();
    px.FieldDefs().Clear();
    px.FieldDefs().Add("Amount", ftBCD, 2); // no engine type for it
    px.IndexDefs().Clear();
    px.CreateTable();
    px.Open();
    // The log already holds text, and the import appends to it; rfind at position 0 checks that
    // the result starts with the old text followed by the error.
    std::string log = "earlier\r\n";
    EXPECT_FALSE(copy.ImportTable(px, log));
    EXPECT_EQ(log.rfind("earlier\r\nError importing table. Cannot create table due to error: ", 0),
              0u)
        << log;
}

// A table made whose durability the medium does not confirm (its commit's
// emptied journal and zeroed head fail their syncs) is there: the import
// copies its rows. Inside a transaction the transaction's commit speaks for
// both; outside one the import says at its end that the durability is not
// confirmed.
TEST_F(TTableRecreateTest, AnImportWhoseTableIsMadeUnconfirmedCopiesItsRows) {
    // One open source serves both runs.
    TTable& source = Paradox();
    for (const bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        // Each run uses its own file, so the second run does not find the first run's table.
        const std::string name = inTransaction ? "FAULTY1" : "FAULTY2";
        const std::string file = folder.File(name + ".adb");
        // An ordinary component creates the file first; its returned pointer is discarded at once,
        // before the faulty file system is put on the file.
        LocalDatabase("PLAIN", file);
        TQLMFaultyFileSystem files;
        files.SkipFlushes(); // no power loss is tested
        // The disk data registered here uses the faulty file system; the component opened on the
        // same file does its I/O through it, as Tripped confirms.
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
        auto db = LocalDatabase(name, file);
        // The table's commit: its journal's sync, the file's, the emptied
        // journal's; then the zeroed head's.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
        if (inTransaction)
            db->StartTransaction();
        TQLMTable& table = Table(name, "NAVPOINT");
        std::string log;
        bool imported = false;
        // ErrorOf returns "(no error)" when nothing is thrown; imported keeps false if ImportTable
        // throws.
        const std::string error = ErrorOf([&] { imported = table.ImportTable(source, log); });
        ASSERT_TRUE(files.Tripped());
        // Healing lets the reopen, the commit and the row count below run normally.
        files.Heal();
        // In both cases the log stays empty; any report comes as an exception.
        EXPECT_EQ(log, "");
        if (inTransaction) {
            EXPECT_EQ(error, "(no error)");
            EXPECT_TRUE(imported);
            // The commit also covers the import's table.
            db->Commit(true);
        } else {
            // Outside a transaction the import throws at its end, yet the rows below are there.
            EXPECT_NE(error.find("durability is not confirmed"), std::string::npos) << error;
        }
        table.Open();
        EXPECT_EQ(table.RecordCount(), 3);
        table.Close();
        // db is declared after files, so it is destroyed before the file system it uses.
        db->Close();
    }
}

TEST_F(TTableRecreateTest, RestructureKeepsRowsAndKeysPointingAtTheTable) {
    TQLMTable& customers = Customers();
    TQLMTable& orders = Table("DISK", "ORDERS");
    orders.FieldDefs().Add("NO", ftInteger);
    orders.FieldDefs().Add("CUST", ftInteger);
    // ORDERS refers to CUSTOMERS through CUST, so the restructure has to keep a key that points at
    // the rebuilt table.
    TQLMForeignKeyDef& key = *orders.ForeignKeyDefs().Add();
    key.Name = "FK_CUST";
    key.ReferencedTableName = "CUSTOMERS";
    key.Columns = "CUST";
    orders.CreateTable();
    orders.Open();
    // Order 10 refers to customer 2, which exists before the restructure.
    orders.AppendRecord({10, 2});
    orders.Close();

    // Drop CITY, add RATING, index NAME.
    customers.Open();
    customers.Close();
    // The restructure definitions are edited here and take effect only when RestructureTable runs.
    TQLMAdvFieldDefs& fields = customers.RestructureFieldDefs();
    fields.Delete("CITY");
    TQLMAdvFieldDef& rating = *fields.Add();
    rating.Name = "RATING";
    rating.AdvancedType = aftSmallInt;
    rating.DefaultValue.SetAsInteger(3);
    customers.RestructureIndexDefs().Add("BYNAME", "NAME", ixDescending);
    std::string log;
    ASSERT_TRUE(customers.RestructureTable(log)) << log;
    // Only the two real tables remain, with no working copy.
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"CUSTOMERS", "ORDERS"}));

    customers.SetIndexName("BYNAME");
    customers.Open();
    EXPECT_EQ(customers.FindField("CITY"), nullptr);
    // BYNAME is descending, so the names read in reverse: Cid, Bob, Ann.
    EXPECT_EQ(Column(customers, "NAME"), (std::vector<std::string>{"Cid", "Bob", "Ann"}));
    EXPECT_EQ(customers.FieldByName("RATING").AsInteger(), 3) << "copied rows take the default";
    customers.Close();

    orders.Open();
    ASSERT_EQ(orders.ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(orders.ForeignKeyDefs().GetItem(0)->Name, "FK_CUST");
    EXPECT_EQ(orders.ForeignKeyDefs().GetItem(0)->ReferencedTableName, "CUSTOMERS");
    orders.Append();
    orders.FieldByName("NO").SetAsInteger(11);
    orders.FieldByName("CUST").SetAsInteger(9);
    // Customer 9 does not exist, so the post must fail.
    EXPECT_NE(ErrorOf([&] { orders.Post(); }), "(no error)") << "the key still holds";
    orders.Cancel();
    // Customer 3 exists, so this append succeeds, giving orders 10 and 12.
    orders.AppendRecord({12, 3});
    EXPECT_EQ(orders.RecordCount(), 2);
}

TEST_F(TTableRecreateTest, ARestructureWhoseCopyFailsLeavesTheTableAsItWas) {
    TQLMTable& customers = Customers();
    customers.Open();
    customers.Close();
    // CITY becomes required, but customer 3 has none.
    customers.RestructureFieldDefs().Find("CITY")->Required = true;
    std::string log;
    EXPECT_FALSE(customers.RestructureTable(log));
    // Record numbers count from 1, so customer 3 is record #3.
    EXPECT_NE(log.find("Error - restructure table 'CUSTOMERS' failed. Cannot copy data due to "
                       "error: \r\nError copying table. Record #3 was not imported"),
              std::string::npos)
        << log;
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"CUSTOMERS"})) << "no working table left";
    customers.Open();
    EXPECT_EQ(customers.RecordCount(), 3);
    // Items(2) is CITY; it is still not required, so the old definitions were kept.
    EXPECT_FALSE(customers.FieldDefs().Items(2).Required);
}

TEST_F(TTableRecreateTest, RepairsATableInPlaceOrIntoAnotherDatabase) {
    TQLMTable& customers = Customers();
    std::string log;
    ASSERT_TRUE(customers.RepairTable(log, false, nullptr)) << log;
    // Repair is run with both values of the flag, and the log must stay empty after both.
    ASSERT_TRUE(customers.RepairTable(log, true, nullptr)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"CUSTOMERS"}));
    customers.Open();
    EXPECT_EQ(Column(customers, "NAME"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(customers.IndexDefs().Count(), 1);
    customers.Close();

    TQLMTestFolder otherFolder;
    std::unique_ptr<TQLMDatabase> other = LocalDatabase("OTHER", otherFolder.File("other.adb"));
    TQLMForeignKeyDefs keys;
    // An empty foreign key list is passed, and the copy goes into the OTHER database.
    ASSERT_TRUE(customers.RecreateTable(true, log, &keys, other.get())) << log;
    TQLMTable& copy = Table("OTHER", "CUSTOMERS");
    copy.Open();
    EXPECT_EQ(Column(copy, "ID"), (std::vector<std::string>{"1", "2", "3"}));
    copy.Close();
    EXPECT_TRUE(customers.Exists()) << "the source stays";
}

TEST_F(TTableRecreateTest, DefinitionOperationsNeedAClosedTable) {
    TQLMTable& customers = Customers();
    customers.Open();
    std::string log;
    // Each operation is given an open table, and each must fail with the same error naming this
    // component.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { customers.RestructureTable(log); },
             [&] { customers.ImportTable(paradox, log); },
             [&] { customers.DeleteTable(); },
         })
        EXPECT_EQ(ErrorOf(operation),
                  customers.Name() + ": Cannot perform this operation on an open dataset");
}

} // namespace

namespace {

// The restructure also works in MEMORY and leaves only the table itself there.
TEST_F(TTableTest, RestructuresAnInMemoryTable) {
    TQLMTable& table = Table("MEMORY", "NOTES");
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("TEXT", ftString, 5);
    table.CreateTable();
    table.Open();
    table.AppendRecord({1, "abc"});
    table.AppendRecord({2, "defgh"});
    table.Close();
    // Shrinking TEXT from 5 to 3 cuts "defgh" to "def" and leaves "abc" as it is.
    table.RestructureFieldDefs().Find("TEXT")->Size = 3;
    table.RestructureIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    std::string log;
    ASSERT_TRUE(table.RestructureTable(log)) << log;
    table.Open();
    EXPECT_EQ(table.IndexDefs().Count(), 1);
    EXPECT_EQ(Column(table, "TEXT"), (std::vector<std::string>{"abc", "def"}));
    std::vector<std::string> names;
    memory->GetTableNames(names);
    // Only NOTES remains in MEMORY, with no working copy.
    EXPECT_EQ(names, (std::vector<std::string>{"NOTES"}));
}

} // namespace

namespace {

// The foreign key refers to its own table, so the rebuild must point it at the rebuilt STAFF.
TEST_F(TTableTest, RestructureKeepsAKeyOfTheTableOnItself) {
    TQLMTable& staff = Table("DISK", "STAFF");
    staff.FieldDefs().Add("ID", ftInteger, 0, true);
    staff.FieldDefs().Add("BOSS", ftInteger);
    staff.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    TQLMForeignKeyDef& key = *staff.ForeignKeyDefs().Add();
    key.Name = "FK_BOSS";
    key.ReferencedTableName = "STAFF";
    key.Columns = "BOSS";
    staff.CreateTable();
    staff.Open();
    // Staff 1 has a null BOSS, which the key allows; staff 2 refers to 1, so row 1 has to exist
    // first.
    staff.AppendRecord({1, TVariant()});
    staff.AppendRecord({2, 1});
    staff.Close();

    // The only change is an added NAME column, which is enough to force a rebuild.
    TQLMAdvFieldDef& name = *staff.RestructureFieldDefs().Add();
    name.Name = "NAME";
    name.AdvancedType = aftString;
    name.Size = 10;
    std::string log;
    ASSERT_TRUE(staff.RestructureTable(log)) << log;
    staff.Open();
    EXPECT_EQ(staff.RecordCount(), 2);
    ASSERT_EQ(staff.ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(staff.ForeignKeyDefs().GetItem(0)->ReferencedTableName, "STAFF");
    staff.Append();
    staff.FieldByName("ID").SetAsInteger(3);
    staff.FieldByName("BOSS").SetAsInteger(9);
    EXPECT_NE(ErrorOf([&] { staff.Post(); }), "(no error)") << "no boss 9";
}

} // namespace
