// One delete of many rows of a disk table: every index and the rows agree
// afterwards, read from the file anew, and a cut during its commit leaves
// all of the rows or none of them.
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMTableData.h"
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"
#include "tests/dbengine/storage/support/TQLMCutDrill.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

using namespace disktest;

namespace {

using TCondition = TQLMScanSearchCondition;

// Row count for the delete cases; it is also the modulus of NameOf and the bound of the ID ranges
// in kDeleteCases.
constexpr int32_t kRows = 1500;

// Name of row i: its order differs from the IDs', so the name index's
// removals jump between leaves.
std::string NameOf(int32_t i) {
    // The value is below 1500, so "n%05d" needs six characters plus the terminator.
    char name[16];
    // 37 shares no factor with 1500, so IDs 1..1500 get distinct names, e.g. 1 -> n00037, 2 ->
    // n00074, 41 -> 1517 % 1500 = n00017; ID 1501 wraps to n00037 again, the same name as row 1.
    std::snprintf(name, sizeof name, "n%05d", (i * 37) % kRows);
    return name;
}

// Rows: ID 1..n (primary key), Grp = ID mod 3 (long runs of equal keys over
// many leaves), Odd = ID mod 2 and Name (both indexed too but Odd).
void CreateRows(TQLMDiskTableTestEnvironment& env, TQLMDiskTestSession& session, int32_t rows) {
    TQLMConstraintDefs constraints;
    // Odd gets no index, so a filter on Odd alone has to scan the rows.
    env.CreateTable(
        session, "Rows",
        {{"ID", aftInteger}, {"Grp", aftInteger}, {"Odd", aftInteger}, {"Name", aftString, 30}},
        {{"PK", {"ID"}, true, true}, {"ByGrp", {"Grp"}}, {"ByName", {"Name"}}}, constraints);
    auto cursor = env.Open(session, "Rows");
    // All rows go in one transaction, so the load commits as a whole.
    session.StartTransaction();
    for (int32_t i = 1; i <= rows; ++i) {
        cursor->InitRecordBuffer(cursor->RecordBuffer, true);
        Put(*cursor, "ID", i);
        Put(*cursor, "Grp", i % 3);
        Put(*cursor, "Odd", i % 2);
        PutText(*cursor, "Name", NameOf(i));
        cursor->PostRecord(true);
    }
    session.Commit(true);
}

// One comparison of a filter; Op takes a TCondition kind such as sckEqual.
struct TTerm {
    const char* Field;
    uint8_t Op;
    int32_t Value;
};

// Deletes the rows the terms select in one statement; the rows deleted.
int64_t DeleteWhere(TQLMDiskTestCursor& cursor, const std::vector<TTerm>& terms) {
    auto filter = std::make_unique<TQLMTestScanExpression>(cursor.FieldDefs.get());
    for (const TTerm& term : terms)
        filter->Add(term.Field, term.Op, term.Value);
    cursor.SetFilterExpression(std::move(filter));
    const int64_t deleted = cursor.DeleteAllRecords();
    // The filter is cleared so that later reads through this cursor see every row.
    cursor.SetFilterExpression(nullptr);
    return deleted;
}

// The IDs in the order of the index (none: storage order), each index's
// key order checked on the way.
std::vector<int64_t> IDsInOrder(TQLMDiskTestCursor& cursor, const std::string& index) {
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    std::vector<int64_t> ids;
    // Both start empty, and value_or gives 0 and "" for the first row; neither is above any Grp or
    // Name here.
    std::optional<int64_t> lastGrp;
    std::optional<std::string> lastName;
    while (cursor.GetRecord(grmNext) == grrOK) {
        const int64_t id = *Get(cursor, "ID");
        ids.push_back(id);
        // Each row found must still carry the columns derived from its ID, so an index entry that
        // leads to the wrong record fails here.
        EXPECT_EQ(Get(cursor, "Grp"), id % 3);
        EXPECT_EQ(GetText(cursor, "Name"), NameOf(static_cast<int32_t>(id)));
        if (index == "ByGrp") {
            EXPECT_LE(lastGrp.value_or(0), *Get(cursor, "Grp")) << "ByGrp out of order";
            lastGrp = Get(cursor, "Grp");
        } else if (index == "ByName") {
            EXPECT_LE(lastName.value_or(""), *GetText(cursor, "Name")) << "ByName out of order";
            lastName = GetText(cursor, "Name");
        }
    }
    return ids;
}

// Every index holds exactly the rows left and keeps its shape.
void ExpectRowsLeft(TQLMDiskTestCursor& cursor, int32_t sessionID, const std::set<int64_t>& left) {
    const std::vector<int64_t> byKey = IDsInOrder(cursor, "PK");
    // PK walks in ascending ID order, the same order in which the set yields the rows left.
    EXPECT_EQ(byKey, std::vector<int64_t>(left.begin(), left.end()));
    for (const std::string index : {"", "ByGrp", "ByName"}) {
        SCOPED_TRACE("index '" + index + "'");
        std::vector<int64_t> ids = IDsInOrder(cursor, index);
        // Other orders are sorted before the comparison, so only membership and count matter; a
        // lost or doubled entry still shows.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, byKey);
    }
    // After the walks, each index's own tree structure is checked through CheckInvariants.
    TQLMBaseIndexManager& indexes = *cursor.Table().IndexManager();
    for (int32_t i = 0; i < indexes.IndexDefs().GetCount(); ++i) {
        auto* index = dynamic_cast<TQLMBTreeIndex*>(
            &indexes.GetIndex(indexes.IndexDefs().GetIndexDef(i)->ObjectID));
        // ASSERT_NE only leaves this function, and the test goes on.
        ASSERT_NE(index, nullptr);
        EXPECT_NO_THROW(index->CheckInvariants(sessionID)) << "index " << i;
    }
}

struct TDeleteCase {
    const char* What;
    std::vector<TTerm> Terms;
    // Mirrors Terms in C++, so the test can work out the expected count and the rows left without
    // the engine.
    bool (*Deletes)(int32_t id);
};

const TDeleteCase kDeleteCases[] = {
    {"every other row", {{"Odd", TCondition::sckEqual, 1}}, [](int32_t id) { return id % 2 == 1; }},
    {"a block in the middle",
     {{"ID", TCondition::sckGreaterOrEqual, kRows / 4}, {"ID", TCondition::sckLess, 3 * kRows / 4}},
     [](int32_t id) { return id >= kRows / 4 && id < 3 * kRows / 4; }},
    {"all but the first and the last row",
     {{"ID", TCondition::sckGreater, 1}, {"ID", TCondition::sckLess, kRows}},
     [](int32_t id) { return id > 1 && id < kRows; }},
};

TEST(QLMDiskTableManyRowDelete, EveryIndexHoldsTheRowsLeftAfterAFreshOpen) {
    for (const TDeleteCase& c : kDeleteCases) {
        SCOPED_TRACE(c.What);
        // A new environment for each case, so every case starts from a file of its own.
        TQLMDiskTableTestEnvironment env;
        CreateRows(env, env.Connect(), kRows);
        std::set<int64_t> left;
        int64_t expected = 0;
        for (int32_t id = 1; id <= kRows; ++id) {
            if (c.Deletes(id))
                ++expected;
            else
                left.insert(id);
        }
        {
            auto cursor = env.Open(env.Connect(), "Rows");
            // The inner block ends the cursor before Reopen destroys the session it was opened on.
            ASSERT_EQ(DeleteWhere(*cursor, c.Terms), expected);
        }
        // With a new database object, the counts and indexes checked below come from the file and
        // not from memory.
        env.Reopen();
        TQLMDiskTestSession& session = env.Connect();
        auto cursor = env.Open(session, "Rows");
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int64_t>(left.size()));
        ExpectRowsLeft(*cursor, session.SessionID, left);
        // The freed places take rows again, and the indexes stay sound.
        cursor->InitRecordBuffer(cursor->RecordBuffer, true);
        // ID 1501 is a new primary key, but its Name equals row 1's, which ByName takes since it
        // is not declared unique.
        Put(*cursor, "ID", kRows + 1);
        Put(*cursor, "Grp", (kRows + 1) % 3);
        Put(*cursor, "Odd", (kRows + 1) % 2);
        PutText(*cursor, "Name", NameOf(kRows + 1));
        cursor->PostRecord(true);
        left.insert(kRows + 1);
        ExpectRowsLeft(*cursor, session.SessionID, left);
    }
}

// The rows a file holds by ID, or nothing when it holds no table yet.
std::optional<std::set<int64_t>> RowsOf(const std::string& fileName) {
    // Without a file system the constructor creates nothing and only opens the file left by the
    // run.
    TQLMDiskTableTestEnvironment env(fileName);
    TQLMDiskTestSession& session = env.Connect();
    if (!session.TableExists("Rows"))
        return std::nullopt;
    auto cursor = env.Open(session, "Rows");
    std::vector<int64_t> ids = IDsInOrder(*cursor, "PK");
    std::set<int64_t> rows(ids.begin(), ids.end());
    for (const std::string index : {"", "ByGrp", "ByName"}) {
        std::vector<int64_t> other = IDsInOrder(*cursor, index);
        // Comparing the sizes as well catches an index that holds a row twice.
        if (std::set<int64_t>(other.begin(), other.end()) != rows || other.size() != rows.size())
            throw std::runtime_error("index '" + index + "' disagrees with the rows");
    }
    return rows;
}

TEST(QLMDiskTableManyRowDelete, ACutDuringTheDeleteKeepsAllRowsOrNone) {
    // 300 rows keep the drill's number of runs small; the delete removes the 150 odd IDs and
    // leaves the even set.
    constexpr int32_t kCutRows = 300;
    std::set<int64_t> all;
    std::set<int64_t> even;
    for (int32_t id = 1; id <= kCutRows; ++id) {
        all.insert(id);
        if (id % 2 == 0)
            even.insert(id);
    }
    // They record how far the work got before the file system stopped it, and the check reads
    // them.
    bool loaded = false;
    bool deleted = false;
    TQLMCutDrill drill(
        [&](TQLMFileSystem* fileSystem, const std::string& fileName) {
            // Reset at the start because the drill runs the work once for each cut point.
            loaded = false;
            deleted = false;
            TQLMDiskTableTestEnvironment env(fileName, fileSystem);
            CreateRows(env, env.Connect(), kCutRows);
            loaded = true;
            auto cursor = env.Open(env.Connect(), "Rows");
            DeleteWhere(*cursor, {{"Odd", TCondition::sckEqual, 1}});
            deleted = true;
        },
        [&](const std::string& fileName, const std::string& what) {
            try {
                const std::optional<std::set<int64_t>> rows = RowsOf(fileName);
                // Once the delete returned, only the even rows may be left; once the load
                // returned, all rows or exactly the even rows. Before that any outcome passes, a
                // missing table included.
                if (deleted) {
                    EXPECT_TRUE(rows == even) << what << ": the delete reported done is not";
                } else if (loaded) {
                    EXPECT_TRUE(rows == all || rows == even) << what << ": a part of the delete";
                }
            } catch (const EQLMException&) {
                // An engine error on opening passes only when the load never finished.
                EXPECT_FALSE(loaded) << what << ": the loaded file does not open";
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": " << e.what();
            }
        });
    // The undisturbed run's write count bounds the cut points; more than 10 writes shows the work
    // really ran.
    const int64_t writes = drill.CountWrites();
    ASSERT_GT(writes, 10);
    drill.CutAtEveryWrite(writes);
    drill.FailFromEveryThirdWrite(writes, true);
}

} // namespace
