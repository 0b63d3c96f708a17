/*
 * Unit tests for the B-tree storage layer: key paths, the key layout and comparisons built from an
 * index definition, the byte layout and search of a single index page, and the row sort that
 * orders keys in memory or across runs merged from a file. Each index test builds a table and an
 * index over chosen columns with TOneIndex, turns records into keys through the index's key
 * reference, and checks results against hand-traced orders. The sort tests check that a small
 * memory budget and integer sort prefixes produce the same sequence as a single plain run.
 */
#include "dbengine/storage/TQLMBTreePage.h"

#include "TQLMIndexTestTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMKeyPath.h"
#include "dbengine/storage/TQLMKeySortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"
#include "dbengine/storage/TQLMTieOrder.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

using TCondition = TQLMScanSearchCondition;
using TController = TQLMBTreePageController;

// One index over a table's columns, opened through an index manager.
struct TOneIndex {
    // Sets up a single index definition with object ID 7 and then looks the index up by that ID.
    // The members are initialised in declaration order, so the table must be declared before the
    // manager that is given its address.
    TOneIndex(const std::vector<TQLMIndexTestTable::TColumn>& columns, int32_t pageSize,
              const std::vector<TQLMIndexColumn>& indexColumns)
        : table(columns, pageSize), manager(&table) {
        TQLMIndexDef& definition = *manager.IndexDefs().AddIndexDef();
        definition.Name = "IX";
        definition.ObjectID = 7;
        definition.SetColumnCount(static_cast<int32_t>(indexColumns.size()));
        for (size_t i = 0; i < indexColumns.size(); ++i)
            definition.GetColumn(static_cast<int32_t>(i)) = indexColumns[i];
        index = dynamic_cast<TQLMBTreeIndex*>(&manager.GetIndex(7));
    }

    // A key from one integer column value (null when absent).
    TQLMMemoryBlock IntKey(std::optional<int32_t> value) {
        auto record = table.NewRecord();
        if (value)
            table.SetInt(record.Get(), 0, *value);
        TQLMMemoryBlock key = index->KeyRef().AllocKey();
        index->KeyRef().KeyFromRecord(record.Get(), key.Bytes());
        return key;
    }

    TQLMIndexTestTable table;
    TQLMBaseIndexManager manager;
    TQLMBTreeIndex* index;
};

// A root leaf holding integer keys, record IDs {key, 0}.
std::unique_ptr<TQLMBTreePage> LeafOf(TOneIndex& fixture, const std::vector<int32_t>& keys) {
    // Entries go in at positions 0, 1, 2 and so on in the order they are given, so callers pass
    // keys already sorted to get a valid leaf.
    auto page = fixture.index->AllocateIndexPage(1);
    page->InitRootLeaf();
    for (size_t i = 0; i < keys.size(); ++i) {
        TQLMRecordID id{keys[i], 0};
        page->Controller().InsertEntryAt(fixture.IntKey(keys[i]).Bytes(), &id,
                                         static_cast<int32_t>(i));
    }
    return page;
}

// Each push adds entry/count scaled by the widths of the levels above it. The first push gives 2/4
// = 0.5. After MaxLevels pushes of entry 0 of 1 the path is full, so one more push throws, and the
// position stays 0.0 because every level contributes 0.
TEST(TQLMKeyPath, PositionAndLevelLimits) {
    TQLMKeyPath path;
    path.Push(3, 2, 4);
    EXPECT_DOUBLE_EQ(path.GetPosition(), 0.5);
    path.Push(9, 1, 4); // half way plus a quarter of the half's quarter
    EXPECT_DOUBLE_EQ(path.GetPosition(), 0.5 + 1.0 / 16);
    path.Clear();
    for (int i = 0; i < TQLMKeyPath::MaxLevels; ++i)
        path.Push(i, 0, 1);
    EXPECT_THROW(path.Push(99, 0, 1), EQLMMathError);
    EXPECT_DOUBLE_EQ(path.GetPosition(), 0.0);
}

// Every level a path has not reached is an empty one, read, copied or taken
// over by another path.
TEST(TQLMKeyPath, LevelsNotReachedAreEmpty) {
    TQLMKeyPath path;
    const TQLMKeyPath& view = path;
    // A fresh path reports page -1 and entry count 0 for any level, including the last allowed
    // one, both through a const view and through a mutable one.
    EXPECT_EQ(view.Level(5).PageNo, -1);
    EXPECT_EQ(path.CurrentPage(), -1);
    EXPECT_EQ(path.Level(TQLMKeyPath::MaxLevels - 1).EntryCount, 0);
    path.Clear();
    path.Push(4, 1, 2);
    path.Push(8, 3, 5);
    const TQLMKeyPath copy = path;
    EXPECT_EQ(copy.Level(1).PageNo, 8);
    EXPECT_EQ(copy.Level(1).EntryNo, 3);

    TQLMKeyPath taker;
    taker.Level(3) = {7, 7, 7};
    // Only the levels in use, from 0 up to the source's Depth, are taken over; level 3 lies beyond
    // depth 2 and keeps its old value.
    taker.TakeLevelsInUse(path);
    EXPECT_EQ(taker.Depth, 2);
    EXPECT_EQ(taker.Level(0).PageNo, 4);
    EXPECT_EQ(taker.Level(3).PageNo, 7); // below the path: kept

    TQLMKeyPath unreached;
    // Depth is raised without pushes, so levels 0 to 2 were never filled. Taking them over copies
    // empty levels, page -1 and entry 0, into the other path.
    unreached.Depth = 3; // levels set by a caller that never pushed them
    TQLMKeyPath other;
    other.Level(1) = {9, 9, 9};
    other.TakeLevelsInUse(unreached);
    EXPECT_EQ(other.Level(1).PageNo, -1);
    EXPECT_EQ(other.Level(2).EntryNo, 0);
    EXPECT_DOUBLE_EQ(unreached.GetPosition(), 0.0);
}

TEST(TQLMBTreeKeyRef, LayoutAndErrors) {
    // The index lists column B first, named in lower case, and then column A descending. Field 1
    // therefore leads the key, and A's part starts after B's 5 bytes.
    TOneIndex fixture({{"A", aftInteger}, {"B", aftChar, 3}}, 4096,
                      {{"b", false, false}, {"A", true, false}});
    const TQLMBTreeKeyRef& keyRef = fixture.index->KeyRef();
    ASSERT_EQ(keyRef.ColumnCount(), 2);
    EXPECT_EQ(keyRef.KeySize, 10); // (3 + 1 + 1) + (4 + 1)
    EXPECT_EQ(keyRef.Columns[0].FieldNo, 1);
    EXPECT_EQ(keyRef.Columns[1].KeyOffset, 5);
    EXPECT_TRUE(keyRef.Columns[1].Descending);

    TQLMIndexDef missing;
    missing.SetColumnCount(1);
    missing.GetColumn(0).FieldName = "C";
    TQLMBTreeKeyRef other;
    // The same unknown column name is expected to raise 20043 when a field list is given and 20044
    // when none is.
    EXPECT_EQ(CodeOf([&] { other.Build(missing, &fixture.table.fields); }), 20043);
    EXPECT_EQ(CodeOf([&] { other.Build(missing, nullptr); }), 20044);
}

TEST(TQLMBTreeKeyRef, OrderOfValuesNullsCaseAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        bool descending;
        bool caseInsensitive;
        std::optional<double> a, b;
        const char* textA;
        const char* textB;
        int expected;
    };
    // The float column decides unless both are equal; then the text column.
    const TCase cases[] = {
        {false, false, std::nullopt, -1e300, "", "", -1}, // NULL below every value
        {true, false, std::nullopt, -1e300, "", "", 1},   // ... and above when descending
        {false, false, std::nullopt, std::nullopt, "a", "b", -1},
        {false, false, nan, 1e300, "", "", 1}, // NaN above every number
        {false, false, nan, nan, "x", "x", 0},
        {false, true, 1.0, 1.0, "abc", "ABC", 0},
        {false, false, 1.0, 1.0, "abc", "ABC", -1},
        {true, false, 2.0, 1.0, "", "", -1},
    };
    // Each case builds a fresh table and index because direction and case sensitivity are fixed in
    // the index definition. Each pair is compared in both orders, so the comparison must be
    // antisymmetric.
    for (const TCase& c : cases) {
        TOneIndex fixture({{"F", aftDouble}, {"T", aftString, 5}}, 4096,
                          {{"F", c.descending, false}, {"T", false, c.caseInsensitive}});
        auto a = fixture.table.NewRecord();
        auto b = fixture.table.NewRecord();
        if (c.a)
            fixture.table.SetDouble(a.Get(), 0, *c.a);
        if (c.b)
            fixture.table.SetDouble(b.Get(), 0, *c.b);
        fixture.table.SetText(a.Get(), 1, c.textA);
        fixture.table.SetText(b.Get(), 1, c.textB);
        EXPECT_EQ(fixture.index->CompareRecordKeys(a.Get(), b.Get(), 0), c.expected)
            << c.textA << " / " << c.textB;
        EXPECT_EQ(fixture.index->CompareRecordKeys(b.Get(), a.Get(), 0), -c.expected);
    }
}

TEST(TQLMBTreeKeyRef, OrderOfIntegersBySignWidthAndDirection) {
    struct TCase {
        bool descending;
        std::optional<int32_t> a, b;
        int64_t largeA, largeB;
        int expected;
    };
    // The 32-bit column decides unless both are equal; then the 64-bit one.
    const TCase cases[] = {
        {false, -1, 1, 0, 0, -1},
        {false, INT32_MIN, INT32_MAX, 0, 0, -1},
        {true, INT32_MIN, INT32_MAX, 0, 0, 1},
        {false, std::nullopt, INT32_MIN, 0, 0, -1}, // NULL below every value
        {true, std::nullopt, INT32_MIN, 0, 0, 1},
        {false, std::nullopt, std::nullopt, 1, 2, -1},
        {false, 5, 5, INT64_MIN, INT64_MAX, -1},
        {false, 5, 5, -(int64_t{1} << 40), int64_t{1} << 40, -1},
        {false, 5, 5, int64_t{1} << 40, 1, 1}, // not decided by the low half
        {false, 5, 5, 7, 7, 0},
    };
    // The second column is always ascending, so it only shows through when the first column's
    // values are equal or both null.
    for (const TCase& c : cases) {
        TOneIndex fixture({{"I", aftInteger}, {"L", aftLargeInt}}, 4096,
                          {{"I", c.descending, false}, {"L", false, false}});
        auto a = fixture.table.NewRecord();
        auto b = fixture.table.NewRecord();
        if (c.a)
            fixture.table.SetInt(a.Get(), 0, *c.a);
        if (c.b)
            fixture.table.SetInt(b.Get(), 0, *c.b);
        fixture.table.SetLargeInt(a.Get(), 1, c.largeA);
        fixture.table.SetLargeInt(b.Get(), 1, c.largeB);
        const std::string what = (c.a ? std::to_string(*c.a) : "null") + " / " +
                                 (c.b ? std::to_string(*c.b) : "null") + ", " +
                                 std::to_string(c.largeA) + " / " + std::to_string(c.largeB);
        EXPECT_EQ(fixture.index->CompareRecordKeys(a.Get(), b.Get(), 0), c.expected) << what;
        EXPECT_EQ(fixture.index->CompareRecordKeys(b.Get(), a.Get(), 0), -c.expected) << what;
        // The leading number's sort prefix agrees wherever it decides.
        TQLMBTreeKeyRef& keyRef = fixture.index->KeyRef();
        // The integer prefix is checked only where the leading column differs. With equal or
        // both-null leading values the prefixes must match, and ordering then falls to the 64-bit
        // column.
        ASSERT_TRUE(keyRef.HasIntegerPrefix());
        TQLMMemoryBlock keyA = keyRef.AllocKey();
        TQLMMemoryBlock keyB = keyRef.AllocKey();
        keyRef.KeyFromRecord(a.Get(), keyA.Bytes());
        keyRef.KeyFromRecord(b.Get(), keyB.Bytes());
        const auto prefixA = keyRef.IntegerPrefix(keyA.Bytes());
        const auto prefixB = keyRef.IntegerPrefix(keyB.Bytes());
        if (c.a == c.b)
            EXPECT_TRUE(prefixA == prefixB) << what;
        else
            EXPECT_EQ(prefixA < prefixB ? -1 : 1, c.expected) << what;
    }
}

TEST(TQLMBTreePage, LayoutOfARootLeafIsByteExact) {
    TOneIndex fixture({{"A", aftInteger}}, 4096, {{"A", false, false}});
    auto page = LeafOf(fixture, {7, 9});
    const uint8_t* bytes = page->GetBuffer();
    // The 18-byte page header is compared byte for byte. Entries follow it at 11 bytes each, so
    // entry 1 starts at 18 + 11 = 29.
    const uint8_t header[18] = {1,    1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 1, 0,    5,    0,    2,    0,    0,    0};
    EXPECT_EQ(std::memcmp(bytes, header, sizeof header), 0);
    // Entry 1 at 18 + 11: null flag, the value, record ID {9, 0}.
    EXPECT_EQ(bytes[29], 0);
    EXPECT_EQ(GetLE<int32_t>(bytes + 30), 9);
    EXPECT_EQ(GetLE<int32_t>(bytes + 34), 9);
    EXPECT_EQ(GetLE<uint16_t>(bytes + 38), 0);
    EXPECT_EQ(page->EntrySize(), 11);
    // The capacity is (4096 - 18) / 11 = 370 with integer division. Clearing the leaf flag shrinks
    // entries to 9 bytes, giving (4096 - 18) / 9 = 453.
    EXPECT_EQ(page->Capacity(), 370);
    page->SetLeaf(false);
    EXPECT_EQ(page->Capacity(), (4096 - 18) / 9);
}

TEST(TQLMBTreePage, FindInPageModes) {
    TOneIndex fixture({{"A", aftInteger}}, 4096, {{"A", false, false}});
    // The key 5 fills positions 3 to 7, so leftmost and rightmost searches land on the two ends of
    // that run.
    auto page = LeafOf(fixture, {1, 2, 3, 5, 5, 5, 5, 5, 8, 9});
    TController& controller = page->Controller();
    auto five = fixture.IntKey(5);
    EXPECT_EQ(controller.FindInPage(five.Bytes(), 0, TController::fmLeftmost).Entry, 3);
    EXPECT_EQ(controller.FindInPage(five.Bytes(), 0, TController::fmRightmost).Entry, 7);
    // A search that starts at entry 5 finds the leftmost match at or after 5, not the first 5 on
    // the page.
    EXPECT_EQ(controller.FindInPage(five.Bytes(), 5, TController::fmLeftmost).Entry, 5);
    auto four = controller.FindInPage(fixture.IntKey(4).Bytes(), 0, TController::fmAny);
    // A missing key reports where it would go: 4 falls between 3 at entry 2 and 5 at entry 3, so
    // the entry is 3.
    EXPECT_EQ(four.Result, TController::frNotFound);
    EXPECT_EQ(four.Entry, 3);
    auto empty = LeafOf(fixture, {});
    EXPECT_EQ(empty->Controller().FindInPage(five.Bytes(), 0, TController::fmAny).Result,
              TController::frEmpty);
    // Removing from an empty page is expected to raise 20025 rather than do nothing.
    EXPECT_EQ(CodeOf([&] { empty->Controller().RemoveEntryAt(0); }), 20025);
}

TEST(TQLMBTreePage, EntriesSatisfyingConditions) {
    TOneIndex fixture({{"A", aftInteger}}, 4096, {{"A", false, false}});
    // Entries 0 to 3 hold 10, 20, 20, 30. Each case gives the first and last entry that meet the
    // condition, or -1 when none does. For example, "at least 15" spans entries 1 to 3 even though
    // 15 is not on the page.
    auto page = LeafOf(fixture, {10, 20, 20, 30});
    struct TCase {
        uint8_t kind;
        int32_t key;
        int first; // -1: fails
        int last;
    };
    const TCase cases[] = {
        {TCondition::sckEqual, 20, 1, 2},          {TCondition::sckEqual, 25, -1, -1},
        {TCondition::sckLess, 20, 0, 0},           {TCondition::sckLess, 10, -1, -1},
        {TCondition::sckGreater, 20, 3, 3},        {TCondition::sckGreater, 30, -1, -1},
        {TCondition::sckLessOrEqual, 20, 0, 2},    {TCondition::sckLessOrEqual, 5, -1, -1},
        {TCondition::sckGreaterOrEqual, 20, 1, 3}, {TCondition::sckGreaterOrEqual, 31, -1, -1},
        {TCondition::sckGreaterOrEqual, 15, 1, 3}, {TCondition::sckLessOrEqual, 25, 0, 2},
    };
    for (const TCase& c : cases) {
        auto key = fixture.IntKey(c.key);
        TQLMKeyPath path;
        // The path is cleared between the two searches so that the deepest level reflects only the
        // search just made.
        bool found = page->Controller().FirstSatisfying(key.Bytes(), c.kind, path);
        EXPECT_EQ(found ? path.Deepest().EntryNo : -1, c.first) << int(c.kind) << " " << c.key;
        path.Clear();
        found = page->Controller().LastSatisfying(key.Bytes(), c.kind, path);
        EXPECT_EQ(found ? path.Deepest().EntryNo : -1, c.last) << int(c.kind) << " " << c.key;
    }
}

TEST(TQLMBTreePage, CapacityAndMergeTests) {
    // The page size leaves room for exactly four 11-byte entries after the 18-byte header.
    TOneIndex fixture({{"A", aftInteger}}, 18 + 4 * 11, {{"A", false, false}});
    auto full = LeafOf(fixture, {1, 2, 3, 4});
    EXPECT_FALSE(full->Controller().HasRoom());
    EXPECT_FALSE(full->Controller().IsOverfull());
    EXPECT_FALSE(full->Controller().IsUnderfull()); // the root never is
    // Clearing the root flag makes the half-full rule apply. With 1 of 4 entries, 11 bytes of 44,
    // the page falls below half.
    full->SetRoot(false);
    full->Controller().RemoveEntryAt(0);
    full->Controller().RemoveEntryAt(0);
    EXPECT_FALSE(full->Controller().IsUnderfull()); // 2 x 11 is half of 44
    full->Controller().RemoveEntryAt(0);
    EXPECT_TRUE(full->Controller().IsUnderfull());

    auto three = LeafOf(fixture, {5, 6, 7});
    auto one = LeafOf(fixture, {8});
    // One entry plus three entries would fill all four slots, and the test expects that to be
    // refused; with zero entries the merge is allowed.
    EXPECT_FALSE(one->Controller().CanMergeWith(*three)); // 4 entries leave no room to spare
    one->Controller().RemoveEntryAt(0);
    EXPECT_TRUE(one->Controller().CanMergeWith(*three)); // an empty page moves nothing
}

// Rows sorted whole by their keys: in one run or in many merged from a
// file, the same order (equal keys in the order the rows came, descending),
// each row with its own record, and whether its key equals the one before.
// A set interrupt stops the merge and the played tie order.
TEST(TQLMRowSort, RunsMergedFromAFileSortAsOneRunAndStopAtTheInterrupt) {
    TOneIndex fixture({{"A", aftInteger}}, 4096, {{"A", true, false}});
    TQLMBTreeKeyRef& keyRef = fixture.index->KeyRef();
    constexpr uint32_t kRows = 5000;
    // Rows whose number leaves remainder 3 by 997 (3, 1000, 1997, 2994, 3991) get null keys. The
    // others get values from 0 to 1699, so many rows share a key.
    const auto valueOf = [](uint32_t row) -> std::optional<int32_t> {
        if (row % 997 == 3)
            return std::nullopt;
        return static_cast<int32_t>(row * 7919 % kRows % 1700);
    };
    struct TTaken {
        uint32_t row;
        uint32_t record;
        bool equal;
        bool operator==(const TTaken&) const = default;
    };
    const TQLMKeySortOrder order(keyRef, false);
    const auto keySize = static_cast<uint32_t>(keyRef.KeySize);
    // The row number is stored as each row's record bytes, so every sorted row can be checked
    // against its own payload. The budget decides whether the rows fit in one run or spill into
    // many.
    const auto sort = [&](size_t budget, size_t* runs) {
        TQLMRowSort rows(order, {budget});
        for (uint32_t row = 0; row < kRows; ++row)
            rows.Add(fixture.IntKey(valueOf(row)).Bytes(), keySize, &row, sizeof row);
        std::vector<TTaken> taken;
        rows.Merge([&](const TQLMSortedRow& sorted) {
            uint32_t copied = 0;
            std::memcpy(&copied, sorted.Record, sizeof copied);
            taken.push_back({sorted.Row, copied, sorted.EqualToBefore});
        });
        *runs = rows.Runs();
        return taken;
    };
    size_t runs = 0;
    const std::vector<TTaken> once = sort(size_t{1} << 20, &runs);
    EXPECT_EQ(runs, 1u);
    size_t manyRuns = 0;
    // A 4096-byte budget forces more than ten runs, and their merge must give exactly the
    // sequence, record and equality flag of the single run.
    EXPECT_EQ(sort(4096, &manyRuns), once);
    EXPECT_GT(manyRuns, 10u);
    ASSERT_EQ(once.size(), size_t{kRows});
    for (size_t i = 1; i < once.size(); ++i) {
        const std::optional<int32_t> a = valueOf(once[i - 1].row);
        const std::optional<int32_t> b = valueOf(once[i].row);
        EXPECT_EQ(once[i].record, once[i].row);
        EXPECT_EQ(once[i].equal, a == b) << i;
        // Equal keys keep the rows' arrival order. Where both keys are values, the descending
        // index puts the larger first; a null on either side is not compared here.
        if (a == b) {
            EXPECT_LT(once[i - 1].row, once[i].row) << i;
        } else if (a && b) {
            EXPECT_GT(*a, *b) << i;
        }
    }

    // The interrupt is already set before Merge, so both the in-memory path and the file-merge
    // path are expected to stop with 11642 before handing out any row.
    std::atomic<bool> stop{true};
    const TQLMInterrupt interrupt(stop);
    for (const size_t budget : {size_t{1} << 20, size_t{4096}}) {
        TQLMRowSort rows(order, {budget});
        for (uint32_t row = 0; row < 100; ++row)
            rows.Add(fixture.IntKey(valueOf(row)).Bytes(), keySize, &row, sizeof row);
        EXPECT_EQ(CodeOf([&] { rows.Merge([](const TQLMSortedRow&) {}); }), 11642);
    }
    EXPECT_EQ(CodeOf([] {
                  // Tie ordering is expected to honour the same interrupt and raise the same code.
                  TQLMTieOrder::Order(std::vector<uint32_t>(10, 0), {4096, 18, 10, 10});
              }),
              11642);
}

// Keys led by a whole number sort on their prefixes first: where the number
// is the whole key, equal prefixes are taken for equal keys without a
// comparison; where a column follows, that column still orders them. Either
// way the rows come out as a sort without prefixes hands them out, ties in
// the order the rows came, in one run, merged from a file, or the first
// rows alone.
TEST(TQLMRowSort, KeysLedByAWholeNumberSortOnTheirPrefixesAsOnTheirKeys) {
    struct TCase {
        const char* name;
        std::vector<TQLMIndexTestTable::TColumn> columns;
        std::vector<TQLMIndexColumn> index;
        std::function<void(const TQLMIndexTestTable&, void*, uint32_t)> fill;
    };
    // Rows whose number leaves remainder 5 by 211 are left null, so null keys also take part in
    // the prefix comparison.
    const auto some = [](uint32_t row) { return row % 211 != 5; };
    const std::vector<TCase> cases = {
        {"integer descending",
         {{"A", aftInteger}},
         {{"A", true, false}},
         [&](const TQLMIndexTestTable& table, void* record, uint32_t row) {
             if (some(row))
                 table.SetInt(record, 0, static_cast<int32_t>(row * 7919 % 1301) - 650);
         }},
        {"large integer",
         {{"A", aftLargeInt}},
         {{"A", false, false}},
         [&](const TQLMIndexTestTable& table, void* record, uint32_t row) {
             // At most 2 is added to each value, so INT64_MAX - 2 reaches INT64_MAX at most and
             // never overflows. INT64_MIN and 1 << 40 cover prefixes that differ only in their
             // high bits.
             const int64_t values[] = {INT64_MIN, -1, 0, 1, INT64_MAX - 2, int64_t{1} << 40};
             if (some(row))
                 table.SetLargeInt(record, 0, values[row * 7919 % 6] + row % 3);
         }},
        {"integer and a second column",
         {{"A", aftInteger}, {"B", aftInteger}},
         {{"A", false, false}, {"B", true, false}},
         [&](const TQLMIndexTestTable& table, void* record, uint32_t row) {
             // Only 7 leading values occur, so many rows share a prefix, and the descending second
             // column must still order them.
             table.SetInt(record, 0, static_cast<int32_t>(row % 7));
             if (some(row))
                 table.SetInt(record, 1, static_cast<int32_t>(row * 7919 % 97));
         }},
    };
    struct TTaken {
        uint32_t row;
        bool equal;
        bool operator==(const TTaken&) const = default;
    };
    constexpr uint32_t kRows = 3000;
    for (const TCase& c : cases) {
        TOneIndex fixture(c.columns, 4096, c.index);
        const TQLMBTreeKeyRef& keyRef = fixture.index->KeyRef();
        const auto keySize = static_cast<uint32_t>(keyRef.KeySize);
        // Keys are built once and reused, so every sort, plain or prefixed, sees identical bytes.
        std::vector<uint8_t> keys(size_t{kRows} * keySize);
        for (uint32_t row = 0; row < kRows; ++row) {
            auto record = fixture.table.NewRecord();
            c.fill(fixture.table, record.Get(), row);
            keyRef.KeyFromRecord(record.Get(), keys.data() + size_t{row} * keySize);
        }
        const auto sort = [&](bool prefixed, size_t budget, int64_t keepRows) {
            const TQLMKeySortOrder order(keyRef, prefixed);
            // A keepRows of -1 keeps every row; a positive count keeps only that many leading rows
            // of the sorted order.
            TQLMRowSort rows(order, {budget, keepRows});
            for (uint32_t row = 0; row < kRows; ++row)
                rows.Add(keys.data() + size_t{row} * keySize, keySize, nullptr, 0u);
            std::vector<TTaken> taken;
            rows.Merge([&](const TQLMSortedRow& sorted) {
                taken.push_back({sorted.Row, sorted.EqualToBefore});
            });
            return taken;
        };
        const std::vector<TTaken> plain = sort(false, size_t{1} << 20, -1);
        ASSERT_EQ(plain.size(), size_t{kRows}) << c.name;
        size_t equal = 0;
        for (size_t i = 1; i < plain.size(); ++i) {
            const uint8_t* a = keys.data() + size_t{plain[i - 1].row} * keySize;
            const uint8_t* b = keys.data() + size_t{plain[i].row} * keySize;
            // The sort without prefixes is checked against the key comparison itself: the order
            // never decreases, the equality flag marks exactly the zero comparisons, and ties stay
            // in row order.
            const int compared = keyRef.CompareCarrying(a, a + keySize, b, b + keySize);
            EXPECT_LE(compared, 0) << c.name << " " << i;
            EXPECT_EQ(plain[i].equal, compared == 0) << c.name << " " << i;
            if (compared == 0) {
                EXPECT_LT(plain[i - 1].row, plain[i].row) << c.name << " " << i;
            }
            equal += plain[i].equal ? 1 : 0;
        }
        // At least one tie must occur, or the tie order and the equality flag would go untested.
        EXPECT_GT(equal, 0u) << c.name;
        EXPECT_EQ(sort(true, size_t{1} << 20, -1), plain) << c.name;
        EXPECT_EQ(sort(true, 4096, -1), plain) << c.name;
        const std::vector<TTaken> first(plain.begin(), plain.begin() + 100);
        // Keeping 100 rows must return the same first 100 rows, with the same equality flags, as
        // the full sort.
        EXPECT_EQ(sort(true, size_t{1} << 20, 100), first) << c.name;
    }
}

} // namespace
