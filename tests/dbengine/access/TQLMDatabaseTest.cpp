// The database component end to end on disk files and on MEMORY.
#include "dbengine/access/TQLMDatabase.h"

#include "TQLMDatabaseTestFixture.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMForeignKeyDef.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMSessionList.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/storage/EQLMCommitNotConfirmed.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "platform/data/EDatabaseError.h"
#include "platform/os/FileSystem.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// A data module: an owner of sessions and database components.
class TModule : public TComponent {
public:
    // Takes no owner of its own; the tests declare it before the components they create with it as
    // owner, so it outlives them.
    TModule() : TComponent(nullptr) {}
};

TEST_F(TQLMDatabaseTest, StartsWithItsDefaultsInTheDefaultSession) {
    TQLMDatabase db(nullptr);
    // rfind at position 0 matches only at the start, so this checks that the generated name begins
    // with the prefix, whatever follows it.
    EXPECT_EQ(db.DatabaseName().rfind("QuillmereDB_", 0), 0u);
    EXPECT_EQ(db.SessionName(), "Default");
    EXPECT_EQ(db.Session(), &DefaultSession());
    // A component built with a null owner is already listed in the default session under its
    // generated name.
    EXPECT_EQ(DefaultSession().FindDatabase(db.DatabaseName()), &db);
    EXPECT_TRUE(db.Exclusive());
    EXPECT_TRUE(db.KeepConnection());
    EXPECT_TRUE(db.LocalDatabase());
    EXPECT_FALSE(db.Connected());
    EXPECT_DOUBLE_EQ(db.FormatVersion(), 4.04);
    EXPECT_EQ(db.Options().PageSize(), 4096);
    EXPECT_EQ(db.LockParams().RetryCount(), 10);
    EXPECT_EQ(db.CryptoParams().CryptoAlgorithm(), craNone);
}

TEST_F(TQLMDatabaseTest, CreatesConnectsAndListsTablesOfADiskFile) {
    const std::string file = folder.File("Backup.adb");
    auto db = Database("Backup", file);
    // Set before CreateDatabase; a later component that asks for 1024 still opens this file with
    // 8192.
    db->Options().SetPageSize(8192);
    EXPECT_FALSE(db->DatabaseExists());
    db->CreateDatabase();
    EXPECT_TRUE(db->DatabaseExists());
    EXPECT_FALSE(db->Connected()) << "creating leaves the database closed";

    std::vector<std::string> events;
    // Every handler appends to one vector, so the final comparison checks both which events fire
    // and their order across SetConnected and Close.
    db->BeforeConnect = [&](TObject*) { events.push_back("before connect"); };
    db->AfterConnect = [&](TObject*) { events.push_back("after connect"); };
    db->BeforeDisconnect = [&](TObject*) { events.push_back("before disconnect"); };
    db->AfterDisconnect = [&](TObject*) { events.push_back("after disconnect"); };
    db->SetConnected(true);
    EXPECT_TRUE(db->Connected());
    EXPECT_GT(db->FormatVersion(), 4.0);
    CreateTable(*db, "Flights");
    CreateTable(*db, "Bags");
    db->Close();
    EXPECT_EQ(events, (std::vector<std::string>{"before connect", "after connect",
                                                "before disconnect", "after disconnect"}));

    // A second component opens the file with the settings the file has.
    auto other = Database("Other", file);
    // Asked for before opening; once the file is opened, its own page size replaces this value.
    other->Options().SetPageSize(1024);
    // The table was created as Flights, so name lookup here does not depend on case.
    EXPECT_TRUE(other->TableExists("FLIGHTS"));
    EXPECT_FALSE(other->TableExists("Nowhere"));
    EXPECT_FALSE(other->Connected()) << "a closed component answers and stays closed";
    auto names = TableNames(*other);
    // Sorted so the comparison does not depend on the order GetTableNames yields.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bags", "Flights"}));
    EXPECT_FALSE(other->Connected());
    other->Open();
    EXPECT_EQ(other->Options().PageSize(), 8192);
}

TEST_F(TQLMDatabaseTest, WorksOnTheMemoryDatabase) {
    // The database name MEMORY with an empty file name gives the in-memory database; Cursor sets
    // InMemory from that same name.
    auto db = Database("MEMORY", "");
    db->Open();
    // A random name, so the table cannot clash with one of that name already in the memory
    // database; it is dropped at the end.
    const std::string table = MakeRandomName("DbTest");
    CreateTable(*db, table);
    EXPECT_TRUE(db->TableExists(table));
    {
        TQLMTestTable t(Cursor(*db, table));
        ASSERT_EQ(t.Insert(Texts({"1", "a"})), 0);
    }
    EXPECT_EQ(Ids(*db, table), Texts({"1"}));
    // On MEMORY, both calls must throw with these codes instead of acting.
    EXPECT_EQ(CodeOf([&] { db->StartTransaction(); }), 10831) << "disk databases only";
    EXPECT_EQ(CodeOf([&] { db->RepairDatabase(false); }), 10741);
    // Drops the random table so that none is left behind in the memory database.
    Cursor(*db, table)->DeleteTable(false);
}

TEST_F(TQLMDatabaseTest, TransactionsCommitAndRollBackAsASecondSessionSees) {
    // Writer and reader are both non-exclusive and in different sessions, so the reader sees only
    // what the writer has committed.
    TWriterAndReader opened = OpenWriterAndReader(folder.File("tx.adb"));
    TQLMDatabase* writer = opened.writer.get();
    TQLMDatabase* reader = opened.reader.get();

    EXPECT_EQ(MessageOf([&] {
                  // Never opened, so StartTransaction throws; the message is prefixed with the
                  // component's Name, not its DatabaseName.
                  TQLMDatabase closed(nullptr);
                  closed.SetName("Db");
                  closed.StartTransaction();
              }),
              "Db: Database is not opened");
    writer->StartTransaction();
    EXPECT_TRUE(writer->InTransaction());
    // A transaction belongs to the component that started it; the reader in its own session has
    // none.
    EXPECT_FALSE(reader->InTransaction());
    {
        TQLMTestTable t(Cursor(*writer, "T"));
        ASSERT_EQ(t.Insert(Texts({"1", "kept"})), 0);
    }
    writer->Commit(true);
    // After the commit, the reader in the other session sees row 1.
    EXPECT_EQ(Ids(*reader, "T"), Texts({"1"}));

    writer->StartTransaction();
    {
        TQLMTestTable t(Cursor(*writer, "T"));
        ASSERT_EQ(t.Insert(Texts({"2", "dropped"})), 0);
        // Inside the transaction, the writer's cursor counts its uncommitted row as well.
        EXPECT_EQ(t.cursor->GetRecordCount(), 2);
    }
    writer->Rollback();
    EXPECT_FALSE(writer->InTransaction());
    // After the rollback, row 2 is gone for the writer as well as for the reader.
    EXPECT_EQ(Ids(*writer, "T"), Texts({"1"}));
    EXPECT_EQ(Ids(*reader, "T"), Texts({"1"}));

    // Closing with a transaction open rolls it back.
    writer->StartTransaction();
    {
        TQLMTestTable t(Cursor(*writer, "T"));
        ASSERT_EQ(t.Insert(Texts({"3", "lost"})), 0);
    }
    writer->Close();
    EXPECT_EQ(Ids(*reader, "T"), Texts({"1"}));
}

// Statements of a transaction open and close the table one after another;
// what each leaves for the next must end with the transaction.
TEST_F(TQLMDatabaseTest, ATableReopenedWithinATransactionCommitsOrRollsBackEveryRow) {
    TWriterAndReader opened = OpenWriterAndReader(folder.File("reopen.adb"));
    TQLMDatabase* writer = opened.writer.get();
    TQLMDatabase* reader = opened.reader.get();
    // Each id gets a fresh cursor, opened and closed in its own loop pass; an ASSERT failing
    // inside the lambda returns only from the lambda.
    auto insertEachOnItsOwnOpen = [&](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            TQLMTestTable t(Cursor(*writer, "T"));
            ASSERT_EQ(t.Insert(Texts({id, "row"})), 0);
        }
    };
    writer->StartTransaction();
    insertEachOnItsOwnOpen({"1", "2", "3"});
    writer->Rollback();
    // An empty column: none of the three rows, each written through a different open, survives the
    // rollback.
    EXPECT_EQ(Ids(*writer, "T"), Texts({}));
    writer->StartTransaction();
    insertEachOnItsOwnOpen({"4", "5", "6"});
    // Before its commit, the writer already reads its own three rows.
    EXPECT_EQ(Ids(*writer, "T"), Texts({"4", "5", "6"}));
    writer->Commit(true);
    EXPECT_EQ(Ids(*reader, "T"), Texts({"4", "5", "6"}));
    // Written with no transaction started; row 7 still shows in both final reads.
    insertEachOnItsOwnOpen({"7"});
    // Opens T exclusively through the reader's connection and closes it again; CodeOf yields 0
    // when nothing throws.
    auto openExclusively = [&] {
        auto cursor = Cursor(*reader, "T");
        cursor->Exclusive = true;
        cursor->OpenTable(nullptr, nullptr, nullptr);
        cursor->CloseTable();
    };
    writer->StartTransaction();
    insertEachOnItsOwnOpen({"8", "9"});
    // The transaction holds the table until it ends, then gives every lock back.
    EXPECT_NE(CodeOf(openExclusively), 0);
    writer->Commit(true);
    // After the commit, the same exclusive open succeeds, so ending the transaction released what
    // the inserts held.
    EXPECT_EQ(CodeOf(openExclusively), 0);
    EXPECT_EQ(Ids(*reader, "T"), Texts({"4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(Ids(*writer, "T"), Texts({"4", "5", "6", "7", "8", "9"}));
}

// A commit whose file fails it (here the sync of its pages) ends the
// transaction and leaves the database as before it, for the component and
// in the file, and the next transaction persists only its own row. Where
// the device keeps failing, the file cannot be undone at once: the
// component refuses it (11640) until it is opened again, which undoes it.
TEST_F(TQLMDatabaseTest, AFailedCommitLeavesTheDatabaseAsBeforeTheTransaction) {
    // Runs the scenario twice: once with a fault that fires only once, once with a fault that
    // keeps firing until Heal.
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky" : "once");
        const std::string file = folder.File(sticky ? "sticky.adb" : "once.adb");
        // Builds the file and its committed row 1 through a plain component before any faulty file
        // system is involved.
        auto plain = Database("Plain", file);
        plain->CreateDatabase();
        plain->Open();
        CreateTable(*plain, "T");
        TQLMTestTable(Cursor(*plain, "T")).Insert(Texts({"1", "kept"}));
        plain->Close();

        TQLMFaultyFileSystem files;
        // The file's data, registered by path with the faulty file system, is what the next
        // component opened on this path goes through.
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
        auto db = Database("Faulty", file);
        db->Open();
        db->StartTransaction();
        {
            TQLMTestTable t(Cursor(*db, "T"));
            // Rows 2 to 39 are all written inside one transaction, and all must be gone after the
            // failed commit.
            for (int id = 2; id < 40; ++id)
                ASSERT_EQ(t.Insert(Texts({std::to_string(id).c_str(), "lost"})), 0);
        }
        // The second sync of the commit puts its pages on the medium.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 2, EIO, sticky);
        EXPECT_NE(CodeOf([&] { db->Commit(true); }), 0);
        // A commit that throws still ends the transaction.
        EXPECT_FALSE(db->InTransaction());
        files.Heal();
        if (sticky) {
            // Heal has already stopped the failures, yet the component keeps refusing until Close
            // and Open undo the file.
            EXPECT_EQ(CodeOf([&] { Ids(*db, "T"); }), 11640);
            EXPECT_EQ(CodeOf([&] { db->StartTransaction(); }), 11640);
            db->Close();
            db->Open();
        }
        // Both runs reach this point with only the row committed before the transaction.
        EXPECT_EQ(Ids(*db, "T"), Texts({"1"}));
        db->StartTransaction();
        TQLMTestTable(Cursor(*db, "T")).Insert(Texts({"9", "next"}));
        db->Commit(true);
        db->Close();
        // The plain component reads the file on the normal file system: it keeps row 1 and gains
        // only row 9.
        plain->Open();
        EXPECT_EQ(Ids(*plain, "T"), Texts({"1", "9"}));
        plain->Close();
        // This must hold before files is destroyed at the end of the loop body, because a list
        // entry left behind would still point at it.
        ASSERT_EQ(OpenDatabaseList().FindByName(file), nullptr) << "the faulty files outlive it";
    }
}

// A durable commit whose durability the medium does not confirm (the
// emptied journal's sync and the sync of its zeroed head fail) stands, and
// says so with its file and cause as values: raised by the commit itself,
// and nested in a dataset's error for the post that committed a row.
TEST_F(TQLMDatabaseTest, ACommitNotConfirmedStandsAndCarriesItsFileAndCause) {
    const std::string file = folder.File("unconfirmed.adb");
    auto plain = Database("Plain", file);
    plain->CreateDatabase();
    plain->Open();
    CreateTable(*plain, "T");
    plain->Close();

    TQLMFaultyFileSystem files;
    OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
    auto db = Database("Faulty", file);
    db->Open();
    // A commit's syncs: its journal's, the file's, the emptied journal's;
    // then the zeroed head's.
    const auto refuseConfirmation = [&] {
        // Armed afresh before each commit and cleared by Heal after it, so each commit meets the
        // same failing syncs.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
    };
    db->StartTransaction();
    ASSERT_EQ(TQLMTestTable(Cursor(*db, "T")).Insert(Texts({"1", "committed"})), 0);
    refuseConfirmation();
    try {
        db->Commit(true);
        // Reached only if Commit returns normally; the test expects it to throw
        // EQLMCommitNotConfirmed.
        ADD_FAILURE() << "the commit was confirmed";
    } catch (const EQLMCommitNotConfirmed& e) {
        EXPECT_EQ(e.NativeError(), 11641);
        // The exception carries the file path, the cause text and the failure kind as separate
        // values, not only inside its message.
        EXPECT_EQ(e.FileName(), file);
        EXPECT_EQ(e.Cause(), "Simulated I/O error");
        EXPECT_EQ(e.Kind(), TQLMStorageFailureKind::Sync);
    }
    files.Heal();
    // The commit stands: the transaction is over, and row 1 remains, as the final read shows.
    EXPECT_FALSE(db->InTransaction());

    // A dataset with no owner that reaches the open component only through its database name,
    // Faulty.
    TQLMTable table(nullptr);
    table.SetDatabaseName("Faulty");
    table.SetTableName("T");
    table.Open();
    table.Append();
    table.FieldByName("ID").SetAsInteger(2);
    refuseConfirmation();
    try {
        // Posting the appended row commits it, so the same unconfirmed sync surfaces from Post
        // instead of from Commit.
        table.Post();
        ADD_FAILURE() << "the post's commit was confirmed";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(TQLMDataSet::CommitNotConfirmed(e)) << e.what();
        // The dataset's error wraps the storage exception through std::nested_exception, so
        // rethrow_nested must raise the original type.
        const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        ASSERT_NE(nested, nullptr) << e.what();
        EXPECT_THROW(nested->rethrow_nested(), EQLMCommitNotConfirmed);
    }
    files.Heal();
    // Cancel after the failed Post does not take the row back; the read that follows still finds
    // ID 2.
    table.Cancel();
    table.Close();
    EXPECT_EQ(Ids(*db, "T"), Texts({"1", "2"}));
    db->Close();
}

// A table kept open exclusively over the failed commit (it keeps its
// state loaded instead of reading it again for each read) forgets what the
// transaction told it: the same cursor counts and reads the rows of the
// last commit, and its next transaction persists only its own row.
TEST_F(TQLMDatabaseTest, AFailedCommitTakesBackWhatAnOpenTableKnew) {
    const std::string file = folder.File("open.adb");
    auto plain = Database("Plain", file);
    plain->CreateDatabase();
    plain->Open();
    CreateTable(*plain, "T");
    TQLMTestTable(Cursor(*plain, "T")).Insert(Texts({"1", "kept"}));
    plain->Close();

    TQLMFaultyFileSystem files;
    OpenDatabaseList().Add(std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
    auto db = Database("Faulty", file);
    db->Open();
    {
        auto cursor = Cursor(*db, "T");
        // Set before the cursor opens, so the table stays open exclusively for the whole block,
        // which is the case the comment above describes.
        cursor->Exclusive = true;
        TQLMTestTable t(std::move(cursor));
        db->StartTransaction();
        for (int id = 2; id < 40; ++id)
            ASSERT_EQ(t.Insert(Texts({std::to_string(id).c_str(), "lost"})), 0);
        // The same fault as in the test above, firing only once.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 2, EIO, false);
        EXPECT_NE(CodeOf([&] { db->Commit(true); }), 0);
        files.Heal();
        // The same cursor, never reopened, must count one row and read only row 1.
        EXPECT_EQ(t.cursor->GetRecordCount(), 1);
        EXPECT_EQ(t.Column(0), Texts({"1"}));
        db->StartTransaction();
        ASSERT_EQ(t.Insert(Texts({"9", "next"})), 0);
        db->Commit(true);
        // After the good commit, the same cursor counts rows 1 and 9.
        EXPECT_EQ(t.cursor->GetRecordCount(), 2);
    }
    db->Close();
    plain->Open();
    EXPECT_EQ(Ids(*plain, "T"), Texts({"1", "9"}));
    plain->Close();
}

TEST_F(TQLMDatabaseTest, AWrongPasswordIsRefusedAndLosesNothing) {
    const std::string file = folder.File("secret.adb");
    auto db = Database("Secret", file);
    // Algorithm and password are set before CreateDatabase, so the file is created encrypted with
    // them.
    db->CryptoParams().SetCryptoAlgorithm(craRijndael_128);
    db->CryptoParams().SetPassword("right one");
    db->CreateDatabase();
    db->Open();
    CreateTable(*db, "T");
    {
        TQLMTestTable t(Cursor(*db, "T"));
        ASSERT_EQ(t.Insert(Texts({"7", "kept"})), 0);
    }
    db->Close();
    // The size is recorded so that the refused opens can be shown to leave the file untouched.
    const int64_t size = FileSizeOf(file);

    auto wrong = Database("Wrong", file);
    // Wrong keeps the default algorithm and sets a different password.
    wrong->CryptoParams().SetPassword("wrong one");
    EXPECT_EQ(CodeOf([&] { wrong->Open(); }), 10712);
    EXPECT_FALSE(wrong->Connected());
    // TableExists opens the file itself, so it meets the same refusal instead of answering false.
    EXPECT_EQ(CodeOf([&] { wrong->TableExists("T"); }), 10712);
    EXPECT_EQ(FileSizeOf(file), size);

    db->Open();
    EXPECT_EQ(db->CryptoParams().CryptoAlgorithm(), craRijndael_128);
    EXPECT_EQ(Ids(*db, "T"), Texts({"7"}));
}

TEST_F(TQLMDatabaseTest, OpeningAMissingOrDamagedFileLeavesTheComponentClosed) {
    auto missing = Database("Missing", folder.File("none.adb"));
    // Only the exception type is checked for a missing file, not a code.
    EXPECT_THROW(missing->Open(), Exception);
    EXPECT_FALSE(missing->Connected());

    const std::string garbage = folder.File("garbage.adb");
    // 5000 bytes of 'x', which is not a database file; the temporary stream writes and closes the
    // file before the open.
    std::ofstream(garbage, std::ios::binary) << std::string(5000, 'x');
    auto damaged = Database("Damaged", garbage);
    EXPECT_EQ(CodeOf([&] { damaged->Open(); }), 11289);
    EXPECT_FALSE(damaged->Connected());
    // The failed open must not truncate, grow or rewrite the damaged file.
    EXPECT_EQ(FileSizeOf(garbage), 5000);
}

TEST_F(TQLMDatabaseTest, ChangingTheFileNameOfAnOpenComponentClosesIt) {
    auto db = Database("Moving", folder.File("a.adb"));
    db->CreateDatabase();
    db->Open();
    db->SetDatabaseFileName(folder.File("a.adb"));
    EXPECT_TRUE(db->Connected()) << "the same name changes nothing";
    // A different name closes the open component before taking the new name; b.adb need not exist.
    db->SetDatabaseFileName(folder.File("b.adb"));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DatabaseFileName(), folder.File("b.adb"));
}

TEST_F(TQLMDatabaseTest, NamesAreUniqueInASessionAndRefusedWhileOpen) {
    TQLMSession session(nullptr);
    session.SetSessionName("Names");
    // Both components live in one session, so their database names must differ there.
    auto first = Database("Card", folder.File("card.adb"), &session);
    first->SetName("First");
    first->CreateDatabase();
    auto second = Database("Other", folder.File("card.adb"), &session);
    second->SetName("Second");
    // CARD matches first's name apart from case, so the rename is refused and the old name is
    // kept.
    EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("CARD"); }),
              "Second: Cannot perform this operation on an open database");
    EXPECT_EQ(second->DatabaseName(), "Other");

    first->Open();
    EXPECT_EQ(MessageOf([&] { first->SetDatabaseName("Renamed"); }),
              "First: Cannot perform this operation on an open database");
    EXPECT_EQ(MessageOf([&] { first->SetSessionName("Default"); }),
              "First: Cannot perform this operation on an open database");
    EXPECT_EQ(MessageOf([&] { first->CreateDatabase(); }),
              "First: Cannot perform this operation on an open database");
    EXPECT_EQ(session.FindDatabase("card"), first.get());
    // After Open and this lookup RefCount is 1, and Close brings it back to 0.
    EXPECT_EQ(session.OpenDatabase("CARD", nullptr), first.get()) << "datasets find it by name";
    EXPECT_EQ(first->RefCount(), 1);
    first->Close();
    EXPECT_EQ(first->RefCount(), 0);

    // Empty database and file names: Open must refuse the missing name.
    auto unnamed = Database("", "");
    unnamed->SetName("Unnamed");
    EXPECT_EQ(MessageOf([&] { unnamed->Open(); }), "Unnamed: Database name missing");
    EXPECT_EQ(CodeOf([&] {
                  auto lost = Database("Lost", folder.File("card.adb"));
                  // No session has this name, so Session() is null and Open throws with the code
                  // that CodeOf reports.
                  lost->SetSessionName("No such session");
                  EXPECT_EQ(lost->Session(), nullptr);
                  lost->Open();
              }),
              20002);
}

TEST_F(TQLMDatabaseTest, MovesToAnotherSessionWhereItsNameMustBeFree) {
    TQLMSession session(nullptr);
    session.SetSessionName("Target");
    auto there = Database("Shared", folder.File("x.adb"), &session);
    // Both components are named Shared: one in session Target, one in the default session.
    auto here = Database("Shared", folder.File("x.adb"));
    here->SetName("Here");
    // Target already holds Shared, so the move throws; the component still ends up in Target, with
    // an empty name.
    EXPECT_EQ(MessageOf([&] { here->SetSessionName("Target"); }),
              "Here: Cannot perform this operation on an open database");
    EXPECT_EQ(here->DatabaseName(), "") << "the name that clashed is given up";
    EXPECT_EQ(here->Session(), &session);

    // An unused database the session made for a dataset gives way.
    TQLMBaseDatabase* made = session.OpenDatabase("MEMORY", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Temporary());
    EXPECT_NE(dynamic_cast<TQLMDatabase*>(made), nullptr);
    // Once closed, the temporary component is unused, so a new component of the same name replaces
    // it instead of clashing.
    session.CloseDatabase(made);
    const int before = session.DatabaseCount();
    auto memory = Database("Memory", "", &session);
    // The count is unchanged because the new component was added and the temporary one was
    // removed.
    EXPECT_EQ(session.DatabaseCount(), before) << "the temporary one was freed";
    EXPECT_EQ(session.FindDatabase("MEMORY"), memory.get());
}

TEST_F(TQLMDatabaseTest, ASharedHandleIsBorrowedAndGoesWithItsOwner) {
    const std::string file = folder.File("shared.adb");
    TModule module;
    auto owner = Database("Card", file);
    // Owner and borrower both set HandleShared; the borrower finds the owner through the name
    // Card.
    owner->SetHandleShared(true);
    owner->CreateDatabase();
    owner->Open();
    // Owned by the module rather than a session; it still finds Card, which the fixture put in the
    // default session.
    auto borrower = std::make_unique<TQLMDatabase>(&module);
    borrower->SetHandleShared(true);
    borrower->SetDatabaseName("Card");
    borrower->Open();
    // Equal handles show that the borrower uses the owner's connection instead of opening one of
    // its own.
    EXPECT_EQ(borrower->Handle(), owner->Handle());
    borrower->Close();
    EXPECT_TRUE(owner->Connected()) << "giving a borrowed handle up leaves its owner open";
    borrower->Open();
    // The borrower, opened again, is disconnected when the owner closes.
    owner->Close();
    EXPECT_FALSE(borrower->Connected()) << "no handle outlives its owner";
}

TEST_F(TQLMDatabaseTest, DeletesAndRenamesOnlyClosedFilesThatAreNotInUse) {
    const std::string file = folder.File("old.adb");
    auto db = Database("Files", file);
    db->SetName("Files");
    db->CreateDatabase();
    auto user = Database("User", file);
    user->Open();
    // MessageOf is empty when nothing throws; a message here means DeleteDatabase refused while
    // user has the file open.
    EXPECT_NE(MessageOf([&] { db->DeleteDatabase(); }), "") << "another component has it open";
    EXPECT_TRUE(FileExists(file));
    user->Close();

    const std::string taken = folder.File("taken.adb");
    // A 14-byte text file that already occupies the rename's target path.
    std::ofstream(taken) << "someone else's";
    EXPECT_NE(MessageOf([&] { db->RenameDatabase(taken); }), "");
    EXPECT_EQ(db->DatabaseFileName(), file);
    EXPECT_EQ(FileSizeOf(taken), 14) << "an existing file is never replaced";

    const std::string renamed = folder.File("new.adb");
    // Renaming to a free path moves the file and updates DatabaseFileName.
    db->RenameDatabase(renamed);
    EXPECT_EQ(db->DatabaseFileName(), renamed);
    EXPECT_FALSE(FileExists(file));
    db->Open();
    EXPECT_EQ(MessageOf([&] { db->DeleteDatabase(); }),
              "Files: Cannot perform this operation on an open database");
    db->Close();
    db->DeleteDatabase();
    EXPECT_FALSE(db->DatabaseExists());
    db->DeleteDatabase(); // a missing file is no error
}

TEST_F(TQLMDatabaseTest, TablesReachTheirDatabaseByNameThroughTheSession) {
    TModule module;
    // Session, database and table are all owned by the module and are linked by the name Sync, not
    // by pointers.
    auto& session = *TComponent::CreateOwned<TQLMSession>(&module);
    session.SetSessionName("Sync");
    auto& db = *TComponent::CreateOwned<TQLMDatabase>(&module);
    db.SetSessionName("Sync");
    db.SetDatabaseName("Backup");
    db.SetDatabaseFileName(folder.File("backup.adb"));
    db.CreateDatabase();

    auto& table = *TComponent::CreateOwned<TQLMTable>(&module);
    table.SetSessionName("Sync");
    // BACKUP reaches the component named Backup because names match regardless of case.
    table.SetDatabaseName("BACKUP");
    table.SetTableName("Flights");
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.CreateTable();
    table.Open();
    // AppendRecord posts the row; it is counted again after the table reopens under the new name.
    table.AppendRecord({TVariant(7)});
    EXPECT_TRUE(db.Connected()) << "the table opened the component it names";
    EXPECT_EQ(db.GetDataSetCount(), 1);
    EXPECT_EQ(db.GetDataSet(0), &table);
    EXPECT_EQ(TableNames(db), std::vector<std::string>{"Flights"});

    db.Close();
    EXPECT_FALSE(table.Active()) << "closing the database closes its datasets";

    // Renaming the database component carries its datasets along.
    db.SetDatabaseName("Renamed");
    EXPECT_EQ(table.DatabaseName(), "Renamed");
    // Opening the table through the new name connects the component again.
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
    table.Close();

    // A session with no component of the name makes one for the dataset.
    TQLMTable memory(nullptr);
    memory.SetDatabaseName("MEMORY");
    memory.SetTableName(MakeRandomName("DbTest"));
    memory.FieldDefs().Add("ID", ftInteger, 0, false);
    memory.CreateTable();
    memory.Open();
    auto* made = dynamic_cast<TQLMDatabase*>(memory.Database());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Temporary());
    memory.Close();
    // Deletes the random table once it is closed, so the memory database does not keep it.
    memory.DeleteTable();
}

TEST_F(TQLMDatabaseTest, ClosingWhileDatasetsGiveTheDatabaseBackIsSafe) {
    TQLMSession session(nullptr);
    session.SetSessionName("Closing");
    // KeepConnections is off in the session and KeepConnection is off on the component, so a
    // dataset that lets go of the database may close it.
    session.SetKeepConnections(false);
    auto db = Database("Card", folder.File("card.adb"), &session);
    db->CreateDatabase();
    db->SetKeepConnection(false);
    int closes = 0;
    db->AfterDisconnect = [&](TObject*) { ++closes; };
    const std::string memoryTable = MakeRandomName("DbTest");
    // Runs once on the disk component Card and once on the MEMORY component the session makes for
    // the table.
    for (auto [database, table] :
         {std::pair{"Card", "T"}, std::pair{"MEMORY", memoryTable.c_str()}}) {
        TQLMTable t(nullptr);
        t.SetSessionName("Closing");
        t.SetDatabaseName(database);
        t.SetTableName(table);
        t.FieldDefs().Add("ID", ftInteger, 0, false);
        t.CreateTable();
        t.Open();
        // The dataset gives its database back while the database closes it.
        auto* owner = dynamic_cast<TQLMDatabase*>(t.Database());
        ASSERT_NE(owner, nullptr);
        // Reset just before Close, so only disconnects caused by this Close are counted.
        closes = 0;
        owner->Close();
        EXPECT_FALSE(t.Active());
        EXPECT_FALSE(owner->Connected());
        // The MEMORY table is dropped afterwards; only the Card component has the AfterDisconnect
        // handler, so the count is checked for Card alone.
        if (std::string(database) == "MEMORY")
            t.DeleteTable();
        else
            EXPECT_EQ(closes, 1) << "closed once";
    }
}

} // namespace
