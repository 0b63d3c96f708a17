/*
 * Tests how local sessions attach to a database file. Sessions that name one file, even in another
 * letter case, share one entry in the process-wide open database list, and that entry goes when
 * the last of them disconnects. Questions put to an unconnected session read the file without
 * leaving it open, or go through the shared object when another session has it open. Transaction
 * calls out of place are refused with set error codes, and disconnecting rolls an open transaction
 * back. Each test makes its own file in a fresh test folder after SetUp has started the engine.
 */
#include "QLMLocalTestSupport.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/storage/TQLMDatabaseData.h"

#include <gtest/gtest.h>

namespace {

class TQLMLocalSessionTest : public ::testing::Test {
protected:
    // StartTestEngine runs before each test, ahead of any session or file use.
    void SetUp() override { StartTestEngine(); }

    // A closed database file with one table T (ID integer).
    std::string MakeDatabaseFile() {
        const std::string file = folder.File("made.adb");
        auto creator = SessionOn(file);
        // The database is created while the session is still unconnected; creating a file that
        // another session holds open is refused.
        creator->CreateDatabase();
        creator->SetConnected(true);
        TQLMLocalCursor cursor;
        cursor.Session = creator.get();
        cursor.TableName = "T";
        cursor.CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
        // Disconnecting closes the file, so each test starts with it not open and can count the
        // open database list from there.
        creator->SetConnected(false);
        return file;
    }

    // Builds an unconnected session for a file without opening it; one lock retry and a short
    // delay keep a lock clash from waiting long.
    std::unique_ptr<TQLMLocalSession> SessionOn(const std::string& fileName) {
        auto session = std::make_unique<TQLMLocalSession>();
        session->DatabaseName = "db";
        session->DatabaseFileName = fileName;
        session->LockRetryCount = 1;
        session->LockDelay = 1;
        return session;
    }

    // Gives each test its own files through File.
    TQLMTestFolder folder;
};

TEST_F(TQLMLocalSessionTest, SessionsOfOneFileShareItsDatabaseObject) {
    const std::string file = MakeDatabaseFile();
    // Counted before connecting, so the checks below measure only what these two sessions add.
    const int32_t before = OpenDatabaseList().Count();
    auto first = SessionOn(file);
    // The upper-cased name must still reach the same database object, so file names are matched
    // here without regard to case.
    auto second = SessionOn(TQLMCollation::UpperCase(file));
    first->SetConnected(true);
    second->SetConnected(true);
    // Both sessions hold one DatabaseData pointer and add one list entry, yet each gets its own
    // SessionID.
    EXPECT_EQ(first->DatabaseData(), second->DatabaseData());
    EXPECT_EQ(OpenDatabaseList().Count(), before + 1);
    EXPECT_NE(first->SessionID, second->SessionID);

    first->SetConnected(false);
    EXPECT_FALSE(first->GetConnected());
    // The entry stays while the second session is connected and goes only with the last
    // disconnect.
    EXPECT_EQ(OpenDatabaseList().Count(), before + 1);
    second->SetConnected(false);
    EXPECT_EQ(OpenDatabaseList().Count(), before);
}

TEST_F(TQLMLocalSessionTest, CreatingAnOpenDatabaseIsRefusedAndLeavesItAlone) {
    const std::string file = MakeDatabaseFile();
    auto open = SessionOn(file);
    open->SetConnected(true);
    auto creator = SessionOn(file);
    // Creating the file while it is open fails with 20092 and leaves creator disconnected, while
    // the open session still sees table T.
    EXPECT_EQ(CodeOf([&] { creator->CreateDatabase(); }), 20092);
    EXPECT_FALSE(creator->GetConnected());
    EXPECT_TRUE(open->TableExists("T"));
}

TEST_F(TQLMLocalSessionTest, QuestionsOfAnUnconnectedSessionOpenNothingForGood) {
    const std::string file = MakeDatabaseFile();
    const int32_t before = OpenDatabaseList().Count();
    auto asker = SessionOn(file);
    // All of these are answered while asker is unconnected; the unchanged list count shows none of
    // them left the file open.
    EXPECT_FALSE(asker->IsEncrypted());
    EXPECT_TRUE(asker->DatabaseFileExists());
    EXPECT_GT(asker->GetPageCount(), 0);
    EXPECT_TRUE(asker->DatabaseExists());
    EXPECT_FALSE(asker->GetConnected());
    EXPECT_EQ(OpenDatabaseList().Count(), before);

    // A file open in the process is asked through its shared object.
    auto open = SessionOn(file);
    open->SetConnected(true);
    std::vector<std::string> names;
    // With the file now held open elsewhere, asker reads the names through that shared object
    // without connecting or adding an entry.
    asker->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"T"});
    EXPECT_FALSE(asker->GetConnected());
    EXPECT_EQ(OpenDatabaseList().Count(), before + 1);

    auto missing = SessionOn(folder.File("missing.adb"));
    EXPECT_FALSE(missing->DatabaseExists());
    // Connecting to a file that does not exist raises some nonzero code and leaves no connection
    // and no new list entry.
    EXPECT_NE(CodeOf([&] { missing->SetConnected(true); }), 0);
    EXPECT_FALSE(missing->GetConnected());
    EXPECT_EQ(OpenDatabaseList().Count(), before + 1);
}

// A copy of the file taken before later commits tells by its counter that
// it is older.
TEST_F(TQLMLocalSessionTest, TheChangeCounterMovesOnWithEveryCommitAndIsReadClosed) {
    const std::string file = MakeDatabaseFile();
    auto asker = SessionOn(file);
    uint32_t last = asker->GetChangeCounter();
    auto writer = SessionOn(file);
    writer->SetConnected(true);
    // Connecting alone commits nothing, so the counter does not move.
    EXPECT_EQ(asker->GetChangeCounter(), last);
    for (int i = 1; i <= 3; ++i) {
        TQLMLocalCursor cursor;
        cursor.Session = writer.get();
        cursor.TableName = "T" + std::to_string(i);
        cursor.CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
        // Each CreateTable commits, so every reading must be strictly greater than the one before
        // it, as read by a session that never connects.
        const uint32_t now = asker->GetChangeCounter();
        EXPECT_GT(now, last) << i;
        last = now;
    }
    writer->SetConnected(false);
    // Disconnecting does not move the counter, and reading it never connects asker.
    EXPECT_EQ(asker->GetChangeCounter(), last);
    EXPECT_FALSE(asker->GetConnected());
}

TEST_F(TQLMLocalSessionTest, TransactionCallsOutOfPlaceAreRefused) {
    TQLMLocalTestDatabase memory(TQLMTestDatabaseKind::Memory);
    TQLMLocalTestDatabase disk(TQLMTestDatabaseKind::Disk);
    // unbound comes from NewSession(false); its expected codes differ from those of the disk
    // session's own calls.
    auto unbound = disk.NewSession(false);
    TQLMLocalSession& session = *disk.session;
    // Each case pairs a call with the code CodeOf must report for it and a label printed when it
    // fails.
    struct TCase {
        const char* what;
        std::function<void()> call;
        int32_t code;
    } cases[] = {
        {"start on MEMORY", [&] { memory.session->StartTransaction(); }, 10831},
        {"commit without one", [&] { session.Commit(true); }, 10816},
        {"rollback without one", [&] { session.Rollback(); }, 10818},
        {"start unbound", [&] { unbound->StartTransaction(); }, 10813},
        {"commit unbound", [&] { unbound->Commit(true); }, 10815},
        {"rollback unbound", [&] { unbound->Rollback(); }, 10817},
        {"flush unbound", [&] { unbound->Flush(); }, 11235},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CodeOf(c.call), c.code) << c.what;

    session.StartTransaction();
    EXPECT_TRUE(session.InTransaction());
    // A second start while a transaction is open is refused, so transactions do not nest.
    EXPECT_EQ(CodeOf([&] { session.StartTransaction(); }), 10814);
    session.Commit(true);
    EXPECT_FALSE(session.InTransaction());
}

TEST_F(TQLMLocalSessionTest, DisconnectingRollsAnOpenTransactionBack) {
    TQLMLocalTestDatabase db(TQLMTestDatabaseKind::Disk);
    // Row 1 is inserted before any transaction, so the later rollback must keep it.
    db.Cursor("T")->CreateTable(*Fields({{"ID"}}), TQLMIndexDefs(), TQLMConstraintDefs());
    {
        // The scope closes this table before the transaction starts.
        TQLMTestTable table(db.Cursor("T"));
        ASSERT_EQ(table.Insert({"1"}), 0);
    }
    db.session->StartTransaction();
    {
        TQLMTestTable table(db.Cursor("T"));
        ASSERT_EQ(table.Insert({"2"}), 0);
        // Inside the transaction the uncommitted row 2 is already counted.
        EXPECT_EQ(table.cursor->GetRecordCount(), 2);
    }
    // Disconnecting with the transaction open rolls it back, so after reconnecting only row 1 is
    // left.
    db.session->SetConnected(false);
    EXPECT_FALSE(db.session->InTransaction());
    db.session->SetConnected(true);
    TQLMTestTable table(db.Cursor("T"));
    EXPECT_EQ(table.Column(0), Texts({"1"}));
}

} // namespace
