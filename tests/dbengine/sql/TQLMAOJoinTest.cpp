/*
 * Checks TQLMAOJoin over scans of small integer tables. Each test builds a join from two inputs
 * and the key column lists of each side, runs it with Run, and compares the result rows. Each row
 * is given as column texts joined by "|", with "-" for NULL. Besides the rows, the tests check
 * which side is searched, whether inner rows were hashed, how result columns are named, the error
 * codes for bad key lists, and memory calls. Several checks depend on the shortcuts in
 * QLMShortcuts being on.
 */
#include "dbengine/sql/TQLMAOJoin.h"

#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/sql/TQLMAOTestSupport.h"

#include <algorithm>

using namespace aotest;

namespace {

using TRows = std::vector<std::string>;

// A and B each hold a NULL key, and B holds key 3 twice, so both the NULL handling and duplicate
// matches are exercised. E is empty.
class TQLMAOJoinTest : public TAOTest {
protected:
    TQLMAOJoinTest() {
        const TVariant null;
        MakeIntTable("A", {"ID", "X"}, {{1, 10}, {2, 20}, {3, 30}, {null, 40}});
        MakeIntTable("B", {"ID", "Y"}, {{2, 200}, {3, 300}, {4, 400}, {null, 500}, {3, 301}});
        MakeIntTable("E", {"ID", "Z"}, {});
    }

    // The key lists are locals that end with this call, so the join must take what it needs from
    // them while it is constructed.
    static std::unique_ptr<TQLMAOJoin> Join(const std::string& left, const std::string& right,
                                            TQLMRelationalOperator::TJoinKind kind) {
        const TQLMFields l = Items({left + ".ID"});
        const TQLMFields r = Items({right + ".ID"});
        return std::make_unique<TQLMAOJoin>(Scan(left), Scan(right), kind, false, &l, &r);
    }

    // Used wherever the join's output order is not the point of the check.
    static TRows Sorted(TRows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

// NULL keys never match. A row with a NULL ID therefore shows up only as an unmatched row of an
// outer join, and A's row 3 pairs with both of B's rows for key 3.
TEST_F(TQLMAOJoinTest, KindsOfJoinWithNullKeys) {
    struct TCase {
        TQLMRelationalOperator::TJoinKind kind;
        TRows rows;
    };
    const TRows inner = {"2|20|2|200", "3|30|3|300", "3|30|3|301"};
    // Builds the expected rows of an outer join as the inner rows plus the given unmatched ones,
    // sorted.
    auto with = [&](TRows extra) {
        TRows rows = inner;
        rows.insert(rows.end(), extra.begin(), extra.end());
        return Sorted(rows);
    };
    const std::vector<TCase> cases = {
        {TQLMRelationalOperator::jkInner, Sorted(inner)},
        {TQLMRelationalOperator::jkLeft, with({"1|10|-|-", "-|40|-|-"})},
        {TQLMRelationalOperator::jkRight, with({"-|-|4|400", "-|-|-|500"})},
        {TQLMRelationalOperator::jkFull, with({"1|10|-|-", "-|40|-|-", "-|-|4|400", "-|-|-|500"})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto join = Join("A", "B", c.kind);
        EXPECT_EQ(Sorted(Run(*join, Items({"A.ID", "X", "B.ID", "Y"}))), c.rows);
    }
    // The larger input on the left: it becomes the inner side.
    auto swapped = Join("B", "A", TQLMRelationalOperator::jkFull);
    // Columns are named by table, so swapping the inputs leaves the full join's rows unchanged;
    // the side that is searched changes, as OuterIsLeft shows.
    EXPECT_EQ(Sorted(Run(*swapped, Items({"A.ID", "X", "B.ID", "Y"}))), cases[3].rows);
    EXPECT_FALSE(swapped->OuterIsLeft());
}

// Here the rows are not sorted, so the order itself is checked: A's rows in stored order, each
// followed by its matches, then B's unmatched rows at the end.
TEST_F(TQLMAOJoinTest, FullJoinListsOuterRowsInOrderThenUnmatchedInnerRows) {
    auto join = Join("A", "B", TQLMRelationalOperator::jkFull);
    const TRows rows = Run(*join, Items({"A.ID", "X", "B.ID", "Y"}));
    ASSERT_TRUE(join->OuterIsLeft()) << "the larger table is searched";
    EXPECT_EQ(rows, (TRows{"1|10|-|-", "2|20|2|200", "3|30|3|300", "3|30|3|301", "-|40|-|-",
                           "-|-|4|400", "-|-|-|500"}));
}

TEST_F(TQLMAOJoinTest, InnerRowsWithoutIndexAreGroupedByKey) {
    SKIP_WITHOUT_SHORTCUTS();
    auto join = Join("A", "B", TQLMRelationalOperator::jkInner);
    // No index exists, so B's rows are grouped by key. Only Y needs to be kept with them, because
    // B.ID equals the key.
    EXPECT_EQ(Run(*join, Items({"A.ID", "B.Y"})), (TRows{"2|200", "3|300", "3|301"}));
    EXPECT_TRUE(join->InnerRowsHashed());
    EXPECT_EQ(join->InnerColumnsKept(), 1u) << "B.Y is read from the grouped rows";
}

// A x C pairs unlinked tables, then B joins on A.ID. As written, B (5 rows)
// leads over the 8 rows so far, each B row with its A x C rows.
TEST_F(TQLMAOJoinTest, FromListPairingUnlinkedTablesIsJoinedAlongItsEquality) {
    SKIP_WITHOUT_SHORTCUTS();
    MakeIntTable("C", {"ID", "Z"}, {{7, 70}, {8, 80}});
    auto cross = std::make_unique<TQLMAOJoin>(Scan("A"), Scan("C"), TQLMRelationalOperator::jkCross,
                                              false, nullptr, nullptr);
    cross->MarkFromListStep();
    const TQLMFields l = Items({"A.ID"});
    const TQLMFields r = Items({"B.ID"});
    TQLMAOJoin list(std::move(cross), Scan("B"), TQLMRelationalOperator::jkInner, false, &l, &r);
    list.MarkFromListStep();
    list.PlanFromList();
    // Only A's IDs 2 and 3 are in B. B's rows 2, 3 and the second 3 each meet A's row with C's two
    // rows, giving 2 + 2 + 2 = 6 rows. B's 4 and NULL give none.
    EXPECT_EQ(Run(list, Items({"A.ID", "Z", "Y"})),
              (TRows{"2|70|200", "2|80|200", "3|70|300", "3|80|300", "3|70|301", "3|80|301"}));
    EXPECT_TRUE(list.FromListPlanned());
}

TEST_F(TQLMAOJoinTest, EmptySidesCrossAndNaturalJoins) {
    auto left = Join("A", "E", TQLMRelationalOperator::jkLeft);
    // A left join against an empty side keeps every outer row with NULL Z, while inner and right
    // joins give no rows.
    EXPECT_EQ(Run(*left, Items({"X", "Z"})), (TRows{"10|-", "20|-", "30|-", "40|-"}));
    for (auto kind : {TQLMRelationalOperator::jkInner, TQLMRelationalOperator::jkRight}) {
        auto empty = Join("A", "E", kind);
        EXPECT_TRUE(Run(*empty, Items({"X", "Z"})).empty()) << static_cast<int>(kind);
    }

    TQLMAOJoin cross(Scan("A"), Scan("B"), TQLMRelationalOperator::jkCross, false, nullptr,
                     nullptr);
    // A cross join with no key lists pairs every row: 4 × 5 = 20.
    EXPECT_EQ(Run(cross, Items({"X", "Y"})).size(), 20u);

    const TQLMFields self1 = Items({"A.ID"});
    const TQLMFields self2 = Items({"A2.ID"});
    TQLMAOJoin self(Scan("A"), Scan("A", "A2"), TQLMRelationalOperator::jkInner, false, &self1,
                    &self2);
    // The alias A2 lets A join itself. The NULL ID does not match itself, so 3 rows come out, not
    // 4.
    EXPECT_EQ(Sorted(Run(self, Items({"A.X", "A2.X"}))), (TRows{"10|10", "20|20", "30|30"}));

    TQLMAOJoin natural(Scan("A"), Scan("B"), TQLMRelationalOperator::jkInner, true, nullptr,
                       nullptr);
    // A natural join with no lists joins on the column name the inputs share, ID.
    EXPECT_EQ(Sorted(Run(natural, Items({"X", "Y"}))), (TRows{"20|200", "30|300", "30|301"}));
}

TEST_F(TQLMAOJoinTest, TheIndexedSideIsSearched) {
    MakeIntTable("BIG", {"ID", "V"}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
    MakeIntTable("SMALL", {"ID", "W"}, {{2, 20}, {5, 50}}, {{"BYID", "ID"}});
    auto join = Join("BIG", "SMALL", TQLMRelationalOperator::jkInner);
    EXPECT_EQ(Sorted(Run(*join, Items({"V", "W"}))), (TRows{"2|20", "5|50"}));
    // SMALL is the smaller table, but it has the index BYID, so it becomes the searched inner
    // side.
    EXPECT_TRUE(join->OuterIsLeft());
}

// An indexed inner side of fewer rows than the outer one is searched once a
// key rather than once an outer row: each outer row meets the rows of its
// key in the order the search lists them, which is not the order the rows
// were stored in where a key is there several times. Every kind of join, a
// key that is missing and NULL keys give the rows of a search per row.
TEST_F(TQLMAOJoinTest, AnIndexedInnerSideOfFewerRowsIsSearchedOnceAKey) {
    const TVariant null;
    MakeIntTable("SMALL", {"ID", "W"},
                 {{1, 10}, {2, 20}, {1, 11}, {1, 12}, {2, 21}, {null, 90}, {1, 13}, {7, 70}},
                 {{"BYID", "ID"}});
    std::vector<std::vector<TVariant>> rows;
    // Keys 0 to 3 with every fifth key NULL. Of these, only 1 and 2 are in SMALL, with four rows
    // and two rows.
    for (int i = 0; i < 30; ++i)
        rows.push_back({i % 5 == 4 ? null : TVariant(i % 4), i});
    MakeIntTable("BIG", {"ID", "V"}, rows);
    for (const auto kind : {TQLMRelationalOperator::jkInner, TQLMRelationalOperator::jkLeft,
                            TQLMRelationalOperator::jkRight, TQLMRelationalOperator::jkFull}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto joined = [&](bool& hashed) {
            auto join = Join("BIG", "SMALL", kind);
            TRows result = Run(*join, Items({"V", "W"}));
            hashed = join->InnerRowsHashed();
            return result;
        };
        bool hashed = false;
        const TRows rows = joined(hashed);
        // The rows are compared unsorted, so looking up once per key must give the same row order
        // as searching once per row with all shortcuts off.
        EXPECT_EQ(hashed, QLMShortcuts::AllOn());
        const QLMShortcuts::TScope off(false);
        EXPECT_EQ(joined(hashed), rows);
        EXPECT_FALSE(hashed);
    }
}

TEST_F(TQLMAOJoinTest, ColumnNamesAreMadeUniqueAndShownUnderTheirBaseName) {
    MakeIntTable("C", {"ID", "W"}, {{2, 7}});
    const TQLMFields ab1 = Items({"A.ID"});
    const TQLMFields ab2 = Items({"B.ID"});
    auto ab = std::make_unique<TQLMAOJoin>(Scan("A"), Scan("B"), TQLMRelationalOperator::jkInner,
                                           false, &ab1, &ab2);
    const TQLMFields c1 = Items({"A.ID"});
    const TQLMFields c2 = Items({"C.ID"});
    TQLMAOJoin abc(std::move(ab), Scan("C"), TQLMRelationalOperator::jkInner, false, &c1, &c2);
    std::vector<std::string> names;
    for (const TQLMFieldLink& link : abc.Columns())
        names.push_back(link.Name);
    // A third ID is named ID_12 because ID_1 is already taken.
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "X", "ID_1", "Y", "ID_12", "W"}));
    // The inner join is copied; the columns the outer one shows come along.
    abc.SetCondition(Condition("Y < 300"));
    // Only B's row 200 passes Y < 300, and it links A's row 2 to C's row 2.
    EXPECT_EQ(Run(abc, Items({"X", "C.ID", "W"})), (TRows{"20|2|7"}));

    // Names compare without case; a name with the appendix of another is
    // passed over too.
    MakeIntTable("D", {"id", "ID_1"}, {{2, 8}});
    const TQLMFields ad1 = Items({"A.ID"});
    const TQLMFields ad2 = Items({"D.id"});
    auto ad = std::make_unique<TQLMAOJoin>(Scan("A"), Scan("D"), TQLMRelationalOperator::jkInner,
                                           false, &ad1, &ad2);
    TQLMAOJoin adc(std::move(ad), Scan("C"), TQLMRelationalOperator::jkInner, false, &c1, &c2);
    names.clear();
    for (const TQLMFieldLink& link : adc.Columns())
        names.push_back(link.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "X", "id_1", "ID_1_1", "ID_12", "W"}));

    auto single = Join("A", "B", TQLMRelationalOperator::jkInner);
    Run(*single, Items({"B.ID"}));
    // A column chosen from a join is shown under its base name. It gets a suffix only when two
    // chosen columns clash.
    EXPECT_EQ(FieldNames(*single->ResultTable()), (std::vector<std::string>{"ID"}));
    auto both = Join("A", "B", TQLMRelationalOperator::jkInner);
    Run(*both, Items({"A.ID", "B.ID"}));
    EXPECT_EQ(FieldNames(*both->ResultTable()), (std::vector<std::string>{"ID", "ID_1"}));
}

TEST_F(TQLMAOJoinTest, BadColumnLists) {
    auto build = [&](const std::vector<std::string>& left, const std::vector<std::string>& right) {
        const TQLMFields l = Items(left);
        const TQLMFields r = Items(right);
        return CodeOf([&] {
            TQLMAOJoin join(Scan("A"), Scan("B"), TQLMRelationalOperator::jkInner, false, &l, &r);
        });
    };
    // Each bad list raises its own code: an ID in both inputs, an unknown name, lists of different
    // lengths, empty lists, and a right list naming a column of the left input.
    EXPECT_EQ(build({"ID"}, {"B.ID"}), 10331) << "ID is in both inputs";
    EXPECT_EQ(build({"A.ID"}, {"NOPE"}), 10332);
    EXPECT_EQ(build({"A.ID", "X"}, {"B.ID"}), 10330);
    EXPECT_EQ(build({}, {}), 10333);
    EXPECT_EQ(build({"A.ID"}, {"X"}), 10334);
    const TQLMFields l = Items({"ID"});
    const TQLMFields r = Items({"B.ID"});
    try {
        TQLMAOJoin join(Scan("A"), Scan("B"), TQLMRelationalOperator::jkInner, false, &l, &r);
        ADD_FAILURE() << "no error";
    } catch (const EQLMException& e) {
        // The error message for the ambiguous name must contain the text "FieldExists = 2".
        EXPECT_NE(e.Message().find("FieldExists = 2"), std::string::npos) << e.Message();
    }
}

} // namespace

namespace {

TEST_F(TQLMAOJoinTest, DiskTablesAreReadUnderAReadBracketForTheStatement) {
    MakeTable("D", {{"ID", ftInteger}, {"NAME", ftString, 10}}, {{2, "two"}, {3, "three"}}, {},
              "DISK");
    const TQLMFields l = Items({"A.ID"});
    const TQLMFields r = Items({"D.ID"});
    TQLMAOJoin join(Scan("A"),
                    std::make_unique<TQLMAOTable>("DISK", "", false, false, "D", "D", ""),
                    TQLMRelationalOperator::jkInner, false, &l, &r);
    // The disk table on the right is opened with TQLMAOTable itself rather than through Scan.
    EXPECT_EQ(Sorted(Run(join, Items({"X", "NAME"}))), (TRows{"20|two", "30|three"}));

    // The bracket is over: another component writes the table.
    TQLMTable& writer = Table("DISK", "D");
    // The join still exists here, yet the table can be opened and written, so the read bracket
    // ended with the run.
    writer.Open();
    writer.AppendRecord({4, "four"});
    EXPECT_EQ(writer.RecordCount(), 3);
}

} // namespace

namespace {

TEST_F(TQLMAOJoinTest, InputConditionsStayWhileTheJoinLooksUp) {
    auto right = Scan("B");
    right->SetCondition(Condition("Y > 250"));
    const TQLMFields l = Items({"A.ID"});
    const TQLMFields r = Items({"B.ID"});
    TQLMAOJoin join(Scan("A"), std::move(right), TQLMRelationalOperator::jkLeft, false, &l, &r);
    join.SetCondition(Condition("X < 40"));
    // B's condition removes row 200 before the lookup, so the left join writes A's row 2 with NULL
    // Y. The join's condition drops A's row 40.
    EXPECT_EQ(Run(join, Items({"X", "Y"})), (TRows{"10|-", "20|-", "30|300", "30|301"}));
}

} // namespace

namespace {

// A column read through the join from its input reuses the value's block
// from the row before instead of taking a new one for every row. Without
// the shortcuts each row's lookup takes blocks of its own.
TEST_F(TQLMAOJoinTest, ColumnsReadThroughTheJoinTakeNoBlockPerRow) {
    SKIP_WITHOUT_SHORTCUTS();
    constexpr int kRows = 2000;
    std::vector<std::vector<TVariant>> left;
    std::vector<std::vector<TVariant>> right;
    for (int i = 0; i < kRows; ++i) {
        left.push_back({i, i * 2});
        right.push_back({i, i * 3});
    }
    MakeIntTable("L", {"ID", "X"}, left);
    MakeIntTable("R", {"ID", "Y"}, right);
    auto join = Join("L", "R", TQLMRelationalOperator::jkInner);
    const int32_t before = MemoryManager().GetMemCalls();
    const TRows rows = Run(*join, Items({"L.ID", "X", "Y"}));
    // The join must make fewer memory calls than there are rows, that is, less than one block per
    // row.
    EXPECT_LT(MemoryManager().GetMemCalls() - before, kRows);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(Sorted(rows).front(), "0|0|0");
}

} // namespace
