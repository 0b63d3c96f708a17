/*
 * Tests TQLMTransaction against a real disk database created in a test folder, with two connected
 * sessions and two tables, A and B, whose table objects record each begin, commit and rollback
 * they are told of. The fixture creates the database, connects both sessions, enters both tables
 * in the table list and commits those pages; its destructor detaches the cursors opened through
 * Open, then removes both sessions' locks and disconnects them. The tests read lock counts through
 * Count, write uncommitted pages through WritePage, and check the file image, the recorded events
 * and the cursors' positions after commit and rollback.
 */
#include "dbengine/storage/TQLMTransaction.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "tests/dbengine/storage/QLMDatabaseTestSupport.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/TQLMStubTableData.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A table object that records what the transactions tell it.
class TRecordingTable : public TQLMStubTableData {
public:
    using TQLMStubTableData::TQLMStubTableData;
    void BeginTransaction(int32_t sessionID) override {
        events.push_back("begin " + Id(sessionID));
    }
    void CommitTransaction(int32_t sessionID) override {
        events.push_back("commit " + Id(sessionID));
        // The event is recorded before the throw, so a test sees that the commit was asked for
        // even when it fails.
        if (failCommit)
            throw EQLMException(kCommitFailed, "the table's commit failed");
    }
    void RollbackTransaction(int32_t sessionID) override {
        events.push_back("rollback " + Id(sessionID));
        if (failRollback)
            throw EQLMException(kRollbackFailed, "the table cannot read its state again");
    }
    // Distinct codes let a test tell from NativeErrorOf which table call's failure was reported.
    static constexpr int32_t kCommitFailed = 90001;
    static constexpr int32_t kRollbackFailed = 90002;
    std::vector<std::string> events;
    bool failCommit = false;
    bool failRollback = false;

private:
    static std::string Id(int32_t sessionID) { return std::to_string(sessionID); }
};

class TTestDiskDatabase : public TQLMDiskDatabaseData {
public:
    using TQLMDiskDatabaseData::TQLMDiskDatabaseData;
    // Every table object this database makes is a TRecordingTable, which is what lets Table cast
    // the result down.
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override {
        return AddTableData(std::make_unique<TRecordingTable>(*this, cursor.TableName));
    }
};

class TQLMTransactionTest : public ::testing::Test {
protected:
    TQLMTransactionTest()
        : name_(folder_.File("tx.adb")), db_(name_, {}), one_(name_, 2, 0), two_(name_, 2, 0) {
        TQLMTestSession creator(name_);
        creator.Options.PageSize = 1024;
        creator.Options.ExtentPageCount = 4;
        // The page options are set on the creating session before CreateDatabase reads them.
        db_.CreateDatabase(creator);
        db_.ConnectSession(one_);
        db_.ConnectSession(two_);
        for (const char* table : {"A", "B"}) {
            TQLMTableListEntry entry;
            entry.SetName(table);
            // Each table takes the next ID from the list, so A and B get different IDs.
            entry.SetTableID(db_.TableList()->NextTableID());
            db_.TableList()->AddEntry(entry);
        }
        // The table list's pages were written under the internal session; committing them gives
        // the tests a committed starting point rather than pages still dirty.
        Pages().CommitSessionPages(QLMInternalSessionID);
    }
    ~TQLMTransactionTest() override {
        // Cursors are detached before the sessions' locks are removed and the sessions
        // disconnected.
        for (auto& cursor : cursors_)
            db_.GetTableData(*cursor)->DetachCursor(*cursor);
        db_.RemoveSessionLocks(one_.SessionID);
        db_.RemoveSessionLocks(two_.SessionID);
        db_.DisconnectSession(one_);
        db_.DisconnectSession(two_);
    }

    TQLMDiskPageManager& Pages() { return *db_.DiskPageManager(); }
    TQLMTestCursor& Open(TQLMTestSession& session, const std::string& table) {
        // Held by unique_ptr, so the returned reference stays valid when cursors_ grows, and the
        // destructor can detach each cursor.
        cursors_.push_back(std::make_unique<TQLMTestCursor>(session, table));
        TQLMTestCursor& cursor = *cursors_.back();
        db_.GetTableData(cursor)->AttachCursor(cursor);
        return cursor;
    }
    TRecordingTable& Table(const std::string& name) {
        // The probe cursor only serves to look up the table object by name; the returned reference
        // outlives it.
        TQLMTestCursor probe(one_, name);
        return static_cast<TRecordingTable&>(*db_.GetTableData(probe));
    }
    // A page the session writes `text` into, without committing.
    int32_t WritePage(TQLMTestSession& session, const std::string& text) {
        // The new page is added under the session's ID and stays uncommitted for it; only the
        // text's bytes are copied, with no terminator.
        TQLMPageHold page(Pages(), Pages().AddNewPage(session.SessionID));
        std::memcpy(page->GetData(), text.data(), text.size());
        int32_t pageNo = page->PageNo;
        page.Release();
        return pageNo;
    }
    int32_t Count(TQLMTestSession& session, const std::string& table, int type) {
        auto counters = db_.TableLocksManager()->SessionCounters(table, session.SessionID);
        // A session with no counters on the table counts as holding none of that type.
        return counters ? counters->Count(type, 1) : 0;
    }

    TQLMTestFolder folder_;
    std::string name_;
    TTestDiskDatabase db_;
    TQLMTestSession one_;
    TQLMTestSession two_;
    std::vector<std::unique_ptr<TQLMTestCursor>> cursors_;
};

TEST_F(TQLMTransactionTest, StartsOnlyOverIntentAndExclusiveLocks) {
    db_.LockTable("A", one_.SessionID, nullptr, ltIS);
    db_.LockTable("B", one_.SessionID, nullptr, ltX);
    auto transaction = std::make_unique<TQLMTransaction>(one_, db_);
    ASSERT_EQ(transaction->LockItems().size(), 2u);
    EXPECT_EQ(transaction->LockItems()[0].Counters.ISCount, 1);
    EXPECT_EQ(transaction->LockItems()[0].Counters.SCount, 1);
    EXPECT_EQ(transaction->LockItems()[1].Counters.XCount, 1);
    // The transaction adds its own IS and X on top of the session's, so each count is 2; rollback
    // and Free take back only the transaction's share.
    EXPECT_EQ(Count(one_, "A", ltIS), 2);
    EXPECT_EQ(Count(one_, "B", ltX), 2);
    transaction->Rollback();
    TQLMTransaction::Free(transaction);
    // What the session held before is still its own.
    EXPECT_EQ(Count(one_, "A", ltIS), 1);
    EXPECT_EQ(Count(one_, "A", ltS), 0);
    EXPECT_EQ(Count(one_, "B", ltX), 1);

    // With S, IRW or RW already held on A, starting a transaction for session two fails with the
    // same error each time.
    for (int type : {ltS, ltIRW, ltRW}) {
        db_.LockTable("A", two_.SessionID, nullptr, type);
        EXPECT_EQ(NativeErrorOf([&] { TQLMTransaction(two_, db_); }), 10824) << type;
        db_.UnlockTable("A", two_.SessionID, nullptr);
    }
    db_.LockTable("A", two_.SessionID, nullptr, ltIS);
    db_.TableLocksManager()->LockRecord("A", two_.SessionID, {9, 1});
    // An IS lock alone is accepted above, but with a record lock under it the start is refused.
    EXPECT_EQ(NativeErrorOf([&] { TQLMTransaction(two_, db_); }), 10824);
}

TEST_F(TQLMTransactionTest, CommitWritesTheSessionsPagesAndTellsItsTables) {
    TQLMTestCursor& mine = Open(one_, "A");
    Open(two_, "B");
    auto transaction = std::make_unique<TQLMTransaction>(one_, db_);
    // Begin reaches only tables where the session has a cursor; B has only session two's.
    EXPECT_EQ(Table("A").events, std::vector<std::string>{"begin 1"});
    EXPECT_TRUE(Table("B").events.empty());
    EXPECT_TRUE(mine.saved);

    // Locking "a" is what lets "A" be locked for update below, while B, never locked through the
    // transaction, is refused.
    transaction->LockTable("a", false);
    EXPECT_EQ(NativeErrorOf([&] { transaction->LockTableForUpdate("B"); }), 10830);
    transaction->LockTableForUpdate("A");
    transaction->LockTableForUpdate("A"); // once is enough
    EXPECT_EQ(Count(one_, "A", ltIRW), 1);
    int32_t pageNo = WritePage(one_, "committed");
    transaction->Commit(true);
    EXPECT_TRUE(transaction->Finished());
    TQLMTransaction::Free(transaction);

    EXPECT_EQ(Table("A").events, (std::vector<std::string>{"begin 1", "commit 1"}));
    auto page = TQLMDatabaseImage(name_).Page(pageNo);
    // The page's data starts 40 bytes into the page on disk; "committed" is 9 bytes, so it fills
    // offsets 40 to 48.
    EXPECT_EQ(std::string(page.begin() + 40, page.begin() + 49), "committed");
    // After commit the session keeps no counters on A.
    EXPECT_FALSE(db_.TableLocksManager()->SessionCounters("A", one_.SessionID));
}

// Another session reading a changed table keeps the commit from taking RW:
// the whole transaction rolls back.
TEST_F(TQLMTransactionTest, ACommitRefusedByAReaderRollsEverythingBack) {
    TQLMTestCursor& mine = Open(one_, "A");
    // This position and record byte are what the transaction saves at its start, and what rollback
    // must bring back.
    mine.CurrentRecordID = {5, 1};
    mine.record[0] = 'a';
    auto transaction = std::make_unique<TQLMTransaction>(one_, db_);
    transaction->LockTable("A", false);
    transaction->LockTableForUpdate("A");
    // Taken before the write, so the check below shows the added page was dropped.
    int32_t pageCount = Pages().GetPageCount();
    WritePage(one_, "lost");
    mine.CurrentRecordID = {7, 2};
    mine.record[0] = 'b';
    // Session two can take S while session one holds only IRW, and that S is what the commit then
    // cannot get past.
    ASSERT_TRUE(db_.LockTable("A", two_.SessionID, nullptr, ltS));

    EXPECT_EQ(NativeErrorOf([&] { transaction->Commit(false); }), 10826);
    EXPECT_TRUE(transaction->Finished());
    TQLMTransaction::Free(transaction);
    EXPECT_EQ(Table("A").events, (std::vector<std::string>{"begin 1", "rollback 1"}));
    EXPECT_EQ(mine.CurrentRecordID, (TQLMRecordID{5, 1}));
    EXPECT_EQ(mine.record[0], 'a');
    EXPECT_EQ(Pages().GetPageCount(), pageCount);
    EXPECT_FALSE(db_.TableLocksManager()->SessionCounters("A", one_.SessionID));
    // The rollback leaves session two's lock as it was.
    EXPECT_EQ(Count(two_, "A", ltS), 1);
}

// The way back to the last commit takes every step whatever one of them
// raises: a table that cannot read its state again keeps neither the other
// tables in their transaction nor the cursors where the transaction moved
// them. The first error is the one reported.
TEST_F(TQLMTransactionTest, ATableWhoseRollbackRaisesStopsNoOtherStepBack) {
    struct TCase {
        const char* what;
        bool commit; // a commit that fails, else a rollback
        int32_t reported;
    };
    // Both cases run in one fixture: each opens new cursors and clears the events, and the same
    // table objects serve both.
    for (const TCase& c : {TCase{"rollback", false, TRecordingTable::kRollbackFailed},
                           TCase{"failed commit", true, TRecordingTable::kCommitFailed}}) {
        SCOPED_TRACE(c.what);
        TQLMTestCursor& a = Open(one_, "A");
        TQLMTestCursor& b = Open(one_, "B");
        a.CurrentRecordID = {3, 1};
        b.CurrentRecordID = {4, 1};
        Table("A").events.clear();
        Table("B").events.clear();
        auto transaction = std::make_unique<TQLMTransaction>(one_, db_);
        // A must come first, so its failure happens before B's step and the test shows that B's
        // rollback still runs.
        ASSERT_EQ(db_.TableDataList().front(), &Table("A")) << "A is the first table";
        transaction->LockTable("A", false);
        transaction->LockTable("B", false);
        transaction->LockTableForUpdate("A");
        WritePage(one_, "lost");
        a.CurrentRecordID = {8, 2};
        b.CurrentRecordID = {9, 2};
        // In the commit case A's commit throws and its rollback then throws too; the commit's
        // code, raised first, must be the one reported.
        Table("A").failCommit = c.commit;
        Table("A").failRollback = true;

        const int32_t code = NativeErrorOf([&] {
            if (c.commit)
                transaction->Commit(true);
            else
                transaction->Rollback();
        });
        // The flags are reset before the checks, so the next case and the destructor meet a table
        // that does not throw.
        Table("A").failCommit = false;
        Table("A").failRollback = false;
        EXPECT_EQ(code, c.reported);
        EXPECT_TRUE(transaction->Finished());
        TQLMTransaction::Free(transaction);
        EXPECT_EQ(Table("B").events.back(), "rollback 1");
        EXPECT_EQ(a.CurrentRecordID, (TQLMRecordID{3, 1}));
        EXPECT_EQ(b.CurrentRecordID, (TQLMRecordID{4, 1}));
        EXPECT_FALSE(db_.TableLocksManager()->SessionCounters("A", one_.SessionID));
        EXPECT_FALSE(db_.TableLocksManager()->SessionCounters("B", one_.SessionID));
        const TQLMSessionPages* pages = Pages().SessionPages(one_.SessionID);
        // Either the session has no page record left or none of its pages is still dirty.
        EXPECT_TRUE(!pages || pages->DirtyPages.empty());
    }
}

TEST_F(TQLMTransactionTest, OpeningATableAnotherSessionCommitsToIsRefused) {
    db_.LockTable("A", two_.SessionID, nullptr, ltRW);
    auto transaction = std::make_unique<TQLMTransaction>(one_, db_);
    // Session two's RW refuses the open whatever the second argument is, with a different code for
    // each.
    EXPECT_EQ(NativeErrorOf([&] { transaction->LockTable("A", false); }), 10829);
    EXPECT_EQ(NativeErrorOf([&] { transaction->LockTable("A", true); }), 10827);
    // Free raises and still sets the pointer to null.
    EXPECT_EQ(NativeErrorOf([&] { TQLMTransaction::Free(transaction); }), 10819);
    EXPECT_EQ(transaction, nullptr);
    // The locks a failed start or open took stay recorded until the
    // session's locks are removed.
    EXPECT_EQ(Count(one_, "A", ltIS), 1);
}

} // namespace
