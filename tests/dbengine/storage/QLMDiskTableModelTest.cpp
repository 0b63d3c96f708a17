// Thousands of random inserts, updates and deletes on a disk table with
// indexes, strings and BLOBs, inside and outside transactions, against a
// brute-force model; the file is closed and opened again between rounds.
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"

#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>

using namespace disktest;

namespace {

// One row as the model holds it; serial is the value the engine assigned to the autoincrement
// column N.
struct TRow {
    int64_t value;
    std::optional<std::string> text;
    std::optional<std::string> blob;
    int64_t serial;
    friend bool operator==(const TRow&, const TRow&) = default;
};

using TModel = std::map<int64_t, TRow>;

// Drives one seeded random run: the constructor creates the table, Round applies random changes to
// the table and to the model, and Verify reopens the file and compares the two. Rounds and Verify
// calls may alternate any number of times.
class TModelRun {
public:
    // With `exclusive` the file and the table are held exclusively, so the
    // table keeps its state loaded instead of reading it for every operation.
    TModelRun(uint32_t seed, bool exclusive) : exclusive_(exclusive), random_(seed) {
        // env_ is declared first, so it exists before this body runs; Session() reads exclusive_,
        // which is set before the body.
        env_.CreateTable(Session(), "Items",
                         {{"K", aftInteger},
                          {"V", aftInteger},
                          {"S", aftString, 60},
                          {"B", aftBlob},
                          {"N", aftAutoIncInteger}},
                         {{"PK", {"K"}, true, true}, {"ByV", {"V"}}});
    }

    void Round(int operations) {
        // A fresh cursor each round, opened exclusively in exclusive runs.
        auto cursor = env_.Open(Session(), "Items", exclusive_);
        cursor->SetIndexName("PK");
        for (int i = 0; i < operations; ++i) {
            // About 1 operation in 150 becomes a transaction of 5 to 24 steps.
            if (random_() % 150 == 0)
                Transaction(*cursor);
            else
                Step(*cursor);
        }
    }

    // Everything the file holds, after opening it again.
    void Verify() {
        env_.Reopen();
        // Reopen destroyed the sessions, so the cached pointer must go; Session() then connects
        // anew.
        session_ = nullptr;
        auto cursor = env_.Open(Session(), "Items");
        // The record count is checked first, then each row's columns, then the order of both
        // indexes.
        ASSERT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(model_.size()));
        TModel stored;
        while (cursor->GetRecord(grmNext) == grrOK) {
            const int64_t key = *Get(*cursor, "K");
            stored[key] = {*Get(*cursor, "V"), GetText(*cursor, "S"), GetBlob(*cursor, "B"),
                           *Get(*cursor, "N")};
        }
        ASSERT_EQ(stored.size(), model_.size());
        for (const auto& [key, row] : model_) {
            ASSERT_TRUE(stored.count(key)) << key;
            const TRow& got = stored[key];
            ASSERT_EQ(got.value, row.value) << key;
            ASSERT_EQ(got.text, row.text) << key;
            // A null BLOB is told from an empty one before the contents are compared.
            ASSERT_EQ(got.blob.has_value(), row.blob.has_value()) << key;
            ASSERT_TRUE(got.blob == row.blob) << key;
            ASSERT_EQ(got.serial, row.serial) << key;
        }
        // PK must yield the keys in ascending order, and ByV must yield the values as the sorted
        // model values, duplicates included.
        EXPECT_EQ(Walk(*cursor, "PK", "K"), SortedColumn([](const auto& e) { return e.first; }));
        EXPECT_EQ(Walk(*cursor, "ByV", "V"),
                  SortedColumn([](const auto& e) { return e.second.value; }));
    }

private:
    TQLMDiskTestSession& Session() {
        // Connects lazily, so the first call after a Reopen makes a new session.
        if (!session_)
            session_ = &env_.Connect(exclusive_);
        return *session_;
    }

    std::string RandomBytes(size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>('A' + random_() % 4); // compressible runs now and then
        return bytes;
    }

    std::optional<std::string> RandomText() {
        // One text in five is null; the others range from t0 to t99999.
        if (random_() % 5 == 0)
            return std::nullopt;
        return "t" + std::to_string(random_() % 100000);
    }

    std::optional<std::string> RandomBlob() {
        // Two cases in six give null, one gives 3000 to 5999 bytes, and the other three give 1 to
        // 300 bytes.
        switch (random_() % 6) {
        case 0:
        case 1:
            return std::nullopt;
        case 2:
            return RandomBytes(3000 + random_() % 3000); // a chain of item pages
        default:
            return RandomBytes(1 + random_() % 300);
        }
    }

    // Stands on the row with that key through the primary index.
    void Seek(TQLMDiskTestCursor& cursor, TModel& model, int64_t key) {
        // Precondition: the cursor walks PK and the table matches this model. The model is ordered
        // by key just as PK is, so rank plus one is the record number; e.g. keys {4, 9, 17} and
        // key 17 give rank 2, so SetRecNo(3).
        const auto rank = std::distance(model.begin(), model.find(key));
        cursor.SetRecNo(rank + 1);
        ASSERT_EQ(cursor.GetRecord(grmCurrent), grrOK);
        ASSERT_EQ(Get(cursor, "K"), key);
    }

    int64_t NewKey(const TModel& model) {
        int64_t key;
        do
            key = static_cast<int64_t>(random_() % 100000);
        while (model.count(key));
        return key;
    }

    void Step(TQLMDiskTestCursor& cursor) { Step(cursor, model_); }

    void Step(TQLMDiskTestCursor& cursor, TModel& model) {
        // Dice 0 to 4 insert, 5 to 7 update and 8 to 9 delete, about 50/30/20; an empty model
        // always inserts.
        const uint32_t dice = random_() % 10;
        if (model.empty() || dice < 5) {
            const int64_t key = NewKey(model);
            TRow row{static_cast<int64_t>(random_() % 50), RandomText(), RandomBlob(), 0};
            cursor.InitRecordBuffer(cursor.RecordBuffer, true);
            Put(cursor, "K", key);
            Put(cursor, "V", row.value);
            PutText(cursor, "S", row.text);
            if (row.blob)
                PutBlob(cursor, "B", *row.blob);
            cursor.PostRecord(true);
            // N is read back after the post, since the engine assigns it.
            row.serial = *Get(cursor, "N");
            model[key] = row;
            return;
        }
        auto picked = model.begin();
        std::advance(picked, random_() % model.size());
        const int64_t key = picked->first;
        Seek(cursor, model, key);
        if (dice < 8) {
            cursor.BeginEdit();
            TRow row = picked->second;
            row.value = static_cast<int64_t>(random_() % 50);
            row.text = RandomText();
            Put(cursor, "V", row.value);
            PutText(cursor, "S", row.text);
            // Half of the updates rewrite the BLOB; a null is written as an empty value, which
            // PutBlob turns into a null column.
            if (random_() % 2) {
                row.blob = RandomBlob();
                PutBlob(cursor, "B", row.blob.value_or(""));
                if (row.blob && row.blob->empty())
                    row.blob.reset();
            }
            int64_t newKey = key;
            // One update in four also changes the primary key, so the model entry is moved from
            // the old key to the new one.
            if (random_() % 4 == 0) {
                newKey = NewKey(model);
                Put(cursor, "K", newKey);
            }
            cursor.PostRecord(false);
            model.erase(key);
            model[newKey] = row;
            return;
        }
        cursor.DeleteRecord();
        model.erase(key);
    }

    // A few steps in a transaction that commits or rolls back.
    void Transaction(TQLMDiskTestCursor& cursor) {
        // Steps go to a copy; a commit adopts it and a rollback drops it, so model_ matches what
        // the session sees afterwards.
        TModel draft = model_;
        Session().StartTransaction();
        const int steps = 5 + static_cast<int>(random_() % 20);
        for (int i = 0; i < steps; ++i)
            Step(cursor, draft);
        if (random_() % 2) {
            Session().Commit(true);
            model_ = draft;
        } else {
            Session().Rollback();
        }
        // What the session sees now: the secondary index leads to every row.
        std::vector<int64_t> keys = Walk(cursor, "ByV", "K");
        // Back to PK, because Step and Seek count on record numbers in PK order.
        cursor.SetIndexName("PK");
        std::sort(keys.begin(), keys.end());
        // SortedColumn reads model_, so this check has to come after model_ is updated.
        ASSERT_EQ(keys, SortedColumn([](const auto& e) { return e.first; }));
    }

    std::vector<int64_t> Walk(TQLMDiskTestCursor& cursor, const std::string& index,
                              const std::string& column) {
        std::vector<int64_t> values;
        cursor.SetIndexName(index);
        cursor.SetToBegin();
        while (cursor.GetRecord(grmNext) == grrOK)
            values.push_back(*Get(cursor, column));
        return values;
    }

    template <class F>
    std::vector<int64_t> SortedColumn(F pick) const {
        std::vector<int64_t> values;
        for (const auto& entry : model_)
            values.push_back(pick(entry));
        std::sort(values.begin(), values.end());
        return values;
    }

    TQLMDiskTableTestEnvironment env_;
    bool exclusive_;
    // Points into env_.sessions, which owns the session; it is cleared in Verify whenever Reopen
    // destroys it.
    TQLMDiskTestSession* session_ = nullptr;
    TModel model_;
    std::mt19937 random_;
};

TEST(QLMDiskTableModel, RandomWritesMatchTheModelAfterEveryReopen) {
    // Two seeds, each in shared and in exclusive mode: four runs, each of five rounds of 300
    // operations with a reopen after each round.
    for (uint32_t seed : {7u, 20240611u})
        for (bool exclusive : {false, true}) {
            SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", seed " +
                         std::to_string(seed));
            TModelRun run(seed, exclusive);
            for (int round = 0; round < 5; ++round) {
                run.Round(300);
                run.Verify();
                // A failed ASSERT inside Verify only leaves Verify, so this return ends the test
                // before later rounds build on a wrong state.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
}

} // namespace
