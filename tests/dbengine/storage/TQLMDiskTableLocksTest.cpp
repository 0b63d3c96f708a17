#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMDiskTableData.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/QLMDiskTableTestSupport.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/TQLMTestScanExpression.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace disktest;

namespace {

// Three sessions on one file; the table retries 3 times, 25 ms apart, on
// a clock that records every sleep.
class TQLMDiskTableLocksTest : public ::testing::Test {
protected:
    TQLMDiskTableLocksTest()
        : env(3, 25), one(env.Connect()), two(env.Connect()), three(env.Connect()) {
        env.CreateTable(one, "Bags", {{"ID", aftInteger}, {"Weight", aftInteger}},
                        {{"PK", {"ID"}, true, true}});
        auto bags = env.Open(one, "Bags");
        for (int64_t id = 1; id <= 3; ++id)
            Insert(*bags, id, id * 10);
    }

    static void Insert(TQLMDiskTestCursor& cursor, int64_t id, int64_t weight) {
        cursor.InitRecordBuffer(cursor.RecordBuffer, true);
        Put(cursor, "ID", id);
        Put(cursor, "Weight", weight);
        cursor.PostRecord(true);
    }

    static void Edit(TQLMDiskTestCursor& cursor, int64_t recNo) {
        cursor.SetRecNo(recNo);
        ASSERT_EQ(cursor.GetRecord(grmCurrent), grrOK);
        cursor.BeginEdit();
    }

    std::vector<int64_t> Sleeps() {
        std::vector<int64_t> sleeps = clock.sleeps;
        clock.sleeps.clear();
        return sleeps;
    }

    TQLMDiskTableTestEnvironment env;
    TQLMDiskTestSession& one;
    TQLMDiskTestSession& two;
    TQLMDiskTestSession& three;
    TRecordingClock clock;
    const std::vector<int64_t> allRetries{25, 25, 25};
};

TEST_F(TQLMDiskTableLocksTest, ReadersShareTheTableAndAWriterWaitsForAReadBracket) {
    auto first = env.Open(one, "Bags");
    auto second = env.Open(two, "Bags");
    auto writer = env.Open(three, "Bags");
    EXPECT_EQ(first->GetRecordCount(), 3);
    EXPECT_EQ(second->GetRecordCount(), 3);
    first->BeginRead();
    EXPECT_EQ(second->GetRecord(grmNext), grrOK);
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(CodeOf([&] { Insert(*writer, 4, 40); }), 10533);
    EXPECT_EQ(Sleeps(), allRetries);
    first->EndRead();
    Insert(*writer, 4, 40);
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(first->GetRecordCount(), 4);
}

TEST_F(TQLMDiskTableLocksTest, ExclusiveUseNeedsTheTableToItself) {
    auto shared = env.Open(one, "Bags");
    EXPECT_EQ(CodeOf([&] { env.Open(two, "Bags", true); }), 10799);
    EXPECT_EQ(Sleeps(), allRetries);
    // Within one session both orders work: a session never blocks itself.
    auto exclusive = env.Open(one, "Bags", true);
    auto again = env.Open(one, "Bags");
    EXPECT_EQ(again->GetRecordCount(), 3);
    shared.reset();
    again.reset();
    exclusive.reset();
    auto own = env.Open(two, "Bags", true);
    auto ownShared = env.Open(two, "Bags");
    EXPECT_EQ(CodeOf([&] { env.Open(three, "Bags"); }), 10810);
    Insert(*ownShared, 9, 90);
    EXPECT_EQ(own->GetRecordCount(), 4);
}

TEST_F(TQLMDiskTableLocksTest, RecordLocksKeepEditorsOfOneRecordApart) {
    auto first = env.Open(one, "Bags");
    auto second = env.Open(two, "Bags");
    Edit(*first, 1);
    Edit(*second, 2);
    Put(*first, "Weight", 11);
    first->PostRecord(false);
    Put(*second, "Weight", 22);
    second->PostRecord(false);
    EXPECT_TRUE(Sleeps().empty());

    Edit(*first, 3);
    second->SetRecNo(3);
    ASSERT_EQ(second->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(CodeOf([&] { second->BeginEdit(); }), 10583);
    EXPECT_EQ(Sleeps(), allRetries);
    EXPECT_EQ(CodeOf([&] { second->DeleteRecord(); }), 10562);
    first->CancelRecord(false);
    second->DeleteRecord();
    EXPECT_EQ(first->GetRecordCount(), 2);
    auto check = env.Open(three, "Bags");
    std::vector<int64_t> weights;
    while (check->GetRecord(grmNext) == grrOK)
        weights.push_back(*Get(*check, "Weight"));
    EXPECT_EQ(weights, (std::vector<int64_t>{11, 22}));
}

TEST_F(TQLMDiskTableLocksTest, OthersSeeOnlyWhatATransactionCommitted) {
    auto writer = env.Open(one, "Bags");
    auto reader = env.Open(two, "Bags");
    one.StartTransaction();
    Insert(*writer, 4, 40);
    Insert(*writer, 5, 50);
    writer->SetRecNo(1);
    ASSERT_EQ(writer->GetRecord(grmCurrent), grrOK);
    writer->DeleteRecord();
    EXPECT_EQ(writer->GetRecordCount(), 4);
    EXPECT_EQ(reader->GetRecordCount(), 3);
    std::vector<int64_t> seen;
    while (reader->GetRecord(grmNext) == grrOK)
        seen.push_back(*Get(*reader, "ID"));
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
    one.Commit(true);
    EXPECT_EQ(reader->GetRecordCount(), 4);

    one.StartTransaction();
    Insert(*writer, 6, 60);
    one.Rollback();
    EXPECT_EQ(writer->GetRecordCount(), 4);
    EXPECT_EQ(reader->GetRecordCount(), 4);
    // The cursors close on the tables of the database object Reopen drops.
    writer.reset();
    reader.reset();
    env.Reopen();
    auto& fresh = env.Connect();
    EXPECT_EQ(env.Open(fresh, "Bags")->GetRecordCount(), 4);
}

// A reader keeps a table's page map from one read to the next only while
// nothing changed: it sees the rows another session or another process
// commits, enough for new pages, and none of a rolled-back transaction.
TEST_F(TQLMDiskTableLocksTest, ReadsSeeWhatOthersCommitAndNothingTheyRollBack) {
    auto reader = env.Open(one, "Bags");
    auto count = [&] {
        int64_t rows = 0;
        reader->SetToBegin();
        while (reader->GetRecord(grmNext) == grrOK)
            ++rows;
        return rows;
    };
    EXPECT_EQ(count(), 3);
    auto writer = env.Open(two, "Bags");
    for (int64_t id = 4; id <= 400; ++id)
        Insert(*writer, id, id);
    EXPECT_EQ(count(), 400);
    two.StartTransaction();
    for (int64_t id = 401; id <= 800; ++id)
        Insert(*writer, id, id);
    two.Rollback();
    EXPECT_EQ(count(), 400);
    TQLMDiskTableTestEnvironment otherProcess(env.fileName);
    {
        auto far = otherProcess.Open(otherProcess.Connect(), "Bags");
        for (int64_t id = 801; id <= 1200; ++id)
            Insert(*far, id, id);
    }
    EXPECT_EQ(count(), 800);
}

TEST_F(TQLMDiskTableLocksTest, ATableOpenedInsideATransactionTakesPartInIt) {
    auto reader = env.Open(two, "Bags");
    one.StartTransaction();
    {
        auto writer = env.Open(one, "Bags");
        Insert(*writer, 4, 40);
        EXPECT_EQ(CodeOf([&] { Insert(*env.Open(three, "Bags"), 5, 50); }), 10533);
        EXPECT_EQ(reader->GetRecordCount(), 3);
    } // closed before the end: the transaction keeps its locks and pages
    one.Commit(true);
    EXPECT_EQ(reader->GetRecordCount(), 4);
    // The table left the transaction with it: another session's writes are stored.
    Insert(*reader, 5, 50);
    one.StartTransaction();
    {
        auto writer = env.Open(one, "Bags");
        EXPECT_EQ(writer->UpdateAllRecords({"Weight"}, {nullptr}, false), 5);
        one.Rollback();
    }
    std::vector<std::optional<int64_t>> weights;
    reader->SetToBegin();
    while (reader->GetRecord(grmNext) == grrOK)
        weights.push_back(Get(*reader, "Weight"));
    EXPECT_EQ(weights, (std::vector<std::optional<int64_t>>{10, 20, 30, 40, 50}));
    EXPECT_EQ(env.database->TableLocksManager()->SessionCounters("Bags", one.SessionID),
              std::nullopt);
    reader.reset();
    env.Reopen();
    EXPECT_EQ(env.Open(env.Connect(), "Bags")->GetRecordCount(), 5);
}

TEST_F(TQLMDiskTableLocksTest, ACommitWaitsForNoReaderAndFailsWhileOneReads) {
    auto writer = env.Open(one, "Bags");
    auto reader = env.Open(two, "Bags");
    one.StartTransaction();
    Insert(*writer, 4, 40);
    reader->BeginRead();
    EXPECT_EQ(CodeOf([&] { one.Commit(true); }), 10826);
    reader->EndRead();
    EXPECT_EQ(reader->GetRecordCount(), 3);
    EXPECT_EQ(writer->GetRecordCount(), 3);
}

// A constraint check reads the table under S: a key look-up sees what
// another session committed, and every check waits for a writer's RW.
TEST_F(TQLMDiskTableLocksTest, AConstraintCheckSeesCommitsAndWaitsForAWriter) {
    TQLMConstraintDefs constraints;
    AddKeyConstraint(constraints, "PK_Tags", "PK", {"ID"}, true);
    env.CreateTable(one, "Tags", {{"ID", aftInteger}, {"Weight", aftInteger}},
                    {{"PK", {"ID"}, true, true}}, constraints);
    auto mine = env.Open(one, "Tags");
    auto theirs = env.Open(two, "Tags");
    for (int64_t id = 1; id <= 4; ++id)
        Insert(*theirs, id, id * 10);
    EXPECT_EQ(CodeOf([&] { Insert(*mine, 4, 41); }), 30319);
    Edit(*mine, 1);
    TQLMTableLocksManager& locks = *env.database->TableLocksManager();
    ASSERT_TRUE(locks.LockTable("Tags", three.SessionID, ltRW, nullptr));
    Sleeps();
    EXPECT_EQ(CodeOf([&] { Insert(*theirs, 5, 50); }), 10832);
    EXPECT_EQ(Sleeps(), allRetries);
    Put(*mine, "Weight", 11);
    EXPECT_EQ(CodeOf([&] { mine->PostRecord(false); }), 10832); // even one that keeps its key
    EXPECT_EQ(Sleeps(), allRetries);
    ASSERT_TRUE(locks.UnlockTableType("Tags", three.SessionID, false, nullptr, ltRW));
    mine->PostRecord(false);
    EXPECT_EQ(mine->GetRecordCount(), 4);
}

TEST_F(TQLMDiskTableLocksTest, ClosingWithAReadBracketOpenGivesItsLockBack) {
    auto reader = env.Open(one, "Bags");
    reader->BeginRead();
    reader->BeginRead();
    EXPECT_EQ(CodeOf([&] { reader->CloseTable(); }), 11246);
    EXPECT_FALSE(env.database->TableLocksManager()->SessionCounters("Bags", one.SessionID));
    auto writer = env.Open(two, "Bags");
    Insert(*writer, 4, 40);
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(TQLMDiskTableLocksTest, EveryLockIsGivenBackAfterReadsAndWrites) {
    {
        auto cursor = env.Open(one, "Bags");
        cursor->GetRecordCount();
        cursor->SetRecNo(2);
        EXPECT_EQ(cursor->GetRecNo(), 2);
        ASSERT_EQ(cursor->GetRecord(grmCurrent), grrOK);
        cursor->BeginEdit();
        Put(*cursor, "Weight", 5);
        cursor->PostRecord(false);
        cursor->DeleteRecord();
        Insert(*cursor, 7, 70);
        const auto held = env.database->TableLocksManager()->SessionCounters("Bags", one.SessionID);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->ISCount, 1);
        EXPECT_EQ(held->SCount + held->IRWCount + held->RWCount + held->XCount, 0);
        EXPECT_FALSE(held->RecordLocked);
    }
    EXPECT_EQ(env.database->TableLocksManager()->TableItemCount(), 0u);
}

// A reader's steps follow the rows others add to an empty table and take
// away again, whether through the reader's own database object or through
// another open of the file: a step never goes by a count from before.
TEST_F(TQLMDiskTableLocksTest, AReaderFollowsTheRowCountOthersLeave) {
    env.CreateTable(one, "Lines", {{"ID", aftInteger}, {"Weight", aftInteger}});
    auto reader = env.Open(one, "Lines");
    TQLMDiskTableTestEnvironment elsewhere(env.fileName);
    struct TWriter {
        const char* Name;
        std::function<std::unique_ptr<TQLMDiskTestCursor>()> Open;
    };
    const TWriter writers[] = {
        {"another session", [&] { return env.Open(two, "Lines"); }},
        {"another open of the file", [&] { return elsewhere.Open(elsewhere.Connect(), "Lines"); }},
    };
    for (const TWriter& writer : writers) {
        SCOPED_TRACE(writer.Name);
        reader->SetToBegin();
        EXPECT_EQ(reader->GetRecord(grmNext), grrEOF);
        EXPECT_EQ(reader->GetRecordCount(), 0);
        auto lines = writer.Open();
        Insert(*lines, 1, 10);
        reader->SetToBegin();
        ASSERT_EQ(reader->GetRecord(grmNext), grrOK);
        EXPECT_EQ(Get(*reader, "ID"), 1);
        EXPECT_EQ(reader->GetRecordCount(), 1);
        reader->BeginRead(); // a read bracket goes by the count taken when it opens
        EXPECT_EQ(reader->GetRecordCount(), 1);
        reader->EndRead();
        lines->SetRecNo(1);
        ASSERT_EQ(lines->GetRecord(grmCurrent), grrOK);
        lines->DeleteRecord();
        reader->BeginRead();
        EXPECT_EQ(reader->GetRecordCount(), 0);
        reader->EndRead();
        EXPECT_EQ(reader->GetRecordCount(), 0);
        reader->SetToBegin();
        EXPECT_EQ(reader->GetRecord(grmNext), grrEOF);
    }
}

// A table renamed or dropped and made again is locked under the name it
// has now; while another session has it open, neither is allowed.
TEST_F(TQLMDiskTableLocksTest, TablesAreLockedUnderTheNameTheyHaveNow) {
    TQLMTableLocksManager& locks = *env.database->TableLocksManager();
    auto reader = env.Open(one, "Bags");
    EXPECT_EQ(reader->GetRecordCount(), 3);
    TQLMDiskTestCursor renamer(two, "Bags");
    EXPECT_EQ(CodeOf([&] { renamer.RenameTable("Sacks"); }), 10789);
    EXPECT_EQ(CodeOf([&] { renamer.DeleteTable(false); }), 10782);
    reader.reset();
    renamer.RenameTable("Sacks");
    reader = env.Open(one, "Sacks");
    ASSERT_EQ(reader->GetRecord(grmNext), grrOK);
    EXPECT_EQ(locks.SessionCounters("Sacks", one.SessionID)->ISCount, 1);
    EXPECT_FALSE(locks.SessionCounters("Bags", one.SessionID));
    EXPECT_EQ(CodeOf([&] { env.Open(two, "Sacks", true); }), 10799);
    EXPECT_EQ(Sleeps(), allRetries);
    reader.reset();
    EXPECT_EQ(locks.TableItemCount(), 0u);

    TQLMDiskTestCursor dropper(two, "Sacks");
    dropper.DeleteTable(false);
    env.CreateTable(two, "Sacks", {{"ID", aftInteger}, {"Weight", aftInteger}});
    reader = env.Open(one, "Sacks");
    EXPECT_EQ(reader->GetRecord(grmNext), grrEOF);
    EXPECT_EQ(locks.SessionCounters("Sacks", one.SessionID)->ISCount, 1);
    EXPECT_EQ(CodeOf([&] { env.Open(two, "Sacks", true); }), 10799);
    reader.reset();
    EXPECT_EQ(locks.TableItemCount(), 0u);
}

// A step holds the page cache of the file from when its locks are in place
// to its end. Sessions of one database on two threads, one walking a table
// by its index step by step while the other commits row after row into
// another table, both get through, and every walk sees the whole table.
TEST_F(TQLMDiskTableLocksTest, AWalkAndCommitsOfAnotherSessionOnAnotherThreadBothGoOn) {
    constexpr int64_t kRows = 150;
    constexpr int kWalks = 40;
    env.CreateTable(two, "Sacks", {{"ID", aftInteger}, {"Weight", aftInteger}},
                    {{"PK", {"ID"}, true, true}});
    auto walker = env.Open(one, "Bags");
    walker->SetIndexName("PK");
    for (int64_t id = 4; id <= kRows; ++id)
        Insert(*walker, id, id * 10);
    auto writer = env.Open(two, "Sacks");
    std::atomic<bool> walking{true};
    int64_t written = 0;
    std::thread writing([&] {
        while (walking.load() || written < 50) {
            ++written;
            Insert(*writer, written, written);
        }
    });
    std::vector<int64_t> counts;
    for (int walk = 0; walk < kWalks; ++walk) {
        walker->SetToBegin();
        int64_t count = 0;
        while (walker->GetRecord(grmNext) == grrOK && Get(*walker, "ID") == count + 1)
            ++count;
        counts.push_back(count);
    }
    walking = false;
    writing.join();
    EXPECT_EQ(counts, std::vector<int64_t>(kWalks, kRows));
    EXPECT_EQ(writer->GetRecordCount(), written);
}

// A walk read step by step on trust while another open of the file
// commits right after each step's look at the header: a step that then has
// to read a page from the file finds the file changed, and runs again under
// the lock from where the cursor stood. The walk neither fails nor skips or
// repeats a row, over the whole table and over the rows a filter lets
// through (whose steps go on trust once the filter's bitmap is built).
TEST(TQLMDiskTableTrustedReads, AStepThatWentStaleRunsAgainFromWhereTheCursorStood) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMFaultyFileSystem files;
    TQLMDiskTableTestEnvironment env(3, 10, &files);
    constexpr int64_t kRows = 120;
    {
        TQLMDiskTestSession& writer = env.Connect();
        env.CreateTable(writer, "Rows", {{"ID", aftInteger}, {"S", aftString, 100}},
                        {{"PK", {"ID"}, true, true}});
        auto rows = env.Open(writer, "Rows");
        for (int64_t id = 1; id <= kRows; ++id) {
            rows->InitRecordBuffer(rows->RecordBuffer, true);
            Put(*rows, "ID", id);
            PutText(*rows, "S", std::string(90, 'a'));
            rows->PostRecord(true);
        }
    }
    TQLMDiskPageManager other;
    bool readOnly = false;
    other.OpenFile(env.fileName, readOnly, false, false);
    for (const int32_t above : {0, 30}) {
        SCOPED_TRACE("rows above " + std::to_string(above));
        env.Reopen();
        auto cursor = env.Open(env.Connect(), "Rows");
        cursor->SetIndexName("PK");
        if (above > 0) {
            auto filter = std::make_unique<TQLMTestScanExpression>(cursor->FieldDefs.get());
            filter->Add("ID", TQLMScanSearchCondition::sckGreater, above);
            cursor->SetFilterExpression(std::move(filter));
        }
        int64_t lockTests = files.LockTests();
        int commits = 0;
        // A read at the start of the file right after a look at the lock is
        // the look at the header of a read on trust: the other open commits
        // a page unchanged, which moves the change counter only.
        files.SetReadHook([&](int64_t position) {
            if (position != 0 || files.LockTests() == lockTests)
                return;
            lockTests = files.LockTests();
            TQLMPage* page = other.GetPage(1, 3);
            page->Dirty = true;
            other.ReleasePage(page);
            other.CommitSessionPages(1, false);
            ++commits;
        });
        for (int64_t id = above + 1; id <= kRows; ++id) {
            ASSERT_EQ(cursor->GetRecord(grmNext), grrOK) << id;
            ASSERT_EQ(Get(*cursor, "ID"), id);
        }
        EXPECT_EQ(cursor->GetRecord(grmNext), grrEOF);
        files.SetReadHook(nullptr);
        EXPECT_GT(commits, (kRows - above) / 4) << "the steps went on trust";
    }
}

} // namespace

namespace {

// Two sessions on one file, opened exclusively or shared, with table Bags,
// into which session two inserts rows (ID, ID * 10).
struct TBagsOfTwoSessions {
    TBagsOfTwoSessions(bool exclusive, int32_t retries, int32_t delay)
        : env(retries, delay), one(env.Connect(exclusive)), two(env.Connect(exclusive)) {
        env.CreateTable(one, "Bags", {{"ID", aftInteger}, {"Weight", aftInteger}},
                        {{"PK", {"ID"}, true, true}});
        writer = env.Open(two, "Bags");
    }
    void Insert(int64_t id) {
        writer->InitRecordBuffer(writer->RecordBuffer, true);
        Put(*writer, "ID", id);
        Put(*writer, "Weight", id * 10);
        writer->PostRecord(true);
    }

    TQLMDiskTableTestEnvironment env;
    TQLMDiskTestSession& one;
    TQLMDiskTestSession& two;
    std::unique_ptr<TQLMDiskTestCursor> writer;
};

// Two sessions of one database share the table's rows: one thread walks
// the table, in storage order and by its index, asking for the row count
// and whether each row it stands on exists, while another session on
// another thread inserts rows into that same table. Every step sees a
// whole row, no walk sees a row twice or loses one it saw before, and
// the walks end with every row.
// On a file opened exclusively too, where a step counts as S without
// taking it.
void StepsOfOneSessionSeeWholeRowsWhileAnotherInserts(bool exclusive) {
    SCOPED_TRACE(exclusive ? "exclusive open" : "shared open");
    constexpr int64_t kRows = 400;
    TBagsOfTwoSessions bags(exclusive, 200, 5);
    for (int64_t id = 1; id <= 20; ++id)
        bags.Insert(id);
    std::atomic<bool> writing{true};
    std::thread inserting([&] {
        for (int64_t id = 21; id <= kRows; ++id)
            bags.Insert(id);
        writing = false;
    });
    auto walker = bags.env.Open(bags.one, "Bags");
    std::vector<std::string> faults;
    int64_t lastSeen = 0;
    bool byIndex = false;
    for (bool more = true; more && faults.empty(); byIndex = !byIndex) {
        more = writing.load();
        walker->SetIndexName(byIndex ? "PK" : "");
        walker->SetToBegin();
        std::set<int64_t> seen;
        int64_t previous = 0;
        while (walker->GetRecord(grmNext) == grrOK) {
            const int64_t id = Get(*walker, "ID").value_or(-1);
            if (Get(*walker, "Weight").value_or(-1) != id * 10 || !seen.insert(id).second ||
                (byIndex && id <= previous) || !walker->CurrentRecordExists())
                faults.push_back("row " + std::to_string(id));
            previous = id;
        }
        const int64_t count = walker->GetRecordCount();
        if (static_cast<int64_t>(seen.size()) < lastSeen ||
            count < static_cast<int64_t>(seen.size()))
            faults.push_back("walk of " + std::to_string(seen.size()) + ", count " +
                             std::to_string(count));
        lastSeen = static_cast<int64_t>(seen.size());
    }
    inserting.join();
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(lastSeen, kRows);
}

} // namespace

TEST(TQLMDiskTableSharedRows, StepsOfOneSessionSeeWholeRowsWhileAnotherInsertsIntoTheTable) {
    for (bool exclusive : {false, true})
        StepsOfOneSessionSeeWholeRowsWhileAnotherInserts(exclusive);
}

// On a file opened exclusively, a cursor's step that counts as S without
// taking it is refused as S is while another session holds RW, and sees
// every commit of another session made before it.
TEST(TQLMDiskTableStepReads, AStepOnAnExclusiveOpenWaitsForRWAndSeesOtherSessionsCommits) {
    TRecordingClock clock;
    TBagsOfTwoSessions bags(true, 3, 25);
    auto reader = bags.env.Open(bags.one, "Bags");
    reader->SetIndexName("PK");
    bags.Insert(1);
    ASSERT_EQ(reader->GetRecord(grmNext), grrOK);
    for (int64_t id = 2; id <= 3; ++id) {
        bags.Insert(id);
        ASSERT_EQ(reader->GetRecord(grmNext), grrOK);
        EXPECT_EQ(Get(*reader, "ID"), id);
    }
    TQLMTableLocksManager& locks = *bags.env.database->TableLocksManager();
    ASSERT_TRUE(locks.LockTable("Bags", bags.two.SessionID, ltRW, nullptr));
    EXPECT_EQ(CodeOf([&] { reader->GetRecord(grmPrior); }), 10812);
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{25, 25, 25}));
    ASSERT_TRUE(locks.UnlockTableType("Bags", bags.two.SessionID, false, nullptr, ltRW));
    ASSERT_EQ(reader->GetRecord(grmPrior), grrOK);
    EXPECT_EQ(Get(*reader, "ID"), 2);
}
