/*
 * Checks table search and navigation against brute-force answers computed in the test itself. The
 * first test runs every pair of key conditions on a small two-column grid through MergeOutcome and
 * confirms that the merged result keeps exactly the rows that satisfy both conditions. The fixture
 * fills table R with 90 random rows and records each one in an in-memory model, keyed by record
 * ID. Random filters, ranges, callbacks, locates and key seeks are run on real cursors and
 * compared with a scan of the model in the same index order. Later tests cover read counts, record
 * numbers, searches nested inside a condition, and posts that go through a filtered cursor.
 */
#include "dbengine/storage/TQLMTableSearch.h"

#include "QLMTableTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"
#include "tests/dbengine/storage/support/QLMTestConditions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>

namespace {

using TEnv = TQLMTableTestEnvironment;
using C = TQLMScanSearchCondition;
using TKey = std::array<int, 2>;

// ---- the merge table against every key of a small grid

// Whether (x, y) satisfies a condition on its first `count` columns.
bool Satisfies(const TKey& row, uint8_t kind, const TKey& key, int32_t count) {
    // The sign of a lexicographic comparison over the first count columns; the loop stops at the
    // first column that differs, so (1,2) against key (1,0) with count 2 gives c = 1.
    int c = 0;
    for (int32_t i = 0; i < count && c == 0; ++i)
        c = (row[i] > key[i]) - (row[i] < key[i]);
    // The kind is applied to that sign by the shared support helper, so these kind numbers must
    // match the ones MergeOutcome uses.
    return TestConditionHolds(kind, c);
}

// Covers 5 kinds x 5 kinds x 2 x 2 column counts x 9 x 9 key pairs, which is 8100 cases, each
// checked against 25 rows.
TEST(TQLMTableSearch, MergingTwoConditionsNeverChangesWhichKeysMatch) {
    std::vector<TKey> keys, rows;
    // Rows run from -1 to 3 in each column while keys stay in 0..2, so every key has rows below
    // it, between the others and above it.
    for (int x = -1; x <= 3; ++x)
        for (int y = -1; y <= 3; ++y) {
            rows.push_back({x, y});
            if (x >= 0 && x <= 2 && y >= 0 && y <= 2)
                keys.push_back({x, y});
        }
    int decided = 0;
    for (uint8_t kindA = 1; kindA <= 5; ++kindA)
        for (uint8_t kindB = 1; kindB <= 5; ++kindB)
            for (int32_t countA = 1; countA <= 2; ++countA)
                for (int32_t countB = 1; countB <= 2; ++countB)
                    for (const TKey& a : keys)
                        for (const TKey& b : keys) {
                            // MergeOutcome sees only the comparison of the two keys over the
                            // columns they share; when the counts differ, the longer key's extra
                            // column never enters c.
                            const int32_t common = std::min(countA, countB);
                            int c = 0;
                            for (int32_t i = 0; i < common && c == 0; ++i)
                                c = (a[i] > b[i]) - (a[i] < b[i]);
                            const auto outcome =
                                TQLMTableSearch::MergeOutcome(kindA, kindB, c, countA, countB);
                            // Leaving both conditions in place is always correct, so those cases
                            // prove nothing and are not counted.
                            if (outcome == TQLMTableSearch::moKeepBoth)
                                continue;
                            ++decided;
                            // When the counts tie, both flags are true, so the fewer-fields and
                            // more-fields outcomes both fall back to keeping A.
                            const bool aFewer = countA <= countB;
                            const bool aMore = countA >= countB;
                            // For a decided outcome, the one condition that is kept, or none at
                            // all, must select exactly the rows that satisfy A and B together.
                            for (const TKey& row : rows) {
                                const bool both = Satisfies(row, kindA, a, countA) &&
                                                  Satisfies(row, kindB, b, countB);
                                bool kept = false;
                                switch (outcome) {
                                case TQLMTableSearch::moEmpty:
                                    kept = false;
                                    break;
                                case TQLMTableSearch::moKeepA:
                                    kept = Satisfies(row, kindA, a, countA);
                                    break;
                                case TQLMTableSearch::moTakeB:
                                    kept = Satisfies(row, kindB, b, countB);
                                    break;
                                case TQLMTableSearch::moFewerFields:
                                    kept = aFewer ? Satisfies(row, kindA, a, countA)
                                                  : Satisfies(row, kindB, b, countB);
                                    break;
                                case TQLMTableSearch::moMoreFields:
                                    kept = aMore ? Satisfies(row, kindA, a, countA)
                                                 : Satisfies(row, kindB, b, countB);
                                    break;
                                default:
                                    // Any outcome not listed above is read as the pair collapsing
                                    // to equality with A on A's columns; for example, A >= (1,1)
                                    // and B <= (1,1) leave only rows equal to (1,1).
                                    kept = Satisfies(row, C::sckEqual, a, countA);
                                    break;
                                }
                                ASSERT_EQ(kept, both)
                                    << "A kind " << int(kindA) << " (" << a[0] << "," << a[1]
                                    << ")/" << countA << ", B kind " << int(kindB) << " (" << b[0]
                                    << "," << b[1] << ")/" << countB << ", outcome " << int(outcome)
                                    << ", row (" << row[0] << "," << row[1] << ")";
                            }
                        }
    // Most pairs are merged or proved empty, not merely kept.
    EXPECT_GT(decided, 5000);
}

} // namespace

namespace {

// ---- search and navigation against a brute-force model

struct TModelRow {
    // An empty optional stands for a null column; c holds the number that the row's text column
    // was written from.
    std::optional<int32_t> id, a, b, c; // c: the number in the text "sNN"
};

// Zero-pads to two digits, so for 0..99 the text order matches the numeric order: 7 gives "s07",
// which sorts before "s12".
std::string TextOf(int32_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "s%02d", n);
    return text;
}

// -1, 0, 1 with nulls below every value.
int Compare(const std::optional<int32_t>& x, const std::optional<int32_t>& y) {
    // Two nulls compare equal; a null against a value gives -1 and a value against a null gives 1.
    if (!x || !y)
        return (x.has_value()) - (y.has_value());
    return (*x > *y) - (*x < *y);
}

// Operator codes: 1 is equal, 2 less, 3 greater, 4 at most, 5 at least, and any other code is
// not-equal.
bool Holds(uint8_t op, int c) {
    return op == 1   ? c == 0
           : op == 2 ? c < 0
           : op == 3 ? c > 0
           : op == 4 ? c <= 0
           : op == 5 ? c >= 0
                     : c != 0;
}

// One filter term, a column compared with a constant; for column C the constant is the number
// behind the text.
struct TTerm {
    std::string field;
    uint8_t op;
    int32_t value;
};

// The model's view of the indexes created in SetUp; the column lists and their order must match
// that call.
const std::map<std::string, std::vector<std::string>> kIndexColumns = {
    {"PK", {"ID"}}, {"ByA", {"A"}}, {"ByBA", {"B", "A"}}, {"ByC", {"C"}}};

// Any field name other than ID, A or B reads column C.
std::optional<int32_t> ValueOf(const TModelRow& row, const std::string& field) {
    return field == "ID" ? row.id : field == "A" ? row.a : field == "B" ? row.b : row.c;
}

// Values are filled for every index column, but only the first count of them take part in
// comparisons and seeks.
struct TKeyValues {
    std::vector<std::optional<int32_t>> values; // per index column
    int32_t count = 0;
};

// Compares only the leading key.count columns, using the null-low ordering of Compare.
int CompareKey(const TModelRow& row, const std::string& index, const TKeyValues& key) {
    const auto& columns = kIndexColumns.at(index);
    for (int32_t i = 0; i < key.count; ++i)
        if (int c = Compare(ValueOf(row, columns[i]), key.values[i]))
            return c;
    return 0;
}

// Keeps a model row for each record so that cursor results can be checked by record ID.
class TQLMTableSearchModel : public ::testing::Test {
protected:
    // The seeded generator makes the table and every later random draw the same on each run. About
    // one row in ten gets a null A and about one in twelve a null C; B is never null.
    void SetUp() override {
        TQLMConstraintDefs constraints;
        env.CreateTable(
            "R", {{"ID"}, {"A"}, {"B"}, {"C", aftString, 6}},
            {{"PK", {"ID"}, true, true}, {"ByA", {"A"}}, {"ByBA", {"B", "A"}}, {"ByC", {"C"}}},
            constraints);
        // One writer cursor posts all 90 rows; after each post its CurrentRecordID gives the ID
        // under which the row is stored in the model.
        auto writer = env.Open("R");
        for (int32_t n = 0; n < 90; ++n) {
            TModelRow row;
            row.id = n;
            if (rng() % 10 != 0)
                row.a = static_cast<int32_t>(rng() % 10);
            row.b = static_cast<int32_t>(rng() % 5);
            if (rng() % 12 != 0)
                row.c = static_cast<int32_t>(rng() % 30);
            writer->InitRecordBuffer(writer->RecordBuffer, false);
            Put(*writer, "ID", row.id);
            Put(*writer, "A", row.a);
            Put(*writer, "B", row.b);
            // A null C is left unset in the initialised buffer rather than written.
            if (row.c)
                PutText(*writer, "C", TextOf(*row.c));
            writer->PostRecord(true);
            // The model key is built from page number and item number in the same way RowOf
            // rebuilds it.
            model[writer->CurrentRecordID.PageNo * 8 + writer->CurrentRecordID.PageItemNo] = row;
        }
    }

    // Throws when the ID was never stored in the model, which is the case for rows inserted later
    // by a test.
    const TModelRow& RowOf(const TQLMRecordID& id) {
        return model.at(id.PageNo * 8 + id.PageItemNo);
    }

    // The unrestricted order of the index (storage order without one).
    std::vector<TQLMRecordID> Order(const std::string& index) {
        // Opens a fresh cursor with no range or filter, so the result is the full order of the
        // index; an empty name gives storage order.
        auto cursor = env.Open("R");
        cursor->SetIndexName(index);
        std::vector<TQLMRecordID> ids;
        while (cursor->GetRecord(grmNext) == grrOK)
            ids.push_back(cursor->CurrentRecordID);
        return ids;
    }

    // Turns record IDs into model row IDs so that failures print readable numbers.
    std::vector<int32_t> IDs(const std::vector<TQLMRecordID>& ids) {
        std::vector<int32_t> numbers;
        for (const TQLMRecordID& id : ids)
            numbers.push_back(*RowOf(id).id);
        return numbers;
    }

    // Values run from -1 up to one below the bound, for example -1..94 for ID, past the 0..89 that
    // exist, so terms that match nothing or everything occur too.
    TTerm RandomTerm() {
        static const char* fields[] = {"ID", "A", "B", "C"};
        TTerm term;
        term.field = fields[rng() % 4];
        term.op = static_cast<uint8_t>(1 + rng() % 6);
        const int32_t top = term.field == "ID"  ? 95
                            : term.field == "A" ? 11
                            : term.field == "B" ? 6
                                                : 32;
        term.value = static_cast<int32_t>(rng() % static_cast<uint32_t>(top + 1)) - 1;
        // C is kept at 0 or above so that its text stays in the sNN form.
        if (term.field == "C")
            term.value = std::max(term.value, 0);
        return term;
    }

    std::unique_ptr<TQLMTestScanExpression> Expression(TQLMCursor& cursor,
                                                       const std::vector<TTerm>& terms) {
        // The expression is built from the cursor's field definitions, so it must be used with a
        // cursor on the same table.
        auto expression = std::make_unique<TQLMTestScanExpression>(cursor.FieldDefs.get());
        for (const TTerm& term : terms) {
            if (term.field == "C")
                expression->AddText(term.field, term.op, TextOf(term.value));
            else
                expression->Add(term.field, term.op, term.value);
        }
        return expression;
    }

    // A null column fails every term, not-equal included: a row with null A does not pass A op6 4.
    static bool Passes(const TModelRow& row, const std::vector<TTerm>& terms) {
        for (const TTerm& term : terms) {
            const std::optional<int32_t> value = ValueOf(row, term.field);
            if (!value || !Holds(term.op, Compare(value, term.value)))
                return false;
        }
        return true;
    }

    // Uses between one and all of the index's columns; every column gets a value because KeyBuffer
    // reads each of them.
    TKeyValues RandomKey(const std::string& index) {
        TKeyValues key;
        const auto& columns = kIndexColumns.at(index);
        key.count = 1 + static_cast<int32_t>(rng() % columns.size());
        for (const std::string& column : columns) {
            const int32_t top = column == "ID" ? 95 : column == "A" ? 10 : column == "B" ? 5 : 31;
            // The ranges lie within or near the stored values: ID 0..94, A 0..9, B 0..4, C 0..30.
            key.values.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(top)));
        }
        return key;
    }

    // Writes all of the index's columns into a fresh key buffer; the key count passed later
    // decides how many of them take effect.
    TQLMMemoryBlock KeyBuffer(TQLMCursor& cursor, const std::string& index, const TKeyValues& key) {
        TQLMMemoryBlock buffer = cursor.AllocKeyBuffer();
        cursor.InitKeyBuffer(buffer.Get());
        const auto& columns = kIndexColumns.at(index);
        for (size_t i = 0; i < columns.size(); ++i) {
            TQLMVariant value;
            if (columns[i] == "C")
                value.SetAsString(TextOf(*key.values[i]));
            else
                value.SetAsInteger(*key.values[i]);
            cursor.SetFieldValue(value, cursor.FieldDefs->IndexOfName(columns[i]), true,
                                 buffer.Get());
        }
        return buffer;
    }

    TEnv env;
    // Draws from this generator are shared by SetUp and the tests, so the order of calls decides
    // every random choice.
    std::mt19937 rng{2024};
    // Maps the record-ID key to the row as first written; tests that insert or edit rows later
    // read the records back instead of using this map.
    std::map<int32_t, TModelRow> model;
};

// Every index must list every row, and each row must sort at or after the one before it on all
// index columns, with nulls first.
TEST_F(TQLMTableSearchModel, TheIndexOrderIsTheKeyOrder) {
    for (const auto& [index, columns] : kIndexColumns) {
        const std::vector<TQLMRecordID> order = Order(index);
        ASSERT_EQ(order.size(), model.size()) << index;
        for (size_t i = 1; i < order.size(); ++i) {
            TKeyValues key;
            key.count = static_cast<int32_t>(columns.size());
            for (const std::string& column : columns)
                key.values.push_back(ValueOf(RowOf(order[i - 1]), column));
            EXPECT_GE(CompareKey(RowOf(order[i]), index, key), 0) << index << " at " << i;
        }
    }
}

// Each round picks an index (or none), 0..2 filter terms, perhaps a key range and perhaps a record
// callback, then checks several ways of reading against a filtered model walk.
TEST_F(TQLMTableSearchModel, RestrictedCursorsSeeWhatTheModelPasses) {
    const std::vector<std::string> indexes = {"", "PK", "ByA", "ByBA", "ByC"};
    std::map<std::string, std::vector<TQLMRecordID>> orders;
    for (const std::string& index : indexes)
        orders[index] = Order(index);
    TQLMTableData& table = env.Table("R");
    for (int round = 0; round < 300; ++round) {
        const std::string index = indexes[rng() % indexes.size()];
        auto cursor = env.Open("R");
        cursor->SetIndexName(index);
        std::vector<TTerm> terms;
        for (uint32_t n = rng() % 3; n > 0; --n)
            terms.push_back(RandomTerm());
        std::optional<TKeyValues> start, end;
        bool startExclusive = rng() % 2, endExclusive = rng() % 2;
        // Declared outside the branch so the key buffers outlive SetRange and every read in the
        // round.
        TQLMMemoryBlock startKey, endKey;
        // Ranges are set only when there is an index, on about half of those rounds; each end is
        // present two times in three.
        if (!index.empty() && rng() % 2) {
            if (rng() % 3)
                start = RandomKey(index);
            if (rng() % 3)
                end = RandomKey(index);
            if (start)
                startKey = KeyBuffer(*cursor, index, *start);
            if (end)
                endKey = KeyBuffer(*cursor, index, *end);
            cursor->SetRange(startKey.Get(), endKey.Get(), start ? start->count : 0,
                             end ? end->count : 0, startExclusive, endExclusive);
        }
        const bool callback = rng() % 4 == 0;
        if (callback) {
            const int32_t offset = cursor->FieldDefs->FindFieldDef("ID")->BufferOffset;
            // The callback reads ID from the record buffer at its field offset and hides every
            // third ID, for example 0, 3 and 6.
            cursor->RecordFilter = [offset](const void* record, TQLMDataSet*) {
                int32_t id;
                std::memcpy(&id, static_cast<const uint8_t*>(record) + offset, sizeof id);
                return id % 3 != 0;
            };
        }
        // A round with no restriction of any kind gets one term, so every round tests some
        // filtering.
        if (terms.empty() && !callback && !start && !end)
            terms.push_back(RandomTerm());
        if (!terms.empty())
            cursor->FilterExpression = Expression(*cursor, terms);

        std::vector<TQLMRecordID> expected;
        for (const TQLMRecordID& id : orders[index]) {
            const TModelRow& row = RowOf(id);
            if (!Passes(row, terms) || (callback && *row.id % 3 == 0))
                continue;
            // An exclusive start drops rows equal to the start key on its columns; an inclusive
            // start drops only rows below it. The end is handled the same way from above.
            if (start && (startExclusive ? CompareKey(row, index, *start) <= 0
                                         : CompareKey(row, index, *start) < 0))
                continue;
            if (end && (endExclusive ? CompareKey(row, index, *end) >= 0
                                     : CompareKey(row, index, *end) > 0))
                continue;
            expected.push_back(id);
        }
        std::string what = "round " + std::to_string(round) + " index " + index;
        for (const TTerm& t : terms)
            what +=
                " [" + t.field + " op" + std::to_string(t.op) + " " + std::to_string(t.value) + "]";
        if (callback)
            what += " callback";
        if (start) {
            what += " start" + std::to_string(start->count);
        }
        if (end) {
            what += " end" + std::to_string(end->count);
        }

        std::vector<TQLMRecordID> forward, backward, searched;
        while (cursor->GetRecord(grmNext) == grrOK)
            forward.push_back(cursor->CurrentRecordID);
        ASSERT_EQ(IDs(forward), IDs(expected)) << what;
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(expected.size())) << what;
        // Reading backwards from the end and inserting each record at the front must rebuild the
        // same forward order.
        cursor->SetToEnd();
        while (cursor->GetRecord(grmPrior) == grrOK)
            backward.insert(backward.begin(), cursor->CurrentRecordID);
        EXPECT_EQ(IDs(backward), IDs(expected)) << what;

        // The same moves by searching from the current record.
        cursor->SetToBegin();
        // NavigateCursor must find the same records moving forward from the beginning, and must
        // leave the cursor after the last one.
        while (table.NavigateCursor(*cursor, nmNext) == nrFound)
            searched.push_back(cursor->CurrentRecordID);
        EXPECT_EQ(IDs(searched), IDs(expected)) << what;
        EXPECT_TRUE(cursor->AfterLast) << what;

        if (!expected.empty()) {
            // Record numbers are 1-based: recNo 1 is expected[0].
            const auto recNo = static_cast<int64_t>(1 + rng() % expected.size());
            cursor->SetRecNo(recNo);
            EXPECT_EQ(*RowOf(cursor->CurrentRecordID).id, *RowOf(expected[recNo - 1]).id) << what;
            EXPECT_EQ(cursor->GetRecNo(), recNo) << what;
            // A record number past the end lands on the last visible record.
            cursor->SetRecNo(static_cast<int64_t>(expected.size()) + 5);
            EXPECT_EQ(cursor->CurrentRecordID, expected.back()) << what;
        }

        // Locate: the first record in the cursor's order that also holds.
        const std::vector<TTerm> wanted = {RandomTerm()};
        // LocateFirst must find the first record in the cursor's filtered order that also meets
        // the extra term, not merely any record that passes.
        const auto located = std::find_if(expected.begin(), expected.end(), [&](const auto& id) {
            return Passes(RowOf(id), wanted);
        });
        cursor->SetToBegin();
        auto locate = Expression(*cursor, wanted);
        const bool found = table.LocateFirst(*cursor, locate.get());
        EXPECT_EQ(found, located != expected.end()) << what;
        if (found && located != expected.end()) {
            EXPECT_EQ(*RowOf(cursor->CurrentRecordID).id, *RowOf(*located).id) << what;
        } else {
            // A locate that finds nothing leaves the cursor before the first record.
            EXPECT_TRUE(cursor->BeforeFirst) << what;
        }
        EXPECT_EQ(locate->ExtractedCount(), 0) << what;

        if (!index.empty()) {
            const TKeyValues key = RandomKey(index);
            // Kinds 1, 2 and 5 are equal, less and at-least, matching the codes in Holds that the
            // expected hit is computed with.
            const uint8_t kind = std::array<uint8_t, 3>{1, 2, 5}[rng() % 3];
            TQLMMemoryBlock seek = KeyBuffer(*cursor, index, key);
            cursor->SeekKeyBuffer = seek.Get();
            cursor->SeekKeyFieldCount = key.count;
            const auto hit = std::find_if(expected.begin(), expected.end(), [&](const auto& id) {
                return Holds(kind, CompareKey(RowOf(id), index, key));
            });
            cursor->SetToBegin();
            EXPECT_EQ(table.FindKey(*cursor, kind), hit != expected.end()) << what;
            if (hit != expected.end()) {
                EXPECT_EQ(*RowOf(cursor->CurrentRecordID).id, *RowOf(*hit).id) << what;
            }
            // Cleared before the seek buffer block goes out of scope at the end of this branch.
            cursor->SeekKeyBuffer = nullptr;
        }
        cursor->CloseTable();
    }
}

// Each of these requests can be ruled out from the conditions alone, so the record-read counter
// must not move.
TEST_F(TQLMTableSearchModel, ConditionsThatCannotHoldReadNoRecord) {
    TQLMTableData& table = env.Table("R");
    TQLMTableTestRecordManager& rows = env.Table("R").Rows();
    auto cursor = env.Open("R");
    cursor->SetIndexName("ByA");
    TKeyValues three{{3}, 1};
    TQLMMemoryBlock below = KeyBuffer(*cursor, "ByA", three);
    const int64_t reads = rows.reads;
    // A = 5 within a range that ends below 3.
    cursor->SetRange(nullptr, below.Get(), 0, 1, false, true);
    auto five = Expression(*cursor, {{"A", 1, 5}});
    EXPECT_FALSE(table.LocateFirst(*cursor, five.get()));
    // A range whose start lies above its end.
    TKeyValues seven{{7}, 1};
    TQLMMemoryBlock above = KeyBuffer(*cursor, "ByA", seven);
    // The start at 7 lies above the end at 3, so the range is empty and the count is 0.
    cursor->SetRange(above.Get(), below.Get(), 1, 1, false, false);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // A text longer than its column equals no value of it.
    cursor->CancelRange();
    auto tooLong = std::make_unique<TQLMTestScanExpression>(cursor->FieldDefs.get());
    // Eight characters cannot equal any value of a six-character column.
    tooLong->AddText("C", 1, "s0000005");
    EXPECT_FALSE(table.LocateFirst(*cursor, tooLong.get()));
    EXPECT_EQ(rows.reads, reads);
}

// Runs with storage order and with the ByA order.
TEST_F(TQLMTableSearchModel, RecordNumbersAtTheEnds) {
    for (const std::string index : {"", "ByA"}) {
        auto cursor = env.Open("R");
        cursor->SetIndexName(index);
        // A cursor that is not yet on a record reports -1.
        EXPECT_EQ(cursor->GetRecNo(), -1) << index;
        const std::vector<TQLMRecordID> order = Order(index);
        // 1000 is past the 90 rows, so the cursor stops on the last record and reports its number,
        // 90.
        cursor->SetRecNo(1000);
        EXPECT_EQ(cursor->CurrentRecordID, order.back()) << index;
        EXPECT_EQ(cursor->GetRecNo(), static_cast<int64_t>(order.size())) << index;
        cursor->SetRecNo(17);
        EXPECT_EQ(cursor->CurrentRecordID, order[16]) << index;
        EXPECT_EQ(cursor->GetRecNo(), 17) << index;
        cursor->SetToEnd();
        EXPECT_EQ(cursor->GetRecNo(), -1) << index;
    }
}

// A values are 0..9, so a key of 42 matches nothing; the saved position must be unchanged after
// the failed seek.
TEST_F(TQLMTableSearchModel, AKeySearchThatFindsNothingLeavesTheCursor) {
    TQLMTableData& table = env.Table("R");
    auto cursor = env.Open("R");
    cursor->SetIndexName("ByA");
    cursor->SetRecNo(20);
    const TQLMCursorPosition before = cursor->SavePositionRecord();
    TKeyValues missing{{42}, 1};
    TQLMMemoryBlock key = KeyBuffer(*cursor, "ByA", missing);
    cursor->SeekKeyBuffer = key.Get();
    cursor->SeekKeyFieldCount = 1;
    EXPECT_FALSE(table.FindKey(*cursor, 1));
    EXPECT_EQ(cursor->SavePositionRecord(), before);
}

// readsOf counts record reads during one search into a bitmap. A lookup by a unique key, or on a
// column with few rows per value, reads only the matching rows; a common value reads the whole
// table.
TEST_F(TQLMTableSearchModel, AnIndexIsScannedOnlyWhenItIsSelective) {
    TQLMTableTestData& table = env.Table("R");
    TQLMTableTestRecordManager& rows = table.Rows();
    auto cursor = env.Open("R");
    auto readsOf = [&](const std::vector<TTerm>& terms) {
        auto expression = Expression(*cursor, terms);
        const int64_t before = rows.reads;
        TQLMRecordBitmap bitmap(&table);
        table.SearchRecords(*cursor, expression.get(), nullptr, true, true, nullptr, &bitmap, false,
                            false);
        return rows.reads - before;
    };
    // The unique key, and a text column of about three records per value.
    EXPECT_LE(readsOf({{"ID", 1, 77}}), 1);
    // Text C = "s29" matches about three of the 90 rows; B op6 9 holds for every row, so the bound
    // of six leaves room for a sparse value.
    EXPECT_LE(readsOf({{"C", 1, 29}, {"B", 6, 9}}), 6);
    // B holds five values: a fifth of the table is too many to look up.
    const std::vector<TTerm> common = {{"B", 1, 4}, {"A", 6, 11}};
    // B = 4 matches about 18 of 90 rows, so a full scan is expected and reads every row.
    EXPECT_EQ(readsOf(common), static_cast<int64_t>(model.size()));

    // Up to a tenth of the table by the index's estimate, every row of it
    // collected, comes from the index, also where finding one row after
    // another that way would cost more than reading every record. The
    // estimate goes by places in the tree: in a table of a thousand rows a
    // range estimated between the two bounds is looked for.
    auto writer = env.Open("R");
    // The added rows set only ID, leaving A, B and C null, and bring the table to 1000 rows.
    for (int32_t id = 90; id < 1000; ++id) {
        writer->InitRecordBuffer(writer->RecordBuffer, false);
        Put(*writer, "ID", id);
        writer->PostRecord(true);
    }
    const int64_t total = 1000;
    const TQLMIndexDef* key = table.IndexManager()->IndexDefs().FindIndexDef("PK");
    ASSERT_NE(key, nullptr);
    TQLMIndex& index = table.IndexManager()->GetIndex(key->ObjectID);
    int32_t from = -1;
    // Searches downwards from 999 for the first ID whose at-least estimate e meets e*e > 200 and e
    // <= 100, that is e between 15 and 100 for 1000 rows.
    for (int32_t id = 999; id > 0 && from < 0; --id) {
        TQLMMemoryBlock buffer = KeyBuffer(*cursor, "PK", TKeyValues{{id}, 1});
        TQLMScanSearchCondition atLeast;
        atLeast.Kind = TQLMScanSearchCondition::sckGreaterOrEqual;
        atLeast.KeyBuffer = buffer.Get();
        atLeast.KeyFieldCount = 1;
        atLeast.IndexID = key->ObjectID;
        const int64_t estimate = index.CountInRange(table.SessionID(), atLeast, atLeast, total);
        if (estimate * estimate > total / 5 && estimate <= total / 10)
            from = id;
    }
    ASSERT_GT(from, 0) << "no range estimated between the two bounds";
    // IDs from..999 make 1000 - from matching rows, so the search must read no more than the rows
    // it returns.
    EXPECT_LE(readsOf({{"ID", 5, from}}), total - from) << "ID >= " << from;
}

// A condition that searches its table through another cursor before it
// tests the row, as a subquery over the same table does.
class TSearchingCondition : public TQLMTestScanExpression {
public:
    // The given search runs each time a row is tested, before the row's own terms are checked.
    TSearchingCondition(const TQLMFieldDefs* fields, std::function<void()> search)
        : TQLMTestScanExpression(fields), search_(std::move(search)) {}
    bool RecordPasses() override {
        search_();
        return TQLMTestScanExpression::RecordPasses();
    }

private:
    std::function<void()> search_;
};

// The nested LocateFirst moves another cursor over the same table in the middle of this cursor's
// scan; the outer results must still match the model.
TEST_F(TQLMTableSearchModel, AConditionThatSearchesItsTableStillTestsItsOwnRow) {
    TQLMTableData& table = env.Table("R");
    auto other = env.Open("R");
    // Both searches read and test rows: "<>" is served by no index.
    auto elsewhere = Expression(*other, {{"A", TQLMTestScanExpression::NotEqual, 4}});
    const std::vector<TTerm> terms = {{"B", TQLMTestScanExpression::NotEqual, 2}};
    auto cursor = env.Open("R");
    auto condition = std::make_unique<TSearchingCondition>(
        cursor->FieldDefs.get(), [&] { table.LocateFirst(*other, elsewhere.get()); });
    condition->Add("B", TQLMTestScanExpression::NotEqual, 2);
    cursor->FilterExpression = std::move(condition);
    std::vector<TQLMRecordID> expected, passed;
    // Expected rows are taken in storage order because the scanning cursor has no index.
    for (const TQLMRecordID& id : Order(""))
        if (Passes(RowOf(id), terms))
            expected.push_back(id);
    while (cursor->GetRecord(grmNext) == grrOK)
        passed.push_back(cursor->CurrentRecordID);
    EXPECT_EQ(IDs(passed), IDs(expected));
}

// Inserts and edits posted through a ByA cursor filtered on B = 2 must leave its walk equal to a
// fresh read of the table in ByA order.
TEST_F(TQLMTableSearchModel, PostsKeepAFilteredCursorsBitmapInOrder) {
    auto cursor = env.Open("R");
    cursor->SetIndexName("ByA");
    cursor->FilterExpression = Expression(*cursor, {{"B", 1, 2}});
    auto walk = [&] {
        std::vector<int32_t> ids;
        // The walk saves and restores the position, then rereads the current record, so it does
        // not disturb the cursor the test is about to post through.
        const TQLMCursorPosition position = cursor->SavePositionRecord();
        cursor->SetToBegin();
        while (cursor->GetRecord(grmNext) == grrOK)
            ids.push_back(*Get(*cursor, "ID"));
        cursor->RestorePositionRecord(position);
        cursor->GetRecord(grmCurrent);
        return ids;
    };
    auto expected = [&] {
        std::vector<int32_t> ids;
        // Rows are read back from the table rather than taken from the model, because the model
        // does not hold the inserted or edited rows.
        for (const TQLMRecordID& id : Order("ByA")) {
            auto reader = env.Open("R");
            reader->CurrentRecordID = id;
            reader->BeforeFirst = false;
            reader->GetRecord(grmCurrent);
            if (Get(*reader, "B") == 2)
                ids.push_back(*Get(*reader, "ID"));
        }
        return ids;
    };
    ASSERT_EQ(cursor->GetRecord(grmNext), grrOK);
    ASSERT_EQ(cursor->GetRecord(grmNext), grrOK);
    const TQLMRecordID on = cursor->CurrentRecordID;

    // A record the filter hides: the cursor goes back where it was.
    Insert(*cursor, {{"ID", 500}, {"A", 5}, {"B", 3}});
    EXPECT_EQ(cursor->CurrentRecordID, on);
    EXPECT_EQ(walk(), expected());
    // Records the filter shows take their place in the index order.
    for (int32_t a : {0, 5, 9})
        Insert(*cursor, {{"ID", 600 + a}, {"A", a}, {"B", 2}});
    EXPECT_EQ(walk(), expected());
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(expected().size()));

    // An edit that moves a record within the index order, and one that
    // takes it out of the filter: the cursor moves on to the next record.
    cursor->SetRecNo(2);
    cursor->GetRecord(grmCurrent);
    // OldRecordBuffer gets the record as read, so the post has its values from before the edit.
    std::memcpy(cursor->OldRecordBuffer, cursor->RecordBuffer,
                static_cast<size_t>(cursor->RecordBufferSize));
    Put(*cursor, "A", 8);
    cursor->PostRecord(false);
    EXPECT_EQ(walk(), expected());
    cursor->SetRecNo(3);
    cursor->GetRecord(grmCurrent);
    const std::vector<int32_t> before = walk();
    std::memcpy(cursor->OldRecordBuffer, cursor->RecordBuffer,
                static_cast<size_t>(cursor->RecordBufferSize));
    Put(*cursor, "B", 1);
    cursor->PostRecord(false);
    EXPECT_EQ(walk(), expected());
    // before[3] is the fourth visible record, the one after record number 3, which now drops out
    // of the filter.
    EXPECT_EQ(*Get(*cursor, "ID"), before[3]);
}

} // namespace
