#include "dbengine/storage/TQLMTemporaryTableData.h"

#include "QLMBuiltInDatabaseTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMKeyTextCache.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMTemporaryDatabaseData.h"
#include "dbengine/storage/TQLMTemporaryRecordManager.h"
#include "platform/rtl/InvariantChecks.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// "TEMP" whose tables keep `RowsInMemory` rows in memory before they spill,
// up to `KeyTextBytes` of the texts their keys are compared by, and whose
// sorts by texts hold up to `SortBytes` (0: their own bound).
template <int32_t RowsInMemory, size_t KeyTextBytes = TQLMKeyTextCache::kMostBytes,
          size_t SortBytes = 0>
class TTemporaryDatabaseKeeping : public TQLMTemporaryDatabaseData {
public:
    static constexpr int32_t kRowsInMemory = RowsInMemory;
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override {
        return AddTableData(std::make_unique<TQLMTemporaryTableData>(
            *this, cursor.TableName, kRowsInMemory, KeyTextBytes, SortBytes));
    }
};

// Only three rows in memory.
using TSmallTemporaryDatabase = TTemporaryDatabaseKeeping<3>;
// Enough rows in memory for a BLOB file of a few of its memory blocks before
// it moves to disk.
using TMidTemporaryDatabase = TTemporaryDatabaseKeeping<4000>;
// BLOB files that may keep more than a megabyte in memory: past it they
// move into a memory file, and from there to disk, read and written through
// windows.
using TLargeTemporaryDatabase = TTemporaryDatabaseKeeping<150000>;

using TEnv = TQLMBuiltInTestEnvironment<TSmallTemporaryDatabase>;
using TValues = std::vector<std::optional<int32_t>>;

TQLMTemporaryTableData& TemporaryTable(TEnv& env, const std::string& name) {
    return static_cast<TQLMTemporaryTableData&>(*env.Find(name));
}

std::string Text(int32_t a) {
    return std::string(size_t(a) * 100 + 1, char('a' + a % 26));
}

// Rows A = 9, 8, ... 0 with a BLOB value on every odd A, through a cursor of
// an index on A; the cursor stays open.
template <class TEnvironment>
std::unique_ptr<TQLMTableTestCursor> MakeResultTable(TEnvironment& env, const std::string& name) {
    env.CreateTable(name, {{"A"}, {"Data", aftMemo}}, {{"ByA", {"A"}}});
    TQLMTableData& table = *env.Find(name);
    auto t = env.Open(name);
    for (int32_t a = 9; a >= 0; --a) {
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        if (a % 2 == 1)
            WriteBlob(table, *t, 1, Text(a));
        t->PostRecord(true);
    }
    return t;
}

void ExpectResultTable(TQLMTableData& table, TQLMTableTestCursor& t) {
    EXPECT_EQ(Column(t, "A"), (TValues{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    t.SetIndexName("ByA");
    EXPECT_EQ(Column(t, "A"), (TValues{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int32_t a : {1, 2, 9}) {
        t.SetRecNo(a + 1);
        ASSERT_EQ(t.GetRecord(grmCurrent), grrOK);
        if (a % 2 == 1)
            EXPECT_EQ(ReadBlob(table, t, 1), Text(a)) << a;
        else
            EXPECT_TRUE(IsNullBitSet(t.RecordBuffer, 1));
    }
    t.SetIndexName("");
}

TEST(TQLMTemporaryTableData, CreatingRefusesForeignKeysAndEmptyDefinitions) {
    TEnv env;
    EXPECT_EQ(CodeOf([&] { env.CreateTable("T", {}); }), 10132);
    env.CreateTable("Parent", {{"ID"}}, {{"PK", {"ID"}, true, true}});
    TQLMConstraintDefs constraints;
    constraints.Add(ForeignKey("FK", "Parent", {"PID"}));
    EXPECT_EQ(CodeOf([&] { env.CreateTable("Child", {{"PID"}}, {}, constraints); }), 11426);
    EXPECT_EQ(env.Find("Child")->FieldManager(), nullptr);
}

TEST(TQLMTemporaryTableData, RowsAreAppendedInOrderAndNeverChanged) {
    TEnv env;
    env.CreateTable("T", {{"A"}});
    TQLMTableData& table = *env.Find("T");
    auto t = env.Open("T");
    EXPECT_EQ(t->GetRecord(grmNext), grrEOF);
    for (int32_t a : {30, 10, 20})
        Insert(*t, {{"A", a}});
    EXPECT_EQ(Column(*t, "A"), (TValues{30, 10, 20}));
    t->SetRecNo(1);
    EXPECT_EQ(t->CurrentRecordID, TQLMTemporaryRecordManager::RecordIDOf(0));
    EXPECT_EQ(t->GetRecNo(), 1);
    table.SetPhysicalRecNo(*t, 0);
    EXPECT_EQ(table.GetPhysicalRecNo(*t), 1);
    EXPECT_TRUE(table.CurrentRecordExists(*t));
    t->CurrentRecordID = TQLMTemporaryRecordManager::RecordIDOf(3);
    EXPECT_FALSE(table.CurrentRecordExists(*t)) << "the count is no record";

    t->SetRecNo(2);
    t->GetRecord(grmCurrent);
    Put(*t, "A", 99);
    EXPECT_FALSE(table.UpdateRecord(*t));
    EXPECT_FALSE(table.DeleteRecord(*t));
    EXPECT_EQ(CodeOf([&] { t->DeleteAllRecords(); }), 11301);
    EXPECT_EQ(Column(*t, "A"), (TValues{30, 10, 20}));
}

// Where a cursor stands after a move, and what it read.
std::string Step(TQLMCursor& cursor, uint8_t result) {
    std::string text =
        std::to_string(result) + "@" +
        std::to_string(TQLMTemporaryRecordManager::RecordNumber(cursor.CurrentRecordID)) +
        (cursor.BeforeFirst ? "<" : "") + (cursor.AfterLast ? ">" : "");
    if (result == nrFound)
        for (const char* field : {"A", "B"}) {
            const std::optional<int32_t> value = Get(cursor, field);
            text += value ? "," + std::to_string(*value) : ",null";
        }
    return text;
}

// Rows appended plainly read back as posted rows do, both sides of the
// memory limit, and a table's own moves give what its general moves give.
TEST(TQLMTemporaryTableData, PlainAppendsAndStepsMatchPostsAndGeneralMoves) {
    using TPlainAppend = TQLMTemporaryTableData::TPlainAppend;
    TEnv env;
    env.CreateTable("Posted", {{"A"}, {"B"}});
    env.CreateTable("Plain", {{"A"}, {"B"}});
    TQLMTemporaryTableData& table = TemporaryTable(env, "Plain");
    auto posted = env.Open("Posted");
    auto plain = env.Open("Plain");
    constexpr int32_t kRows = 25; // beyond the memory and two write buffers
    for (int32_t a = 0; a < kRows; ++a) {
        const std::optional<int32_t> b = a % 4 == 1 ? std::nullopt : std::optional<int32_t>(a * 10);
        Insert(*posted, {{"A", a}, {"B", b}});
        plain->InitRecordBuffer(plain->RecordBuffer, true);
        Put(*plain, "A", a);
        Put(*plain, "B", b);
        ASSERT_EQ(table.AppendPlainRow(*plain, plain->RecordBuffer), TPlainAppend::Appended);
        EXPECT_EQ(plain->CurrentRecordID, posted->CurrentRecordID) << a;
        EXPECT_FALSE(plain->BeforeFirst || plain->AfterLast);
    }
    ASSERT_NE(table.Rows()->SpillFile(), nullptr);
    EXPECT_TRUE(IsNamelessTemporaryFile(*table.Rows()->SpillFile()));
    EXPECT_EQ(Column(*plain, "B"), Column(*posted, "B"));

    // The same moves through the table's own path and the general one.
    auto general = env.Open("Plain");
    const auto move = [&](auto&& place, uint8_t mode) {
        place(*plain);
        place(*general);
        const std::string own = Step(*plain, table.GetRecord(*plain, mode));
        EXPECT_EQ(own, Step(*general, table.TQLMTableData::GetRecord(*general, mode))) << int(mode);
        return own;
    };
    const auto stay = [](TQLMCursor&) {};
    const auto begin = [](TQLMCursor& c) { c.SetToBegin(); };
    const auto end = [](TQLMCursor& c) { c.SetToEnd(); };
    std::vector<std::string> forward;
    forward.push_back(move(begin, nmNext));
    for (int32_t i = 1; i <= kRows; ++i)
        forward.push_back(move(stay, nmNext));
    EXPECT_EQ(forward[2], "0@2,2,20");
    EXPECT_EQ(forward[5], "0@5,5,null");
    EXPECT_EQ(forward.back(), "2@24>");
    EXPECT_EQ(move(stay, nmCurrent), "3@24>");
    EXPECT_EQ(move(stay, nmPrior), "0@24,24,240");
    EXPECT_EQ(move(end, nmPrior), "0@24,24,240");
    for (int32_t i = kRows - 1; i >= 1; --i)
        move(stay, nmPrior);
    EXPECT_EQ(move(stay, nmPrior), "1@0<");
    for (int64_t recNo : {1, 3, 4, 13, 14, 25}) {
        const auto at = [&](TQLMCursor& c) { c.SetRecNo(recNo); };
        EXPECT_EQ(move(at, nmCurrent), forward[static_cast<size_t>(recNo - 1)]);
        move(at, nmNext);
        move(at, nmPrior);
    }
    EXPECT_EQ(move(begin, nmCurrent).substr(0, 2), "3@");
    EXPECT_EQ(move(begin, nmPrior).substr(0, 2), "1@");

    // A table with an index or BLOB columns takes each row through the whole insert.
    auto result = MakeResultTable(env, "Result");
    TQLMTemporaryTableData& indexed = TemporaryTable(env, "Result");
    result->InitRecordBuffer(result->RecordBuffer, true);
    Put(*result, "A", 10);
    EXPECT_EQ(indexed.AppendPlainRow(*result, result->RecordBuffer), TPlainAppend::NotPlain);
    EXPECT_EQ(indexed.Rows()->RecordCount, 10);
}

TEST(TQLMTemporaryTableData, RowsSpillToFilesThatGoWithTheLastCursor) {
    TEnv env;
    const int held = HeldTemporaryFiles();
    auto t = MakeResultTable(env, "Result");
    TQLMTemporaryTableData& table = TemporaryTable(env, "Result");
    ExpectResultTable(table, *t);
    EXPECT_EQ(table.Rows()->RecordsInMemory(), TSmallTemporaryDatabase::kRowsInMemory);
    ASSERT_NE(table.Rows()->SpillFile(), nullptr);
    ASSERT_NE(table.BlobFile(), nullptr);
    EXPECT_TRUE(IsNamelessTemporaryFile(*table.Rows()->SpillFile()));
    EXPECT_TRUE(IsNamelessTemporaryFile(*table.BlobFile()));
    EXPECT_EQ(HeldTemporaryFiles(), held + 2);

    t->KeepTemporaryTable = true;
    t.reset();
    ASSERT_NE(env.Find("Result"), nullptr) << "kept by its cursor's wish";
    t = env.Open("Result");
    auto second = env.Open("Result");
    t.reset();
    EXPECT_NE(env.Find("Result"), nullptr) << "a cursor is still open";
    second.reset();
    EXPECT_EQ(env.Find("Result"), nullptr);
    EXPECT_EQ(HeldTemporaryFiles(), held);
}

// With the rows in memory their BLOB values are kept in memory too: no file
// is made for them, and every value reads back.
TEST(TQLMTemporaryTableData, BlobValuesOfRowsInMemoryMakeNoFile) {
    TQLMBuiltInTestEnvironment<TQLMTemporaryDatabaseData> env;
    env.CreateTable("Result", {{"A"}, {"Data", aftMemo}});
    TQLMTemporaryTableData& table = static_cast<TQLMTemporaryTableData&>(*env.Find("Result"));
    auto t = env.Open("Result");
    for (int32_t a = 0; a < 50; ++a) {
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        WriteBlob(table, *t, 1, Text(a));
        t->PostRecord(true);
    }
    EXPECT_EQ(table.BlobFile(), nullptr);
    t->SetToBegin();
    for (int32_t a = 0; a < 50; ++a) {
        ASSERT_EQ(t->GetRecord(grmNext), grrOK);
        EXPECT_EQ(ReadBlob(table, *t, 1), Text(a)) << a;
    }
}

TEST(TQLMTemporaryTableData, EmptyingKeepsTheTableReadyForNewRowsAndValues) {
    TEnv env;
    const int held = HeldTemporaryFiles();
    auto t = MakeResultTable(env, "Result");
    TQLMTemporaryTableData& table = TemporaryTable(env, "Result");
    t->KeepTemporaryTable = true;
    t->CloseTable();
    EXPECT_EQ(HeldTemporaryFiles(), held + 2);
    table.EmptyTable(*t);
    EXPECT_EQ(HeldTemporaryFiles(), held);
    t = env.Open("Result");
    EXPECT_EQ(t->GetRecordCount(), 0);
    t->InitRecordBuffer(t->RecordBuffer, true);
    Put(*t, "A", 1);
    WriteBlob(table, *t, 1, "after");
    t->PostRecord(true);
    t->SetIndexName("ByA");
    t->SetRecNo(1);
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(ReadBlob(table, *t, 1), "after");
}

// The keys of a memo column order its texts, not the places of its values;
// an emptied table's new values take the places of the old ones, and are
// ordered by their own texts.
TEST(TQLMTemporaryTableData, AnIndexOverAMemoOrdersItsTextsAlsoAfterEmptying) {
    TEnv env;
    env.CreateTable("Result", {{"A"}, {"Data", aftMemo}}, {{"ByData", {"Data"}}});
    TQLMTemporaryTableData& table = TemporaryTable(env, "Result");
    auto t = env.Open("Result");
    const auto fill = [&](const std::string& texts) {
        for (int32_t a = 0; a < static_cast<int32_t>(texts.size()); ++a) {
            t->InitRecordBuffer(t->RecordBuffer, true);
            Put(*t, "A", a);
            WriteBlob(table, *t, 1, std::string(1, texts[a]));
            t->PostRecord(true);
        }
        t->SetIndexName("ByData");
    };
    fill("cadb");
    EXPECT_EQ(Column(*t, "A"), (TValues{1, 3, 0, 2}));
    t->KeepTemporaryTable = true;
    t->CloseTable();
    table.EmptyTable(*t);
    t = env.Open("Result");
    fill("bdac");
    EXPECT_EQ(Column(*t, "A"), (TValues{2, 0, 3, 1}));
}

// The row in the cursor's buffer goes to the sort, where there is one, as
// the local cursor's post hands it on; else into the table.
void PostOrSort(TQLMCursor& cursor, TQLMSortedRows* sort) {
    if (sort != nullptr)
        sort->Add(cursor.RecordBuffer);
    else
        cursor.PostRecord(true);
}

// A text there `copies` times among `rows` rows, in no order: texts alike
// in their first sixteen characters, texts equal but for case, a text longer
// than a sort reads of its runs at a time; NULL as often as a text.
std::optional<std::string> RepeatedText(int32_t row, int32_t rows, int32_t copies) {
    if (row % (rows / copies) == 5)
        return std::nullopt;
    const int32_t k = row * 7919 % rows % (rows / copies);
    if (k == 9)
        return std::string(100'000, 'l');
    std::string text = std::to_string(k / 4);
    if (k % 4 == 1)
        text = "a prefix sixteen long or more " + text;
    else if (k % 4 == 2)
        text = "A PREFIX SIXTEEN LONG OR MORE " + text;
    else if (k % 4 == 3)
        text = "a prefix sixteen long or MORE " + text;
    return text;
}

// The rows of A in the order of a new index over the memo column, whose
// text of row A is textOf(A) (NULL where none), descending where asked; with
// the texts read from the BLOB file for the build. With `rowsFollow` the
// rows go through a sort before they are stored.
struct TTextSortRun {
    TValues Order;
    uint64_t TextReads;
    uint64_t SortRuns;
};

template <class TDatabase, class TTextOf>
TTextSortRun SortTexts(int32_t rows, const TTextOf& textOf, bool descending,
                       bool rowsFollow = false) {
    TQLMBuiltInTestEnvironment<TDatabase> env;
    env.CreateTable("Result", {{"A"}, {"Data", aftMemo}});
    auto& table = static_cast<TQLMTemporaryTableData&>(*env.Find("Result"));
    auto t = env.Open("Result");
    auto defs = Indexes({{"ByData", {"Data"}}});
    TQLMIndexDef& def = *defs->GetIndexDef(0);
    def.GetColumn(0).Descending = descending;
    const uint64_t runsBefore = table.SortRuns();
    std::unique_ptr<TQLMSortedRows> sort = rowsFollow ? table.SortRows(*t, def, {}, {}) : nullptr;
    EXPECT_EQ(sort != nullptr, rowsFollow);
    for (int32_t a = 0; a < rows; ++a) {
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        if (const std::optional<std::string> text = textOf(a))
            WriteBlob(table, *t, 1, *text);
        PostOrSort(*t, sort.get());
    }
    // The B-tree's self-check after the build compares its keys once more.
    const uint64_t before = rowsFollow ? 0 : table.KeyTextReads();
    {
        const InvariantChecks::TScope unchecked(false);
        if (sort)
            sort->Store();
        sort.reset();
        table.AddIndex(def, *t);
    }
    const uint64_t reads = table.KeyTextReads() - before;
    const uint64_t runs = table.SortRuns() - runsBefore;
    // A cursor opened after the index was added knows it.
    t->KeepTemporaryTable = true;
    t->CloseTable();
    t = env.Open("Result");
    t->SetIndexName("ByData");
    return {Column(*t, "A"), reads, runs};
}

// Over rows whose texts repeat.
template <class TDatabase>
TTextSortRun SortRepeatedTexts(int32_t rows, int32_t copies, bool descending) {
    return SortTexts<TDatabase>(
        rows, [&](int32_t a) { return RepeatedText(a, rows, copies); }, descending);
}

// A result's sort reads each text it is ordered by a bounded number of times,
// whatever the texts the table keeps and however often the sort and the
// build compare them: keys there twice (built in key order), three times
// (built row by row), ascending and descending, sorted in memory at once or
// in many runs merged from a file. The order is the one of the plain way.
TEST(TQLMTemporaryTableData, ASortReadsItsTextsNotOnceAComparison) {
    using TKeepingLittle = TTemporaryDatabaseKeeping<4000, size_t{64} << 10>;
    using TSortingInRuns = TTemporaryDatabaseKeeping<4000, size_t{64} << 10, size_t{16} << 10>;
    constexpr int32_t kRows = 3000;
    using QLMShortcuts::TShortcut;
    const QLMShortcuts::TScope allOn(true);
    for (const int32_t copies : {2, 3})
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::to_string(copies) + (descending ? " desc" : " asc"));
            QLMShortcuts::Set(TShortcut::SortTextsOnce, false);
            const TTextSortRun plain = SortRepeatedTexts<TKeepingLittle>(kRows, copies, descending);
            ASSERT_EQ(plain.Order.size(), size_t{kRows});
            QLMShortcuts::Set(TShortcut::SortTextsOnce, true);
            const TTextSortRun once = SortRepeatedTexts<TKeepingLittle>(kRows, copies, descending);
            EXPECT_LE(once.TextReads, uint64_t{2} * kRows);
            EXPECT_EQ(once.SortRuns, 1u);
            EXPECT_EQ(once.Order, plain.Order);
            const TTextSortRun runs = SortRepeatedTexts<TSortingInRuns>(kRows, copies, descending);
            EXPECT_LE(runs.TextReads, uint64_t{2} * kRows);
            EXPECT_GT(runs.SortRuns, 10u);
            EXPECT_EQ(runs.Order, plain.Order);
        }
}

// Texts of `textBytes` each, distinct and in no order.
template <class TDatabase>
TTextSortRun SortLongTexts(int32_t rows, size_t textBytes, bool rowsFollow) {
    const auto textOf = [&](int32_t a) -> std::optional<std::string> {
        std::string text = std::to_string(a * 7919 % rows);
        text.resize(textBytes, 'x');
        return text;
    };
    return SortTexts<TDatabase>(rows, textOf, false, rowsFollow);
}

// A sort's runs hold what its budget holds of the bytes its rows carry:
// texts of a kilobyte under a budget of 64 KB make runs of about sixty rows,
// whether the sort takes the keys alone or whole rows before they are stored
// (a budget that counts more than the stored bytes makes more runs, a row
// a run at worst; one that counts less, fewer). The order is the plain way's.
TEST(TQLMTemporaryTableData, ASortsRunsHoldWhatItsBudgetHolds) {
    constexpr size_t kBudget = size_t{64} << 10;
    constexpr int32_t kRows = 3000;
    constexpr size_t kTextBytes = 1000;
    using TKeysSorted = TTemporaryDatabaseKeeping<4000, size_t{64} << 10, kBudget>;
    using TRowsSorted = TTemporaryDatabaseKeeping<500, size_t{64} << 10, kBudget>;
    // The runs the texts alone would fill.
    const double filled = double{kRows} * kTextBytes / kBudget;
    using QLMShortcuts::TShortcut;
    for (const bool rowsFollow : {false, true}) {
        SCOPED_TRACE(rowsFollow ? "whole rows" : "keys");
        const QLMShortcuts::TScope allOn(true);
        const TTextSortRun run = rowsFollow ? SortLongTexts<TRowsSorted>(kRows, kTextBytes, true)
                                            : SortLongTexts<TKeysSorted>(kRows, kTextBytes, false);
        EXPECT_GE(static_cast<double>(run.SortRuns), filled);
        EXPECT_LE(static_cast<double>(run.SortRuns), filled * 1.25);
        QLMShortcuts::Set(TShortcut::SortTextsOnce, false);
        QLMShortcuts::Set(TShortcut::RowsInKeyOrder, false);
        const TTextSortRun plain = SortLongTexts<TKeysSorted>(kRows, kTextBytes, false);
        ASSERT_EQ(plain.Order.size(), size_t{kRows});
        EXPECT_EQ(run.Order, plain.Order);
    }
}

// Rows in memory as TMidTemporaryDatabase keeps them, whose sorts hold
// 64 KB: a sort of their whole rows goes through many runs.
using TMidSortingInRuns = TTemporaryDatabaseKeeping<4000, TQLMKeyTextCache::kMostBytes, 64 << 10>;

// How a result's index is built over rows whose texts tie.
struct TTiedSort {
    int32_t Copies;       // each text there so often (NULL as often as a text)
    bool Descending;      // the index's order on S
    bool Falling;         // rows each no greater than the one before, else in no order
    bool RowsFollow;      // the rows go through a sort before they are stored
    bool CaseInsensitive; // texts that differ in case alone (every other) tie too
};

// The rows of A in the order of a new index over the text column S (then
// B), built over `rows` rows; enough of them for an index of three levels.
// With `storage` the rows of A as they are stored afterwards.
template <class TDatabase = TMidTemporaryDatabase>
TValues SortTiedTexts(int32_t rows, const TTiedSort& sort, TValues* storage = nullptr) {
    TQLMBuiltInTestEnvironment<TDatabase> env;
    env.CreateTable("Result", {{"A"}, {"S", aftString, 40}, {"B"}});
    auto& table = static_cast<TQLMTemporaryTableData&>(*env.Find("Result"));
    auto t = env.Open("Result");
    auto defs = Indexes({{"ByS", {"S", "B"}}});
    TQLMIndexDef& def = *defs->GetIndexDef(0);
    def.GetColumn(0).Descending = sort.Descending;
    def.GetColumn(0).CaseInsensitive = sort.CaseInsensitive;
    std::unique_ptr<TQLMSortedRows> sorting =
        sort.RowsFollow ? table.SortRows(*t, def, {}, {}) : nullptr;
    EXPECT_EQ(sorting != nullptr, sort.RowsFollow);
    for (int32_t a = 0; a < rows; ++a) {
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        const int32_t k =
            sort.Falling ? (rows - 1 - a) / sort.Copies : a * 7919 % rows % (rows / sort.Copies);
        char text[16];
        std::snprintf(text, sizeof text, a % 2 == 0 ? "tie %08d" : "TIE %08d", k);
        if (k != 5)
            PutText(*t, "S", text);
        if (k % 7 == 3)
            Put(*t, "B", a % 3);
        PostOrSort(*t, sorting.get());
    }
    if (sorting)
        sorting->Store();
    sorting.reset();
    table.AddIndex(def, *t);
    t->KeepTemporaryTable = true;
    t->CloseTable();
    t = env.Open("Result");
    if (storage != nullptr)
        *storage = Column(*t, "A");
    t->SetIndexName("ByS");
    return Column(*t, "A");
}

std::string Describe(const TTiedSort& sort) {
    return std::to_string(sort.Copies) + (sort.Descending ? " desc" : " asc") +
           (sort.Falling ? " falling" : "") + (sort.CaseInsensitive ? " nocase" : "");
}

// Where keys are there three times or more, the order of equal keys is the
// one their searches and splits give them row by row: played over their
// ranks, it is the same, from a few equal keys to all of them, ascending and
// descending, in no order and each at the front, over inner pages that
// split too.
TEST(TQLMTemporaryTableData, ManyEqualKeysReadAsTheRowByRowBuildPutsThem) {
    using QLMShortcuts::TShortcut;
    const QLMShortcuts::TScope allOn(true);
    constexpr int32_t kRows = 12000;
    for (const int32_t copies : {3, 10, 1000, kRows})
        for (const bool descending : {false, true})
            for (const bool falling : {false, true}) {
                const TTiedSort sort{copies, descending, falling, false, true};
                SCOPED_TRACE(Describe(sort));
                QLMShortcuts::Set(TShortcut::RankedTieOrder, true);
                const TValues played = SortTiedTexts(kRows, sort);
                QLMShortcuts::Set(TShortcut::RankedTieOrder, false);
                const uint64_t asked = QLMShortcuts::AskedOff(TShortcut::RankedTieOrder);
                const TValues rowByRow = SortTiedTexts(kRows, sort);
                EXPECT_GT(QLMShortcuts::AskedOff(TShortcut::RankedTieOrder), asked);
                ASSERT_EQ(rowByRow.size(), size_t{kRows});
                EXPECT_EQ(played, rowByRow);
            }
}

// A result whose rows go through a sort before they are stored has them
// sorted whole, in runs merged from a file, and stored in the index's
// order (equal keys in the order they came), and read through
// the index as the build over the rows as they were reads them, ties
// (twice, many times, all alike), NULLs, a second key column, case and
// descending order included, with the tie order played or built row by row.
TEST(TQLMTemporaryTableData, RowsWrittenAnewInKeyOrderReadAsBefore) {
    using QLMShortcuts::TShortcut;
    const QLMShortcuts::TScope allOn(true);
    constexpr int32_t kRows = 12000;
    for (const int32_t copies : {1, 2, 3, 1000, kRows})
        for (const bool descending : {false, true})
            for (const bool caseInsensitive : {false, true}) {
                TTiedSort sort{copies, descending, false, false, caseInsensitive};
                SCOPED_TRACE(Describe(sort));
                const TValues before = SortTiedTexts<TMidSortingInRuns>(kRows, sort);
                ASSERT_EQ(before.size(), size_t{kRows});
                sort.RowsFollow = true;
                TValues stored;
                EXPECT_EQ(SortTiedTexts<TMidSortingInRuns>(kRows, sort, &stored), before);
                // Stored in key order: a row at most its pair's place away
                // from where the index reads it, where keys are there at most
                // twice.
                std::vector<size_t> placeOf(kRows);
                for (size_t i = 0; i < before.size(); ++i)
                    placeOf[static_cast<size_t>(*before[i])] = i;
                ASSERT_EQ(stored.size(), size_t{kRows});
                size_t away = 0;
                for (size_t i = 0; i < stored.size(); ++i)
                    away = std::max(away, placeOf[static_cast<size_t>(*stored[i])] > i
                                              ? placeOf[static_cast<size_t>(*stored[i])] - i
                                              : i - placeOf[static_cast<size_t>(*stored[i])]);
                if (copies == 1) {
                    EXPECT_EQ(stored, before);
                } else if (copies == 2) {
                    EXPECT_EQ(away, 1u);
                }
                QLMShortcuts::Set(TShortcut::RankedTieOrder, false);
                EXPECT_EQ(SortTiedTexts<TMidSortingInRuns>(kRows, sort), before);
                QLMShortcuts::Set(TShortcut::RankedTieOrder, true);
            }
}

TEST(TQLMTemporaryTableData, SavedTablesLoadUnderNewNames) {
    TEnv env;
    auto t = MakeResultTable(env, "Result");
    TQLMTemporaryTableData& table = TemporaryTable(env, "Result");
    TQLMMemoryStream stream;
    table.SaveToStream(stream, 0, 0, 0);
    EXPECT_EQ(stream.Position(), stream.GetSize());

    std::vector<std::string> names;
    for (int copy = 0; copy < 2; ++copy) {
        TQLMTableTestCursor loader(env.session, "Loader");
        loader.KeepTemporaryTable = true;
        TQLMTableData& loaded = *env.database.GetTableData(loader);
        stream.SetPosition(0);
        loaded.LoadFromStream(stream);
        names.push_back(loaded.TableName());
        EXPECT_EQ(names.back().rfind("TEMPORARY_TABLE_", 0), 0u);
        auto reader = env.Open(names.back());
        ExpectResultTable(loaded, *reader);
        EXPECT_NE(static_cast<TQLMTemporaryTableData&>(loaded).BlobFile(), table.BlobFile());
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(env.Find(names[0]), nullptr) << "gone with its cursor";
}

TEST(TQLMTemporaryTableData, SavedFormEndsWithTheBlobFile) {
    TEnv env;
    env.CreateTable("T", {{"A"}, {"Data", aftBlob}});
    TQLMTemporaryTableData& table = TemporaryTable(env, "T");
    auto t = env.Open("T");
    t->InitRecordBuffer(t->RecordBuffer, true);
    WriteBlob(table, *t, 1, "abc");
    t->PostRecord(true);
    EXPECT_EQ(GetLE<int64_t>(static_cast<uint8_t*>(t->RecordBuffer) + 5), 0)
        << "the row holds the value's offset";
    TQLMMemoryStream stream;
    table.SaveToStream(stream, 0, 0, 0);

    TQLMMemoryStream expected;
    table.FieldManager()->SaveToStream(expected);
    table.IndexManager()->SaveToStream(expected);
    table.Rows()->SaveToStream(expected);
    std::vector<uint8_t> bytes = BytesOf(expected);
    const std::vector<uint8_t> blobFile = {23,  0,   0,  0, 0, 0, 0, 0, // size of the BLOB file
                                           0,   0,   0,  0, // block count of a plain value
                                           3,   0,   0,  0, 0, 0, 0, 0, // uncompressed size
                                           3,   0,   0,  0, 0, 0, 0, 0,
                                           'a', 'b', 'c'}; // stored length and bytes
    bytes.insert(bytes.end(), blobFile.begin(), blobFile.end());
    EXPECT_EQ(BytesOf(stream), bytes);
}

// A plain value written whole stores what its stream stores once cut and
// written (a dataset's way), and reads back whole as through its stream; an
// empty one makes the column null.
TEST(TQLMTemporaryTableData, PlainValuesMoveWholeAsTheirStreamsMoveThem) {
    for (const std::string& text : {std::string(), std::string("x"), std::string(1500, 'q')}) {
        SCOPED_TRACE(text.size());
        TEnv env;
        env.CreateTable("T", {{"A"}, {"Data", aftBlob}});
        TQLMTemporaryTableData& table = TemporaryTable(env, "T");
        auto t = env.Open("T");
        t->InitRecordBuffer(t->RecordBuffer, true);
        auto stream = table.OpenBLOBStream(*t, TQLMLocalBLOBStream::omWrite, 1);
        stream->SetSize(0);
        if (!text.empty())
            stream->Write(text.data(), static_cast<int32_t>(text.size()));
        table.SaveBLOBStream(*t, 1, *stream);
        t->PostRecord(true);
        t->InitRecordBuffer(t->RecordBuffer, true);
        ASSERT_TRUE(table.WritePlainBLOB(*t, 1, text));
        t->PostRecord(true);

        TQLMMemoryStream saved;
        table.SaveToStream(saved, 0, 0, 0);
        const std::vector<uint8_t> bytes = BytesOf(saved);
        const size_t value = text.empty() ? 0 : 20 + text.size();
        ASSERT_GE(bytes.size(), 2 * value);
        EXPECT_TRUE(std::equal(bytes.end() - long(2 * value), bytes.end() - long(value),
                               bytes.end() - long(value)))
            << "both values stored alike";
        for (int64_t row : {1, 2}) {
            t->SetRecNo(row);
            ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
            std::string whole;
            EXPECT_EQ(table.ReadPlainBLOB(*t, 1, whole), !text.empty());
            EXPECT_EQ(whole, text);
            EXPECT_EQ(IsNullBitSet(t->RecordBuffer, 1), text.empty());
            if (!text.empty()) {
                EXPECT_EQ(ReadBlob(table, *t, 1), text);
            }
        }
    }
}

// Plain values across the BLOB file's memory blocks and on after it moved
// to disk, among values of streams and with reads between the writes, read
// back as written, and the table saves the bytes it saves with every
// shortcut off: `rows` values of up to 2 KB in a table of `Database`, whose
// BLOB file keeps more than `keptBelow` bytes in memory.
template <class Database>
std::vector<uint8_t> PlainValuesRoundTrip(bool shortcuts, int32_t rows, int64_t keptBelow) {
    const QLMShortcuts::TScope scope(shortcuts);
    TQLMBuiltInTestEnvironment<Database> env;
    env.CreateTable("T", {{"A"}, {"Data", aftBlob}});
    TQLMTemporaryTableData& table = static_cast<TQLMTemporaryTableData&>(*env.Find("T"));
    auto t = env.Open("T");
    EXPECT_GT(int64_t{table.Rows()->MemoryLimit()} * table.Rows()->RecordBufferSize, keptBelow);
    std::vector<std::string> texts;
    const auto expectRow = [&](int32_t a) {
        t->SetRecNo(a + 1);
        ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
        std::string whole;
        EXPECT_TRUE(table.ReadPlainBLOB(*t, 1, whole));
        EXPECT_EQ(whole, texts[static_cast<size_t>(a)]) << a;
    };
    for (int32_t a = 0; a < rows; ++a) {
        texts.emplace_back(size_t(a * 37 % 1999 + 1), char('a' + a % 26));
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        if (a % 7 == 3)
            WriteBlob(table, *t, 1, texts.back());
        else
            EXPECT_TRUE(table.WritePlainBLOB(*t, 1, texts.back()));
        t->PostRecord(true);
        if (a % 5 == 0)
            expectRow(a / 2);
    }
    for (int32_t a = 0; a < rows; ++a)
        expectRow(a);
    EXPECT_NE(table.BlobFile(), nullptr) << "the BLOB file moved to disk";
    TQLMMemoryStream saved;
    table.SaveToStream(saved, 0, 0, 0);
    return BytesOf(saved);
}

TEST(TQLMTemporaryTableData, PlainValuesReadBackAcrossTheBlobFilesBlocks) {
    EXPECT_EQ(PlainValuesRoundTrip<TMidTemporaryDatabase>(true, 400, 0),
              PlainValuesRoundTrip<TMidTemporaryDatabase>(false, 400, 0));
    // A BLOB file of 4 MB that may keep more than a megabyte in memory.
    constexpr int64_t kMegabyte = TQLMTemporaryStream::kMemoryFileFrom;
    EXPECT_EQ(PlainValuesRoundTrip<TLargeTemporaryDatabase>(true, 4000, kMegabyte),
              PlainValuesRoundTrip<TLargeTemporaryDatabase>(false, 4000, kMegabyte));
}

TEST(TQLMTemporaryTableData, DamagedInputIsRefused) {
    TEnv env;
    auto t = MakeResultTable(env, "Result");
    TQLMTemporaryTableData& table = TemporaryTable(env, "Result");
    TQLMMemoryStream stream;
    table.SaveToStream(stream, 0, 0, 0);
    const std::vector<uint8_t> good = BytesOf(stream);
    stream.SetPosition(0);
    EXPECT_EQ(CodeOf([&] { table.LoadFromStream(stream); }), 10152)
        << "the open cursor's rows keep their layout";
    for (size_t size = 0; size < good.size(); size += 97) {
        auto damaged = StreamOfBytes({good.begin(), good.begin() + long(size)});
        TQLMTableTestCursor loader(env.session, "Loader");
        EXPECT_NE(CodeOf([&] { env.database.GetTableData(loader)->LoadFromStream(*damaged); }), 0)
            << size;
    }

    // A BLOB column of block size 0.
    auto fields = Fields({{"Data", aftBlob}});
    fields->GetFieldDef(0)->BLOBBlockSize = 0;
    TQLMMemoryStream crafted;
    TQLMBaseFieldManager manager(nullptr);
    manager.FieldDefs().Assign(*fields);
    manager.SaveToStream(crafted);
    crafted.SetPosition(0);
    TQLMTableTestCursor loader(env.session, "Loader");
    EXPECT_EQ(CodeOf([&] { env.database.GetTableData(loader)->LoadFromStream(crafted); }), 11333);

    // A row whose BLOB offset points past the file.
    t->SetRecNo(1);
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    PutLE<int64_t>(static_cast<uint8_t*>(t->RecordBuffer) + 5, int64_t{1} << 40);
    EXPECT_EQ(CodeOf([&] { ReadBlob(table, *t, 1); }), 10141);
}

} // namespace
