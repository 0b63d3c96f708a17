/*
 * Tests the table scan operator and the TOP wrapper over small MEMORY tables built through the
 * TAOTest fixture. Each test fills a table and puts a condition, order, TOP window or INTO target
 * on a Scan. Run then projects, executes and reads the result as "v|v" rows, with "-" for NULL.
 * The checks cover which rows a TOP window keeps, when the result is the base table itself and
 * when it is a temporary copy, empty results, where NULLs fall in a sort, DISTINCT, result field
 * names, error codes and what a copy keeps of the source's field definitions.
 */
#include "dbengine/sql/TQLMAOSQLTopRowCount.h"
#include "tests/dbengine/sql/TQLMAOTestSupport.h"

using namespace aotest;

namespace {

class TQLMAOTableTest : public TAOTest {
protected:
    // T: ID 1..10, NAME "n1".."n10".
    void MakeTen() {
        std::vector<std::vector<TVariant>> rows;
        for (int i = 1; i <= 10; ++i)
            rows.push_back({i, "n" + std::to_string(i)});
        // Rows are (ID, NAME) pairs; the NAME size of 10 fits the longest value, "n10".
        MakeTable("T", {{"ID", ftInteger}, {"NAME", ftString, 10}}, rows);
    }
};

TEST_F(TQLMAOTableTest, TopCountsRowsFromTheFirstRowOn) {
    MakeTen();
    TQLMAOSQLTopRowCount top(Scan("T"));
    // SetTop(3, 5) starts at the third row and keeps five rows: IDs 3, 4, 5, 6 and 7.
    top.SetTop(3, 5);
    EXPECT_EQ(Run(top, Items({"ID"})), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
    EXPECT_EQ(top.TopRowCount(), -1) << "reset after the copy";

    // With ORDER BY the window is taken from the sorted rows.
    TQLMAOSQLTopRowCount sorted(Scan("T"));
    sorted.SetCondition(Condition("ID <> 9"));
    sorted.SetTop(2, 3);
    // With ID 9 filtered out and ID listed in the second argument as a descending column, the
    // sorted rows run 10, 8, 7, 6, ...; three rows from the second one give 8, 7, 6.
    sorted.SetOrderBy("ID", "ID", "", "", true);
    EXPECT_EQ(Run(sorted, Items({"ID"})), (std::vector<std::string>{"8", "7", "6"}));

    TQLMAOSQLTopRowCount firstOnly(Scan("T"));
    // A start of -1 takes the window from the first row, so a count of two gives IDs 1 and 2.
    firstOnly.SetTop(-1, 2);
    EXPECT_EQ(Run(firstOnly, Items({"ID"})), (std::vector<std::string>{"1", "2"}));
}

TEST_F(TQLMAOTableTest, LiveRequestHandsOutTheFilteredBaseTable) {
    MakeTen();
    // The third Scan argument is the live request; with it the condition filters the base table in
    // place instead of copying the rows.
    auto live = Scan("T", "", true);
    live->SetCondition(Condition("ID > 7"));
    EXPECT_EQ(Run(*live, Items({"NAME", "ID"})),
              (std::vector<std::string>{"n8|8", "n9|9", "n10|10"}));
    EXPECT_NE(live->BaseTable(), nullptr);
    EXPECT_EQ(live->ResultTable(), live->BaseTable());

    // The same query without the live request copies.
    auto copied = Scan("T");
    copied->SetCondition(Condition("ID > 7"));
    EXPECT_EQ(Run(*copied, Items({"NAME", "ID"})),
              (std::vector<std::string>{"n8|8", "n9|9", "n10|10"}));
    // Without the live request no base table is kept, and the rows land in a temporary table.
    EXPECT_EQ(copied->BaseTable(), nullptr);
    EXPECT_TRUE(copied->ResultTable()->Temporary());
}

TEST_F(TQLMAOTableTest, ConditionFalseForEveryRowGivesAnEmptyTableWithTheProjectedFields) {
    MakeTen();
    auto op = Scan("T");
    op->SetCondition(Condition("ID > 100"));
    // No row passes ID > 100, yet the result table still exists with the projected columns, and
    // the alias KEY names the ID column.
    EXPECT_TRUE(Run(*op, Items({"NAME", "ID AS KEY"})).empty());
    EXPECT_EQ(FieldNames(*op->ResultTable()), (std::vector<std::string>{"NAME", "KEY"}));
}

TEST_F(TQLMAOTableTest, OrderByDescendingKeepsNullsTogether) {
    MakeIntTable("T", {"ID", "V"}, {{1, 5}, {2, TVariant()}, {3, 9}, {4, TVariant()}, {5, 7}});
    auto op = Scan("T");
    // V is listed as descending, so the values come as 9, 7, 5 with the two NULL rows after them;
    // in an ascending sort NULLs come first, as the next case shows.
    op->SetOrderBy("V", "V", "", "", true);
    std::vector<std::string> rows = Run(*op, Items({"V"}));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{"9", "7", "5"}));
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.end()),
              (std::vector<std::string>{"-", "-"}));

    // A sort column that is not shown.
    auto hidden = Scan("T");
    // V ascending and ID descending: the NULL-V rows give IDs 4 then 2, and V values 5, 7, 9 give
    // IDs 1, 5, 3; V itself is not among the shown items.
    hidden->SetOrderBy("V;ID", "ID", "", "", true);
    EXPECT_EQ(Run(*hidden, Items({"ID"})), (std::vector<std::string>{"4", "2", "1", "5", "3"}));

    // An index that serves the order is used as it is: no copy.
    MakeIntTable("S", {"ID", "V"}, {{1, 5}, {2, 3}, {3, 9}}, {{"BYV", "V"}});
    auto indexed = Scan("S", "", true);
    // With index BYV on V and the live request, the ascending order V 3, 5, 9 comes from the index
    // and gives IDs 2, 1, 3.
    indexed->SetOrderBy("V", "", "", "", true);
    EXPECT_EQ(Run(*indexed, Items({"ID"})), (std::vector<std::string>{"2", "1", "3"}));
    EXPECT_EQ(indexed->ResultTable(), indexed->BaseTable());
}

TEST_F(TQLMAOTableTest, DistinctCountsNullsAsEqual) {
    // Six rows hold three duplicate pairs, one pair being (1, NULL), so DISTINCT leaves four rows.
    const std::vector<std::vector<TVariant>> rows = {{1, TVariant()}, {2, 5}, {1, TVariant()},
                                                     {2, 5},          {2, 6}, {1, 5}};
    // Without an index duplicates are found through the result's index; with
    // one over the columns by comparing neighbours.
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        const std::string name = indexed ? "I" : "N";
        if (indexed)
            MakeIntTable(name, {"A", "B"}, rows, {{"AB", "A;B"}});
        else
            MakeIntTable(name, {"A", "B"}, rows);
        auto op = Scan(name);
        std::vector<std::string> result = Run(*op, Items({"A", "B"}), true);
        // The order of the distinct rows is not checked, so they are sorted first; "-" sorts
        // before "5", which puts "1|-" ahead of "1|5".
        std::sort(result.begin(), result.end());
        EXPECT_EQ(result, (std::vector<std::string>{"1|-", "1|5", "2|5", "2|6"}));
    }
}

TEST_F(TQLMAOTableTest, ComputedColumnsAndRepeatedNamesGetUniqueFieldNames) {
    MakeTen();
    auto op = Scan("T");
    TQLMFields items = {Computed("ID * 2"),        Computed("ID + 1"), Computed("ID * 10", "A"),
                        Computed("ID * 100", "A"), Item("ID"),         Item("ID")};
    op->SetCondition(Condition("ID = 2"));
    // Only the row with ID 2 passes: 2*2, 2+1, 2*10, 2*100 and ID twice give "4|3|20|200|2|2".
    EXPECT_EQ(Run(*op, items), (std::vector<std::string>{"4|3|20|200|2|2"}));
    const std::vector<std::string> names = FieldNames(*op->ResultTable());
    ASSERT_EQ(names.size(), 6u);
    // rfind from position 0 tests for a prefix: each unaliased computed column gets a name that
    // starts with "Expr", and the two names differ.
    EXPECT_EQ(names[0].rfind("Expr", 0), 0u) << names[0];
    EXPECT_EQ(names[1].rfind("Expr", 0), 0u) << names[1];
    EXPECT_NE(names[0], names[1]);
    // The second use of alias A becomes A_1, and the second ID becomes ID_1.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string>{"A", "A_1", "ID", "ID_1"}));
}

TEST_F(TQLMAOTableTest, ColumnErrors) {
    MakeTen();
    auto op = Scan("T");
    // Order-by positions count from 1 over the three items, so 2 names NAME, while 0 and 4 fall
    // outside and raise 11395.
    op->SetProjection(Items({"ID", "NAME", "T.ID"}), 2, false);
    std::string name;
    EXPECT_EQ(CodeOf([&] { op->GetOrderByColumnName(0, name); }), 11395);
    EXPECT_EQ(CodeOf([&] { op->GetOrderByColumnName(4, name); }), 11395);
    op->GetOrderByColumnName(2, name);
    EXPECT_EQ(name, "NAME");

    // With alias X the table is known only as X, so an unknown column, an unknown qualifier Y and
    // the real name T each raise 10305.
    auto other = Scan("T", "X");
    EXPECT_EQ(CodeOf([&] { other->SetProjection(Items({"NOPE"}), 0, false); }), 10305);
    EXPECT_EQ(CodeOf([&] { other->SetProjection(Items({"Y.ID"}), 0, false); }), 10305);
    EXPECT_EQ(CodeOf([&] { other->SetProjection(Items({"T.ID"}), 0, false); }), 10305)
        << "the alias stands for the table";
    // A missing table fails in the Scan constructor, before any projection.
    EXPECT_EQ(CodeOf([&] { Scan("MISSING"); }), 11505);

    TQLMVariant value;
    EXPECT_EQ(CodeOf([&] { other->GetColumnValue(value, 7, true); }), 10307);
    EXPECT_EQ(CodeOf([&] { other->GetColumnValue(value, 0, false); }), 10310) << "hidden";
}

} // namespace

namespace {

TEST_F(TQLMAOTableTest, IntoATableOfTheDatabaseWithBlobValues) {
    MakeTable("NOTES", {{"ID", ftInteger}, {"TEXT", ftMemo}},
              {{1, std::string(3000, 'x')}, {2, TVariant()}, {3, "short"}});
    auto op = Scan("NOTES");
    // The result rows are also written into table KEPT of the MEMORY database, and the operator's
    // own result still reads as usual.
    op->SetInto(true, "KEPT", "MEMORY");
    op->SetCondition(Condition("ID > 1"));
    // Row 1, which holds the long memo, is filtered out, and the NULL memo of row 2 reads as "-".
    EXPECT_EQ(Run(*op, Items({"TEXT", "ID"})), (std::vector<std::string>{"-|2", "short|3"}));

    TQLMTable& kept = Table("MEMORY", "KEPT");
    kept.Open();
    EXPECT_EQ(kept.RecordCount(), 2);

    auto all = Scan("NOTES");
    // The source keeps all three rows, and the 3000-character memo reads back whole.
    const std::vector<std::string> rows = Run(*all, Items({"TEXT"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::string(3000, 'x'));
}

} // namespace

namespace {

TEST_F(TQLMAOTableTest, CopiesKeepEngineTypesAndBlobSettingsButNoAutoincrement) {
    TQLMTable& source = Table("MEMORY", "TYPED");
    TQLMAdvFieldDef& id = *source.AdvFieldDefs().Add();
    id.Name = "ID";
    id.AdvancedType = aftAutoIncInteger;
    TQLMAdvFieldDef& small = *source.AdvFieldDefs().Add();
    small.Name = "SMALL";
    small.AdvancedType = aftShortInt;
    TQLMAdvFieldDef& text = *source.AdvFieldDefs().Add();
    text.Name = "TEXT";
    text.AdvancedType = aftMemo;
    text.BLOBCompressionAlgorithm = caZlib;
    text.BLOBBlockSize = 4096;
    source.CreateTable();
    source.Open();
    // Only SMALL and TEXT are set; ID gets its value 1 from the autoincrement.
    source.Append();
    source.FieldByName("SMALL").SetAsInteger(7);
    source.FieldByName("TEXT").SetAsString("memo");
    source.Post();
    source.Close();

    auto op = Scan("TYPED");
    EXPECT_EQ(Run(*op, Items({"ID", "SMALL", "TEXT"})), (std::vector<std::string>{"1|7|memo"}));
    const TQLMFieldDefs& defs = *op->ResultTable()->Handle()->FieldDefs;
    // The copy turns the autoincrement into a plain integer but keeps the short integer type and
    // the memo's compression and block size.
    EXPECT_EQ(defs.GetFieldDef(0)->AdvancedType, aftInteger);
    EXPECT_EQ(defs.GetFieldDef(1)->AdvancedType, aftShortInt);
    EXPECT_EQ(defs.GetFieldDef(2)->BLOBCompressionAlgorithm, caZlib);
    EXPECT_EQ(defs.GetFieldDef(2)->BLOBBlockSize, 4096);
}

} // namespace
