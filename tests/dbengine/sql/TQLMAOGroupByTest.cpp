#include "dbengine/sql/TQLMAOGroupBy.h"

#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "tests/dbengine/sql/TQLMAOTestSupport.h"

#include <algorithm>
#include <random>
#include <set>
#include <utility>

using namespace aotest;

namespace {

using TRows = std::vector<std::string>;

// A budget whose slots hold a few thousand groups of small keys.
constexpr size_t kSmallBudget = size_t{1} << 20;

class TQLMAOGroupByTest : public TAOTest {
protected:
    TQLMAOGroupByTest() {
        const TVariant null;
        MakeIntTable("G", {"K", "V"},
                     {{1, 10}, {2, 20}, {1, 30}, {null, 40}, {null, 50}, {2, null}, {3, 60}});
        MakeIntTable("EMPTY", {"K", "V"}, {});
    }

    static std::unique_ptr<TQLMAOGroupBy> GroupBy(const std::string& table,
                                                  const std::vector<std::string>& columns) {
        const TQLMFields list = Items(columns);
        return std::make_unique<TQLMAOGroupBy>(Scan(table), &list);
    }

    static TRows Sorted(TRows rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(TQLMAOGroupByTest, GroupsWithAggregatesAndHaving) {
    auto grouped = GroupBy("G", {"K"});
    EXPECT_EQ(Sorted(Run(*grouped, {Item("K"), Count("", "C"), Count("V", "CV")})),
              (TRows{"-|2|2", "1|2|2", "2|2|1", "3|1|1"}))
        << "NULL keys form one group";

    // HAVING COUNT(V) > 1, its aggregate accumulated by the operator.
    TQLMVariant one;
    one.Clear(bftSignedInt32);
    one.SetAsInteger(1);
    auto having = std::make_unique<TQLMExpression>(std::make_unique<TQLMExprNodeComparison>(
        eoGreater, false, false, true,
        std::make_unique<TCountNode>(Parse("V", false)->ReleaseRoot()),
        std::make_unique<TQLMExprNodeConst>(one)));
    auto filtered = GroupBy("G", {"K"});
    filtered->SetCondition(std::move(having));
    EXPECT_EQ(Sorted(Run(*filtered, {Item("K"), Count("", "C")})), (TRows{"-|2", "1|2"}));

    auto whole = std::make_unique<TQLMAOGroupBy>(Scan("G"), nullptr);
    EXPECT_EQ(Run(*whole, {Count("", "C"), Count("V", "CV")}), (TRows{"7|6"}));
}

// Groups of two rows each, more than a small budget's slots hold: the slots
// made keep theirs, the rows of the others are sorted, and the groups come
// out in key order all the same (each key twice in no order, NULL among
// them), the rows of the plain ways; within the whole budget every group
// stays in its slot.
TEST_F(TQLMAOGroupByTest, GroupsPastTheSlotsComeFromTheSortedRows) {
    constexpr int kRows = 210'000;
    const TVariant null;
    std::vector<std::vector<TVariant>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back({i % 1000 == 7 ? null : TVariant(i * 7919 % kRows / 2), i});
    MakeIntTable("BIG", {"K", "V"}, rows);
    // Aggregates of the tests' own kind keep no slots: the keys alone.
    size_t slots = 0;
    size_t sorted = 0;
    const auto grouped = [&](const std::string& table, size_t budget = kSmallBudget) {
        auto op = GroupBy(table, {"K"});
        op->SetSortBudget(budget);
        TRows result = Run(*op, {Item("K")});
        slots = op->GroupsInSlots();
        sorted = op->RowsSorted();
        return result;
    };
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "the slots are a shortcut's";
    grouped("G");
    EXPECT_EQ(slots, 4u);
    EXPECT_EQ(sorted, 0u);
    const TRows big = grouped("BIG");
    EXPECT_GT(slots, 1000u) << "the slots keep their groups";
    EXPECT_GT(sorted, 0u) << "the rows of the others are sorted";
    ASSERT_GT(big.size(), size_t{100'000});
    EXPECT_EQ(TRows(big.begin(), big.begin() + 3), (TRows{"-", "0", "1"}));
    EXPECT_EQ(grouped("BIG", 0), big);
    EXPECT_EQ(slots, big.size());
    EXPECT_EQ(sorted, 0u);
    const QLMShortcuts::TScope restored(true);
    for (const auto shortcut :
         {QLMShortcuts::TShortcut::GroupKeyIndex, QLMShortcuts::TShortcut::GroupRowSort}) {
        QLMShortcuts::Set(shortcut, false);
        EXPECT_EQ(grouped("BIG"), big) << QLMShortcuts::Name(shortcut);
        QLMShortcuts::Set(shortcut, true);
    }
}

// Grouped by a MEMO column, more groups than the slots hold are formed so
// too, each shown from its last row's bytes: the rows of the plain way,
// whose sort writes the key's texts anew in key order or leaves them.
TEST_F(TQLMAOGroupByTest, MemoGroupsPastTheSlotsComeFromTheSortedRows) {
    constexpr int kRows = 210'000;
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "the slots are a shortcut's";
    const TVariant null;
    std::vector<std::vector<TVariant>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const int key = i * 7919 % kRows / 2;
        rows.push_back({i % 1000 == 7
                            ? null
                            : TVariant((key % 3 == 0 ? "Note " : "note ") + std::to_string(key)),
                        i});
    }
    MakeTable("NOTES", {{"K", ftMemo}, {"V", ftInteger}}, rows);
    size_t slots = 0;
    const auto grouped = [&] {
        auto op = GroupBy("NOTES", {"K"});
        op->SetSortBudget(kSmallBudget);
        TRows result = Run(*op, {Item("K")});
        slots = op->GroupsInSlots();
        return result;
    };
    const TRows sorted = grouped();
    EXPECT_GT(slots, 1000u);
    EXPECT_LT(slots, sorted.size());
    ASSERT_GT(sorted.size(), size_t{100'000});
    EXPECT_EQ(TRows(sorted.begin(), sorted.begin() + 2), (TRows{"-", "Note 0"}));
    const QLMShortcuts::TScope restored(true);
    QLMShortcuts::Set(QLMShortcuts::TShortcut::GroupRowSort, false);
    EXPECT_EQ(grouped(), sorted);
    EXPECT_EQ(slots, 0u);
    QLMShortcuts::Set(QLMShortcuts::TShortcut::KeyTextsAnew, false);
    EXPECT_EQ(grouped(), sorted);
    QLMShortcuts::Set(QLMShortcuts::TShortcut::GroupRowSort, true);
    QLMShortcuts::Set(QLMShortcuts::TShortcut::GroupKeyIndex, false);
    EXPECT_EQ(grouped(), sorted);
}

// Grouped by a compressed MEMO column, each group's value goes into the
// result as its row stores it, not compressed again, whether the group
// was in a slot or among the sorted rows (spilled or not), also behind a
// condition: the rows of the plain way, short texts and texts of several
// blocks, the result's column keeping the source's settings.
TEST_F(TQLMAOGroupByTest, CompressedMemoGroupsKeepTheirStoredValues) {
    TQLMTable& table = Table("MEMORY", "ZNOTES");
    TQLMAdvFieldDef& key = *table.AdvFieldDefs().Add();
    key.Name = "K";
    key.AdvancedType = aftMemo;
    key.BLOBCompressionAlgorithm = caZlib;
    key.BLOBCompressionMode = 6;
    key.BLOBBlockSize = 4096;
    TQLMAdvFieldDef& value = *table.AdvFieldDefs().Add();
    value.Name = "V";
    value.AdvancedType = aftInteger;
    table.CreateTable();
    table.Open();
    std::set<int> keys;
    for (int i = 0; i < 600; ++i) {
        const int k = i * 7 % 200;
        const TVariant text =
            i % 50 == 7   ? TVariant()
            : k % 10 == 3 ? TVariant(std::string(9000 + k, static_cast<char>('a' + k % 26)) +
                                     std::to_string(k))
                          : TVariant((k % 3 == 0 ? "Note " : "note ") + std::to_string(k));
        if (!text.IsNull())
            keys.insert(k);
        table.AppendRecord({text, i});
    }
    table.Close();
    size_t copied = 0;
    const auto grouped = [&](size_t most, size_t budget, bool filtered = false) {
        auto input = Scan("ZNOTES");
        if (filtered)
            input->SetCondition(Condition("V > 300"));
        const TQLMFields groupBy = Items({"K"});
        auto op = std::make_unique<TQLMAOGroupBy>(std::move(input), &groupBy);
        op->SetMostGroupSlots(most);
        op->SetSortBudget(budget);
        TRows result = Run(*op, {Item("K"), Computed("COUNT(*)", "C"), Computed("V + 0", "LAST")});
        copied = op->ValuesCopiedAsStored();
        const TQLMFieldDef& field = *op->ResultTable()->Handle()->FieldDefs->GetFieldDef(0);
        EXPECT_EQ(field.BLOBCompressionAlgorithm, caZlib);
        EXPECT_EQ(field.BLOBCompressionMode, 6);
        EXPECT_EQ(field.BLOBBlockSize, 4096);
        return result;
    };
    const auto plainWay = [&](bool filtered) {
        const QLMShortcuts::TScope off(false);
        return grouped(SIZE_MAX, 0, filtered);
    };
    const TRows plain = plainWay(false);
    ASSERT_EQ(plain.size(), keys.size() + 1);
    EXPECT_EQ(copied, 0u);
    const bool copies = QLMShortcuts::On(QLMShortcuts::TShortcut::ResultBlobs) &&
                        QLMShortcuts::On(QLMShortcuts::TShortcut::GroupRowSort) &&
                        QLMShortcuts::On(QLMShortcuts::TShortcut::WholeBlobs);
    for (const auto& [most, budget] : {std::pair<size_t, size_t>{SIZE_MAX, 0}, {0, 0}, {0, 1}}) {
        EXPECT_EQ(grouped(most, budget), plain) << most << " slots, budget " << budget;
        EXPECT_EQ(copied, copies ? keys.size() : 0u) << most << " slots, budget " << budget;
    }
    // Behind a condition: the groups of the rows that pass.
    const TRows passed = plainWay(true);
    EXPECT_EQ(grouped(0, 0, true), passed);
    EXPECT_EQ(copied > 0, copies);
}

// The groups of the slots go out between those of the sorted rows, in key
// order, each with its aggregates and its last row, as all in slots, all
// sorted (in memory and in many runs), and the input read through a sort
// index give them.
TEST_F(TQLMAOGroupByTest, SlotsAndSortedRowsGoOutInKeyOrder) {
    const TVariant null;
    MakeIntTable("T", {"K", "V"},
                 {{5, 1},
                  {3, 2},
                  {5, 3},
                  {9, 4},
                  {1, 5},
                  {3, 6},
                  {7, 7},
                  {9, null},
                  {null, 9},
                  {1, 10},
                  {5, 11},
                  {null, 12},
                  {7, 13},
                  {3, null}});
    size_t runs = 0;
    const auto grouped = [&](size_t most, size_t& slots, size_t& sorted, size_t budget = 0) {
        auto op = GroupBy("T", {"K"});
        op->SetMostGroupSlots(most);
        op->SetSortBudget(budget);
        TRows result = Run(*op, {Item("K"), Computed("COUNT(*)", "C"), Computed("SUM(V)", "S"),
                                 Computed("MAX(V)", "M"), Computed("V + 0", "LAST")});
        slots = op->GroupsInSlots();
        sorted = op->RowsSorted();
        runs = op->SortRuns();
        return result;
    };
    const TRows expected = {"-|2|21|12|12", "1|2|15|10|10", "3|3|8|6|0",
                            "5|3|15|11|11", "7|2|20|13|13", "9|2|4|4|0"};
    size_t slots = 0;
    size_t sorted = 0;
    for (const size_t most : {size_t{0}, size_t{2}, size_t{100}}) {
        EXPECT_EQ(grouped(most, slots, sorted), expected) << most;
        if (!QLMShortcuts::AllOn())
            continue;
        EXPECT_EQ(slots, std::min<size_t>(most, 6)) << most;
        EXPECT_EQ(sorted, most == 2 ? 8u : most == 0 ? 14u : 0u) << most;
    }
    // A row a run.
    EXPECT_EQ(grouped(0, slots, sorted, 1), expected);
    if (QLMShortcuts::AllOn()) {
        EXPECT_GT(runs, 10u);
    }
}

// Every group gets a slot while the slots fit in the budget, whatever the
// order its rows come in: groups of many rows or of two, one after another,
// in no order, or each row of a group far from the next (which once closed
// the slots after the first groups and sorted the rest). Past the slots
// there may be or past a small budget, the rows of the groups without one
// are sorted.
TEST_F(TQLMAOGroupByTest, EveryGroupGetsASlotWhileTheSlotsFitTheBudget) {
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "the slots are a shortcut's";
    enum TOrder { kTogether, kShuffled, kApart };
    const struct {
        int groups;
        int rows;
        TOrder order;
        size_t most;
        size_t budget;
        bool all; // every group in a slot
    } cases[] = {
        {3000, 24'000, kTogether, SIZE_MAX, 0, true},
        {6000, 60'000, kShuffled, SIZE_MAX, 0, true},
        {6000, 12'000, kTogether, SIZE_MAX, 0, true},
        {8000, 64'000, kApart, SIZE_MAX, 0, true},
        {3000, 24'000, kTogether, 2048, 0, false},
        {8000, 64'000, kApart, SIZE_MAX, kSmallBudget / 4, false},
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        std::vector<int> keys;
        for (int i = 0; i < c.rows; ++i)
            keys.push_back(c.order == kApart ? i % c.groups : i * c.groups / c.rows);
        if (c.order == kShuffled)
            std::shuffle(keys.begin(), keys.end(), random);
        std::vector<std::vector<TVariant>> table;
        for (int i = 0; i < c.rows; ++i)
            table.push_back({keys[static_cast<size_t>(i)], i});
        MakeIntTable("R", {"K", "V"}, table);
        auto op = GroupBy("R", {"K"});
        op->SetMostGroupSlots(c.most);
        op->SetSortBudget(c.budget);
        SCOPED_TRACE(std::to_string(c.groups) + " groups of " + std::to_string(c.rows));
        EXPECT_EQ(Run(*op, {Item("K"), Computed("COUNT(*)", "C")}).size(),
                  static_cast<size_t>(c.groups));
        if (c.all)
            EXPECT_EQ(op->GroupsInSlots(), static_cast<size_t>(c.groups));
        else
            EXPECT_EQ(op->GroupsInSlots(), std::min<size_t>(c.most, op->GroupsInSlots()));
        EXPECT_EQ(op->RowsSorted() == 0, c.all);
    }
}

TEST_F(TQLMAOGroupByTest, EmptyInputGivesOneRowOnlyWithAggregates) {
    auto counted = GroupBy("EMPTY", {"K"});
    EXPECT_EQ(Run(*counted, {Item("K"), Count("", "C")}), (TRows{"-|0"}));
    auto whole = std::make_unique<TQLMAOGroupBy>(Scan("EMPTY"), nullptr);
    EXPECT_EQ(Run(*whole, {Count("", "C")}), (TRows{"0"}));
    auto plain = GroupBy("EMPTY", {"K"});
    EXPECT_TRUE(Run(*plain, {Item("K")}).empty());
}

TEST_F(TQLMAOGroupByTest, SelectColumnsMustBeGroupedUnlessInsideAnExpression) {
    auto ungrouped = GroupBy("G", {"K"});
    EXPECT_EQ(CodeOf([&] { ungrouped->SetProjection({Item("K"), Item("V")}, 1, false); }), 10342);
    auto missing = GroupBy("G", {"K"});
    EXPECT_EQ(CodeOf([&] { missing->SetProjection({Item("NOPE")}, 0, false); }), 10305);
    EXPECT_EQ(CodeOf([&] { GroupBy("G", {"NOPE"}); }), 10343);

    // The expression sees the group's last row.
    auto expression = GroupBy("G", {"K"});
    expression->SetCondition(Condition("K = 3"));
    EXPECT_EQ(Run(*expression, {Item("K"), Computed("V + 1", "W")}), (TRows{"3|61"}));
}

TEST_F(TQLMAOGroupByTest, DistinctKeepsEqualGroupRows) {
    auto grouped = GroupBy("G", {"K"});
    EXPECT_EQ(Run(*grouped, {Count("", "C")}, true).size(), 4u);
}

} // namespace

namespace {

TEST_F(TQLMAOGroupByTest, GroupsAJoin) {
    MakeIntTable("H", {"K", "W"}, {{1, 5}, {3, 7}, {1, 6}});
    const TQLMFields left = Items({"G.K"});
    const TQLMFields right = Items({"H.K"});
    auto join = std::make_unique<TQLMAOJoin>(Scan("G"), Scan("H"), TQLMRelationalOperator::jkInner,
                                             false, &left, &right);
    const TQLMFields groupBy = Items({"G.K"});
    TQLMAOGroupBy grouped(std::move(join), &groupBy);
    grouped.SetOrderBy("K", "K", "", "", true);
    EXPECT_EQ(Run(grouped, {Item("G.K"), Count("", "C"), Count("W", "CW")}),
              (TRows{"3|1|1", "1|4|4"}));
}

} // namespace
