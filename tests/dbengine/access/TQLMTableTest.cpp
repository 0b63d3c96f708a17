/*
 * Exercises the table component's everyday work: creating, browsing, editing, searching keys,
 * ranges, index changes, renames and replacement. A parameterized fixture runs most tests once on
 * DISK and once on MEMORY. TTableKindTest defines PEOPLE with a primary index and a two-field
 * index. FilledPeople creates the table, leaves it open and appends five rows out of ID order, so
 * every order seen in a result comes from an index. The remaining tests use the plain TTableTest
 * for naming, a second session and temporary tables, and compare errors both as text and as engine
 * codes.
 */
#include "tests/dbengine/access/TQLMTableTestSupport.h"

using namespace tabletest;

namespace {

// A disk database file and the in-memory database behave alike here.
class TTableKindTest : public TTableTest, public ::testing::WithParamInterface<std::string> {
protected:
    // PEOPLE: ID integer required, NAME string(20), CITY string(10); primary
    // index PK on ID, index BYCITY on CITY;NAME.
    TQLMTable& People() {
        // This only defines the table; FilledPeople creates it.
        TQLMTable& table = Table(GetParam(), "PEOPLE");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("NAME", ftString, 20);
        table.FieldDefs().Add("CITY", ftString, 10);
        // PK is marked primary without ixUnique, yet a duplicate ID is still refused in the key
        // test.
        table.IndexDefs().Add("PK", "ID", ixPrimary);
        // Fields of a multi-field index are separated by semicolons.
        table.IndexDefs().Add("BYCITY", "CITY;NAME", 0);
        return table;
    }

    TQLMTable& FilledPeople() {
        TQLMTable& table = People();
        table.CreateTable();
        table.Open();
        // In BYCITY order (city, then name) the rows read Anna 1, Bert 2, Carl 3, Dora 4, Emil 5,
        // which matches ID order.
        const std::vector<std::vector<TVariant>> rows = {
            {4, "Dora", "Oslo"}, {1, "Anna", "Bern"}, {3, "Carl", "Oslo"},
            {2, "Bert", "Bern"}, {5, "Emil", "Rome"},
        };
        for (const auto& row : rows)
            table.AppendRecord(row);
        // The table is returned open, on its last appended row.
        return table;
    }
};

// GetParam gives each TEST_P its database name, "DISK" or "MEMORY".
INSTANTIATE_TEST_SUITE_P(Databases, TTableKindTest, ::testing::Values("DISK", "MEMORY"));

TEST_P(TTableKindTest, CreatesBrowsesEditsEmptiesAndDeletesATable) {
    TQLMTable& table = FilledPeople();
    EXPECT_TRUE(table.Exists());
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(table.IndexDefs().Count(), 2);
    ASSERT_TRUE(table.Locate("ID", {3}));
    table.Edit();
    table.FieldByName("CITY").SetAsString("Lima");
    table.Post();
    table.Close();

    // Another component sees the table as it was left, in primary order.
    TQLMTable& other = Table(GetParam(), "PEOPLE");
    other.Open();
    // Appended as 4, 1, 3, 2, 5, the rows come back in ID order.
    EXPECT_EQ(Column(other, "ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    // ID 3 now shows Lima, so the edit posted before the close.
    EXPECT_EQ(Column(other, "CITY"),
              (std::vector<std::string>{"Bern", "Bern", "Lima", "Oslo", "Rome"}));
    EXPECT_TRUE(other.FieldDefs().Items(0).Required);
    // Emptying a table is refused while it is open.
    EXPECT_NE(ErrorOf([&] { other.EmptyTable(); }).find("open dataset"), std::string::npos);
    other.Close();

    other.EmptyTable();
    other.Open();
    EXPECT_EQ(other.RecordCount(), 0);
    other.Close();
    other.DeleteTable();
    EXPECT_FALSE(other.Exists());
    // Only on DISK is opening a deleted table required to fail.
    if (GetParam() == "DISK") {
        EXPECT_NE(ErrorOf([&] { other.Open(); }), "(no error)");
    }
}

// The row shown after a delete is the one that followed it in the index
// order, not in storage order; after the last row, the one before it.
TEST_P(TTableKindTest, ADeleteShowsTheFollowingRowOfTheIndexOrder) {
    TQLMTable& table = FilledPeople();
    table.SetIndexName("BYCITY");
    ASSERT_TRUE(table.Locate("ID", {3}));
    // In BYCITY order Carl 3 is followed by Dora 4, so Dora is shown after the delete.
    table.Delete();
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Dora");
    ASSERT_TRUE(table.Locate("ID", {5}));
    // Emil 5 is last, so the row before it, Dora, is shown.
    table.Delete();
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Dora");
    EXPECT_EQ(Column(table, "ID"), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_P(TTableKindTest, KeysAndRequiredFieldsAreEnforced) {
    TQLMTable& table = FilledPeople();
    table.Append();
    // ID 2 is already taken.
    table.FieldByName("ID").SetAsInteger(2);
    EXPECT_NE(ErrorOf([&] { table.Post(); }), "(no error)") << "duplicate primary key";
    table.Cancel();
    table.Append();
    // ID is left null, which a required field refuses.
    table.FieldByName("NAME").SetAsString("Nobody");
    EXPECT_NE(ErrorOf([&] { table.Post(); }), "(no error)") << "ID is required";
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 5);
}

TEST_P(TTableKindTest, SearchesKeysOnTheCurrentIndex) {
    TQLMTable& table = FilledPeople();
    const std::vector<std::string> ascending{"ASC", "ASC"}, withCase{"CASE", "CASE"};
    // Each field gets its own direction and case entry; field order counts, so NAME then CITY
    // finds no index.
    EXPECT_EQ(table.FindIndexForFields({"CITY", "NAME"}, &ascending, &withCase), "BYCITY");
    EXPECT_EQ(table.FindIndexForFields({"NAME", "CITY"}, &ascending, &withCase), "");
    table.SetIndexName("BYCITY");
    // Index fields count from 0; BYCITY has two, so 2 is out of range.
    EXPECT_EQ(table.GetIndexField(1).FieldName(), "NAME");
    EXPECT_EQ(ErrorOf([&] { table.GetIndexField(2); }), "T1: Field index out of range");

    // Both fields given.
    table.SetKey();
    table.FieldByName("CITY").SetAsString("Oslo");
    table.FieldByName("NAME").SetAsString("Dora");
    ASSERT_TRUE(table.GotoKey());
    // Oslo and Dora give ID 4.
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 4);

    // Key field count 0: every index field takes part, NAME as null.
    table.SetKey();
    table.FieldByName("CITY").SetAsString("Rome");
    EXPECT_FALSE(table.GotoKey());
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 4) << "a failed search does not move";

    // One key field: the first row of that city.
    table.SetKey();
    // The count is set after SetKey, while the key buffer is being edited.
    table.SetKeyFieldCount(1);
    table.FieldByName("CITY").SetAsString("Oslo");
    ASSERT_TRUE(table.GotoKey());
    // Carl is the first Oslo row by name.
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Carl");
    table.Next();
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Dora") << "navigation goes on from the key";

    // GotoKey ended key editing, so setting the count now is refused.
    EXPECT_EQ(ErrorOf([&] { table.SetKeyFieldCount(1); }),
              "T1: Dataset not in edit or insert mode");

    table.SetKey();
    table.FieldByName("CITY").SetAsString("Oslo");
    EXPECT_FALSE(table.GotoKey()) << "a new key starts with a count of 0 again";

    table.SetKey();
    // ID is not part of BYCITY, so setting it in the key buffer fails with the code and message
    // shown.
    EXPECT_EQ(CodeOf([&] { table.FieldByName("ID").SetAsInteger(1); }), 20019);
    EXPECT_EQ(ErrorOf([&] { table.FieldByName("ID").SetAsInteger(1); }),
              "Field ID is not in the current index - Native error: 20019");
    // Cancel leaves key editing, so NAME below is set outside edit and insert.
    table.Cancel();
    // Outside edit and insert a field takes no value, with the engine's code.
    EXPECT_EQ(CodeOf([&] { table.FieldByName("NAME").SetAsString("Zed"); }), 10007);
    EXPECT_EQ(ErrorOf([&] { table.FieldByName("NAME").SetAsString("Zed"); }),
              "Dataset not in edit or insert mode - Native error: 10007");

    // FindKey takes one value per index field.
    ASSERT_TRUE(table.FindKey({"Bern", "Bert"}));
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 2);
    // Paris falls between Oslo and Rome, so the nearest row is the first Rome row, Emil.
    table.FindNearest({"Paris"});
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Emil");

    table.SetIndexName("PK");
    // After switching to PK, FindKey takes an ID.
    ASSERT_TRUE(table.FindKey({5}));
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Emil");
}

TEST_P(TTableKindTest, RangesLimitTheRows) {
    TQLMTable& table = FilledPeople();
    table.SetIndexName("BYCITY");
    // One value on a two-field index limits by city alone, with both ends included: Bern through
    // Oslo gives four rows.
    table.SetRange({"Bern"}, {"Oslo"});
    EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"Anna", "Bert", "Carl", "Dora"}));
    // Starting at Oslo and Dora skips Carl, and the end Rome takes in Emil.
    table.SetRange({"Oslo", "Dora"}, {"Rome"});
    EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"Dora", "Emil"}));
    table.CancelRange();
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(Column(table, "ID").size(), 5u);

    table.SetIndexName("PK");
    // A range can also be given field by field between SetRangeStart, SetRangeEnd and ApplyRange;
    // 2 to 3 includes both ends.
    table.SetRangeStart();
    table.FieldByName("ID").SetAsInteger(2);
    table.SetRangeEnd();
    table.FieldByName("ID").SetAsInteger(3);
    table.ApplyRange();
    EXPECT_EQ(Column(table, "ID"), (std::vector<std::string>{"2", "3"}));
}

TEST_P(TTableKindTest, AddsAndDeletesIndexesOpenOrClosed) {
    TQLMTable& table = FilledPeople();
    table.Close();
    table.SetExclusive(true); // a disk table takes new indexes only so
    table.Open();
    // The index is added to the open table.
    table.AddIndex("BYNAME", "NAME", ixDescending);
    EXPECT_EQ(table.IndexDefs().Count(), 3);
    table.SetIndexName("BYNAME");
    // Descending by name: Emil, Dora, Carl, Bert, Anna, which is IDs 5 to 1.
    EXPECT_EQ(Column(table, "ID"), (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    // Index names are compared without regard to case, so "byname" clashes with BYNAME.
    EXPECT_NE(ErrorOf([&] { table.AddIndex("byname", "CITY", 0); }).find("already exists"),
              std::string::npos);
    table.Close();

    // The current index is cleared before its index is deleted from the closed table.
    table.SetIndexName("");
    table.DeleteIndex("BYNAME");
    // The comma-separated list is stored with semicolons, and ixCaseInsensitive marks every listed
    // field as case-insensitive.
    table.AddIndex("UNAME", "Name,City", ixUnique | ixCaseInsensitive);
    // The definitions are read back from the stored table.
    table.UpdateIndexDefs();
    ASSERT_EQ(table.IndexDefs().Count(), 3);
    const TIndexDef* unique = table.IndexDefs().Find("UNAME");
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(unique->Fields, "Name;City");
    EXPECT_EQ(unique->CaseInsFields, "Name;City");
    EXPECT_EQ(table.IndexDefs().Find("BYNAME"), nullptr);

    table.Open();
    table.Append();
    table.FieldByName("ID").SetAsInteger(9);
    table.FieldByName("NAME").SetAsString("ANNA");
    table.FieldByName("CITY").SetAsString("BERN");
    // ANNA in BERN matches Anna in Bern when case is ignored.
    EXPECT_NE(ErrorOf([&] { table.Post(); }), "(no error)") << "unique without regard to case";
    table.Cancel();

    // An empty name, an empty field list and an unknown field each give their own engine code.
    EXPECT_EQ(CodeOf([&] { table.AddIndex("", "NAME", 0); }), 20046);
    EXPECT_EQ(CodeOf([&] { table.AddIndex("X", "", 0); }), 20047);
    EXPECT_EQ(CodeOf([&] { table.AddIndex("X", "NOSUCH", 0); }), 20050);
}

TEST_P(TTableKindTest, RenamesTablesAndColumns) {
    TQLMTable& table = FilledPeople();
    table.Close();
    // The rename is done on the closed table, and the old name no longer exists afterwards.
    table.RenameTable("FOLKS");
    table.DeleteIndex("BYCITY"); // an indexed column keeps its name
    EXPECT_EQ(table.TableName(), "FOLKS");
    EXPECT_FALSE(Table(GetParam(), "PEOPLE").Exists());
    table.RenameField("CITY", "TOWN");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_EQ(table.FindField("CITY"), nullptr);
    ASSERT_TRUE(table.Locate("ID", {5}));
    // Renaming the column keeps its values.
    EXPECT_EQ(table.FieldByName("TOWN").AsString(), "Rome");
}

TEST_P(TTableKindTest, CreateReplacesAnExistingTable) {
    TQLMTable& table = FilledPeople();
    table.Close();
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.FieldDefs().Add("CODE", ftString, 5);
    // Creating the table over the existing one replaces its definitions and drops all its rows.
    table.CreateTable();
    table.Open();
    EXPECT_EQ(table.FieldCount(), 1);
    EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(TTableTest, ChecksItsNameAndState) {
    TQLMTable& table = Table("DISK", "");
    // With no table name, both create and open are refused.
    EXPECT_EQ(ErrorOf([&] { table.CreateTable(); }), "T1: Missing TableName property");
    EXPECT_EQ(ErrorOf([&] { table.Open(); }), "T1: Missing TableName property");
    table.SetTableName("NONE");
    EXPECT_FALSE(table.Exists());
    EXPECT_NE(ErrorOf([&] { table.Open(); }), "(no error)");
    EXPECT_FALSE(table.Active());
    // The index search on a table that does not exist fails with an engine code.
    EXPECT_EQ(CodeOf([&] { table.FindIndexForFields({"A"}, nullptr, nullptr); }), 11382);
}

TEST_F(TTableTest, ReadsTheIndexesOfATableOpenElsewhere) {
    TQLMTable& open = Table("DISK", "CODES");
    open.FieldDefs().Add("CODE", ftString, 4);
    open.IndexDefs().Add("BYCODE", "CODE", ixUnique);
    open.CreateTable();
    open.Open();

    // A second session of the same file.
    std::unique_ptr<TQLMDatabase> second = LocalDatabase("SECOND", folder.File("tables.adb"));
    TQLMTable& closed = Table("SECOND", "CODES");
    // The index definitions can be read while the table is open in the first session.
    closed.UpdateIndexDefs();
    ASSERT_EQ(closed.IndexDefs().Count(), 1);
    EXPECT_EQ(closed.IndexDefs()[0].Name, "BYCODE");
    EXPECT_NE(ErrorOf([&] { closed.AddIndex("X", "CODE", 0); }), "(no error)")
        << "changing the indexes needs the table to itself";
    closed.Close();
}

TEST_F(TTableTest, TemporaryTablesLiveInTemp) {
    TQLMTable& table = Table("DISK", "WORK");
    table.SetTemporary(true);
    // Making the table temporary moves it to the TEMP database.
    EXPECT_EQ(table.DatabaseName(), "TEMP");
    table.FieldDefs().Add("V", ftInteger, 0, true);
    table.IndexDefs().Add("IV", "V", ixUnique);
    table.CreateTable();
    table.Open();
    table.AppendRecord({2});
    table.AppendRecord({1});
    table.SetIndexName("IV");
    // The rows were appended as 2 then 1, so IV order sorts them.
    EXPECT_EQ(Column(table, "V"), (std::vector<std::string>{"1", "2"}));
    table.Append();
    EXPECT_NO_THROW(table.Post()) << "no constraints on a temporary table";
}

} // namespace
