/*
 * Tests that the database checker brings tables on a sandbox drive into line with a schema written
 * under D:\Kestrix. Each test writes a schema with TSchemaTables and sometimes builds ITEMS.DB by
 * hand with fields, rows or indexes that differ from it. It then runs CheckGroup and judges the
 * result three ways: by the prefixes of lines in the checker's log, by the names the OnTableMade
 * callback collects, and by reopening the table. The fixture's checker, log and made list carry
 * across calls within a test, so a test can clear the log and check again to show a second pass
 * changes nothing.
 */
#include "core/EUserMessage.h"
#include "core/TCheckDatabase.h"
#include "core/TSchemaTables.h"
#include "platform/data/TField.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "tests/core/CoreFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Root that the schema is written to and that the checker's default alias points at; it lives on
// the sandbox's D: drive.
const char* kRoot = "D:\\Kestrix";

// Group "Test": one keyed table with a secondary index in \Data\.
const char* kSchema = R"(
group Test
table 1 \Data\ ITEMS.DB
field ID I required
field Name A 20
field Height N
index - ID primary,unique
index ByName Name -
)";

class CheckDatabaseTest : public CoreTest {
protected:
    // The folder is made before SetDefaultAlias because that call throws ECheckDatabase for a
    // folder that does not exist, as GroupFailuresRaiseTheOperatorMessage shows.
    CheckDatabaseTest() {
        sandbox.MakeFolder("D/Kestrix");
        checker.SchemaFolder = kRoot;
        checker.SetDefaultAlias(kRoot);
        checker.LogList = &log;
        // Collects the file name of each table the checker creates, so tests can tell a newly made
        // table from one that was only checked or rebuilt.
        checker.OnTableMade = [this](TObject*, const TDatabaseGroupItem& item) {
            made.push_back(item.TableName);
        };
    }

    // Parses schema text and writes it under kRoot, which is where the checker reads it through
    // SchemaFolder.
    void Schema(const std::string& text) { TSchemaTables::Parse(text).Write(kRoot); }

    // Makes D:\Kestrix\Data\ITEMS.DB with the given fields and rows.
    void MakeItems(const std::string& fields, const std::vector<std::vector<TVariant>>& rows,
                   bool keyed = true) {
        // The folder must exist before CreateTable can place ITEMS.DB in it.
        ForceDirectories("D:\\Kestrix\\Data");
        TTable t(nullptr);
        t.SetDatabaseName("D:\\Kestrix\\Data");
        t.SetTableName("ITEMS.DB");
        for (const auto& [name, type, size] : Parse(fields))
            t.FieldDefs().Add(name, type, size);
        // Only a primary index on ID is made, never ByName, so a table built here always lacks one
        // index that kSchema declares.
        if (keyed)
            t.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        t.CreateTable();
        t.Open();
        for (const auto& row : rows)
            t.AppendRecord(row);
    }

    static std::vector<std::tuple<std::string, TFieldType, int>> Parse(const std::string& fields) {
        std::vector<std::tuple<std::string, TFieldType, int>> out;
        size_t start = 0;
        while (start < fields.size()) {
            size_t end = fields.find(',', start);
            if (end == std::string::npos)
                end = fields.size();
            std::string entry = fields.substr(start, end - start);
            // Moving past the comma means a trailing comma ends the loop without adding an empty
            // entry.
            start = end + 1;
            const size_t colon = entry.find(':');
            const std::string name = entry.substr(0, colon);
            const std::string type = entry.substr(colon + 1);
            if (type == "I")
                out.emplace_back(name, ftInteger, 0);
            else if (type == "N")
                out.emplace_back(name, ftFloat, 0);
            else
                out.emplace_back(name, ftString, std::stoi(type.substr(1)));
        }
        return out;
    }

    // Matches a log line by prefix, because rfind from position 0 can only find start at the very
    // beginning of the line.
    bool Logged(const std::string& start) const {
        for (int i = 0; i < log.Count(); ++i)
            if (log[i].rfind(start, 0) == 0)
                return true;
        return false;
    }

    // Sorted names of the files matching a mask. Tests count them to see that a check leaves no
    // extra files behind, such as a leftover backup.
    std::vector<std::string> Files(const std::string& mask) const {
        std::vector<std::string> names;
        for (const TSearchRec& rec : TFileSearch::List(mask, 0))
            names.push_back(rec.Name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Holds the table in items so it stays open while the test reads it. Tests reset items before
    // they run the checker again.
    TTable& OpenItems() {
        items = std::make_unique<TTable>(nullptr);
        items->SetDatabaseName("D:\\Kestrix\\Data");
        items->SetTableName("ITEMS.DB");
        items->Open();
        return *items;
    }

    // Receives the checker's messages through LogList, one line per entry.
    TStrings log;
    TCheckDatabase checker{nullptr};
    std::vector<std::string> made;
    std::unique_ptr<TTable> items;
};

TEST_F(CheckDatabaseTest, AMissingTableIsMadeWithItsFieldsAndIndexes) {
    Schema(kSchema);
    checker.CheckGroup("Test");
    // The first log line is a row of carets followed by the group name, and the second line
    // announces the checkup.
    EXPECT_EQ(log[0], "^^^^^^^^^^^^^^^^^^^^^^^^Test");
    EXPECT_EQ(log[1], "Starting Tables Checkup for group: Test");
    EXPECT_TRUE(Logged("Making table: D:\\Kestrix\\Data\\ITEMS.DB"));
    EXPECT_TRUE(Logged("Adding new Indices for Table: D:\\Kestrix\\Data\\ITEMS.DB"));
    EXPECT_EQ(made, std::vector<std::string>{"ITEMS.DB"});

    TTable& t = OpenItems();
    // Three fields, as kSchema declares. Fields(1) is the second field, Name, whose A 20
    // declaration gives a size of 20.
    ASSERT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(t.Fields(1).FieldName(), "Name");
    EXPECT_EQ(t.Fields(1).Size(), 20);
    EXPECT_NE(t.IndexDefs().FindPrimary(), nullptr);
    EXPECT_NE(t.IndexDefs().Find("ByName"), nullptr);
    items.reset();

    // A second check finds it right and changes nothing.
    log.Clear();
    // A second pass over a matching table logs only "Checking table:" and makes nothing, so the
    // check is idempotent.
    checker.CheckGroup("Test");
    EXPECT_TRUE(Logged("Checking table: ITEMS.DB in D:\\Kestrix\\Data\\"));
    EXPECT_FALSE(Logged("Making table:"));
    EXPECT_FALSE(Logged("Adding new Indices"));
}

// The table has its rows but lacks ByName and carries ByHeight, which the schema does not declare.
// The checker should fix the indexes alone, without rebuilding the table.
TEST_F(CheckDatabaseTest, WrongIndexesAreRebuiltWithoutTouchingTheRows) {
    Schema(kSchema);
    MakeItems("ID:I,Name:A20,Height:N", {{1, "one", 1.5}, {2, "two", 2.5}});
    {
        TTable t(nullptr);
        t.SetDatabaseName("D:\\Kestrix\\Data");
        t.SetTableName("ITEMS.DB");
        // The extra index is added on an exclusive open. The block then ends, which closes t
        // before the check runs.
        t.SetExclusive(true);
        t.Open();
        t.AddIndex("ByHeight", "Height", 0); // an index the schema does not know
    }
    // The file count is compared afterwards: dropping ByHeight and adding ByName should leave the
    // same number of ITEMS files.
    const size_t before = Files("D:\\Kestrix\\Data\\ITEMS.*").size();
    checker.CheckGroup("Test");
    EXPECT_TRUE(Logged("Index verification failed because index: ByName is missing"));
    EXPECT_FALSE(Logged("Rebuilding table:"));
    EXPECT_FALSE(Logged("Check Failed after Table Correction."));

    TTable& t = OpenItems();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_NE(t.IndexDefs().Find("ByName"), nullptr);
    EXPECT_EQ(t.IndexDefs().Find("ByHeight"), nullptr);
    EXPECT_EQ(Files("D:\\Kestrix\\Data\\ITEMS.*").size(), before);
}

// The schema widens Name from 10 to 30 and renames Height to Alti with "was Height". The size
// mismatch forces a rebuild through an ITEMS_back copy, and the old Height values should land in
// Alti.
TEST_F(CheckDatabaseTest, AFieldOfAnotherSizeRebuildsTheTableAndKeepsItsRows) {
    Schema(R"(
group Test
table 1 \Data\ ITEMS.DB
field ID I required
field Name A 30
field Alti N was Height
index - ID primary,unique
)");
    // Rows are appended with ID 2 first. Reading back in primary-key order therefore starts at ID
    // 1, whose Height is null.
    MakeItems("ID:I,Name:A10,Height:N", {{2, "two", 2.5}, {1, "one", TVariant()}});
    checker.CheckGroup("Test");
    EXPECT_TRUE(Logged("Field verification failed for field: Name. Field Size mismatch: 10 30"));
    EXPECT_TRUE(Logged("Rebuilding table: D:\\Kestrix\\Data\\ITEMS.DB"));
    EXPECT_TRUE(Logged("copying back old records from: ITEMS_back.db"));
    EXPECT_FALSE(Logged("Failed"));
    EXPECT_FALSE(Logged("Check Failed after Table Correction."));
    // After the records are copied back, the backup files are removed.
    EXPECT_TRUE(Files("D:\\Kestrix\\Data\\ITEMS_back.*").empty());

    TTable& t = OpenItems();
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName("Name").Size(), 30);
    t.First();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1);
    EXPECT_TRUE(t.FieldByName("Alti").IsNull());
    t.Next();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "two");
    EXPECT_DOUBLE_EQ(t.FieldByName("Alti").AsFloat(), 2.5); // carried over from Height
}

// ITEMS.DB holds plain text. Field verification fails with an exception, the file is kept as
// ITEMS_back.DB, copying records back fails, and a fresh three-field table takes its place.
TEST_F(CheckDatabaseTest, ATableThatCannotBeReadIsReplacedButItsFilesAreKept) {
    Schema(kSchema);
    sandbox.MakeFile("D/Kestrix/Data/ITEMS.DB", "this is not a table");
    checker.CheckGroup("Test");
    EXPECT_TRUE(Logged("Field verification failed on Exception:"));
    EXPECT_TRUE(Logged("Failed to copy back old records from: ITEMS_back.db"));
    EXPECT_EQ(sandbox.ReadFile("D/Kestrix/Data/ITEMS_back.DB"), "this is not a table");
    EXPECT_EQ(OpenItems().FieldCount(), 3);
    items.reset();

    // A later rebuild never overwrites that backup.
    Schema(R"(
group Test
table 1 \Data\ ITEMS.DB
field ID I required
field Name A 25
)");
    checker.CheckGroup("Test");
    EXPECT_EQ(sandbox.ReadFile("D/Kestrix/Data/ITEMS_back.DB"), "this is not a table");
    EXPECT_EQ(OpenItems().FieldByName("Name").Size(), 25);
}

// The existing table already matches kSchema except for ByName. RebuildFlag makes the checker
// delete and re-add every index anyway, and the single row survives.
TEST_F(CheckDatabaseTest, TheRebuildFlagRemakesTheIndexesAtEveryCheck) {
    Schema(kSchema);
    MakeItems("ID:I,Name:A20,Height:N", {{1, "one", 1.0}});
    checker.RebuildFlag = true;
    checker.CheckGroup("Test");
    EXPECT_TRUE(Logged("Deleting indexes for table: D:\\Kestrix\\Data\\ITEMS.DB"));
    EXPECT_TRUE(Logged("Adding new Indices for Table:"));
    TTable& t = OpenItems();
    EXPECT_NE(t.IndexDefs().Find("ByName"), nullptr);
    EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(CheckDatabaseTest, GroupFailuresRaiseTheOperatorMessage) {
    try {
        // With no schema written, CheckGroup logs a line starting "In DBCheck: " and throws
        // EUserMessage carrying the operator text.
        checker.CheckGroup("Test"); // no schema tables at all
        ADD_FAILURE() << "no error";
    } catch (const EUserMessage& e) {
        EXPECT_EQ(e.Message(), "There was a problem installing/upgrading tables on this machine.  "
                               "Please contact your vendor for assistance");
    }
    EXPECT_TRUE(Logged("In DBCheck: "));

    EXPECT_THROW(checker.SetDefaultAlias("D:\\NoSuchFolder"), ECheckDatabase);
    std::string path;
    TSession::Default().AddStandardAlias("cardroot", "D:\\Kestrix");
    // Resolves a session alias to its folder. The alias is registered here and deleted afterwards
    // so it does not leak into later tests.
    checker.ResolveAliasPath("cardroot", path);
    EXPECT_EQ(path, "D:\\Kestrix");
    TSession::Default().DeleteAlias("cardroot");
}

TEST_F(CheckDatabaseTest, TablesAreFoundByNameAndByFolder) {
    Schema(std::string(kSchema) + "table 7 \\RAWTEMP\\ RawData.db\nfield RawID I\n");
    TDatabaseGroupItem item;
    // FindGroupTable needs an exact name and sets TableID to -1 when nothing matches.
    checker.FindGroupTable("Test", "Rawdata.db", item); // the name must match exactly
    EXPECT_EQ(item.TableID, -1);
    checker.FindGroupTable("Test", "RawData.db", item);
    EXPECT_EQ(item.TableID, 7);
    EXPECT_EQ(item.GroupName, "Test");
    EXPECT_EQ(checker.FindTableID("Test", "\\rawtemp\\", "RAWDATA.DB"), 7);
    EXPECT_EQ(checker.FindTableID("Test", "\\Data\\", "RawData.db"), -1);
}

// Builds every table of both groups from the shipped schema, expecting 24 made and no DBCheck or
// StructRepair errors. A second pass must log only headers, "Starting" lines and "Checking table:"
// lines.
TEST_F(CheckDatabaseTest, TheCardSchemaMakesEveryTableAndFindsThemRight) {
    TSchemaTables::Load(std::string(SKYROW_SOURCE_DIR) + "/data/schema.txt").Write(kRoot);
    for (const char* group : {"RawData", "Skyrow Air"})
        checker.CheckGroup(group);
    EXPECT_TRUE(FileExists("D:\\Kestrix\\rawtemp\\RawData.db"));
    EXPECT_TRUE(FileExists("D:\\Kestrix\\JobRaw\\JobRaw.db"));
    EXPECT_EQ(made.size(), 24u);
    EXPECT_FALSE(Logged("In DBCheck"));
    EXPECT_FALSE(Logged("In StructRepair"));

    log.Clear();
    for (const char* group : {"RawData", "Skyrow Air"})
        checker.CheckGroup(group);
    for (int i = 0; i < log.Count(); ++i) {
        EXPECT_TRUE(log[i].rfind("Checking table:", 0) == 0 || log[i].rfind("^^^", 0) == 0 ||
                    log[i].rfind("Starting", 0) == 0)
            << log[i];
    }
}

} // namespace
