// The database component end to end on disk files and on MEMORY.
#include "dbengine/access/TQLMDatabase.h"

#include "QLMLocalTestSupport.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMForeignKeyDef.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMSessionList.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "platform/data/EDatabaseError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/platform/os/support/TFileChangeCut.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

// A data module: an owner of sessions and database components.
class TModule : public TComponent {
public:
    TModule() : TComponent(nullptr) {}
};

class TQLMDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestEngine();
        RegisterDatabaseCreator(&TQLMDatabase::CreateForSession);
    }

    // A component of `session` (the default one when none) on `file`.
    std::unique_ptr<TQLMDatabase> Database(const std::string& name, const std::string& file,
                                           TQLMSession* session = nullptr) {
        auto db = std::make_unique<TQLMDatabase>(session);
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(file);
        db->LockParams().SetRetryCount(1);
        db->LockParams().SetDelay(0);
        return db;
    }

    // A cursor of the component's connection on a table.
    static std::unique_ptr<TQLMLocalCursor> Cursor(TQLMDatabase& db, const std::string& table) {
        auto cursor = std::make_unique<TQLMLocalCursor>();
        cursor->Session = dynamic_cast<TQLMLocalSession*>(db.Handle());
        cursor->TableName = table;
        cursor->InMemory = db.DatabaseName() == "MEMORY";
        return cursor;
    }

    static void CreateTable(TQLMDatabase& db, const std::string& table) {
        Cursor(db, table)->CreateTable(*Fields({{"ID"}, {"Name", aftString, 20}}), TQLMIndexDefs(),
                                       TQLMConstraintDefs());
    }

    static std::vector<TQLMTestValue> Ids(TQLMDatabase& db, const std::string& table) {
        TQLMTestTable t(Cursor(db, table));
        return t.Column(0);
    }

    // A new file with table T, open for writing and, in a second session,
    // for reading, both shared.
    struct TWriterAndReader {
        std::unique_ptr<TQLMDatabase> writer;
        std::unique_ptr<TQLMSession> session;
        std::unique_ptr<TQLMDatabase> reader;
    };
    TWriterAndReader OpenWriterAndReader(const std::string& file) {
        TWriterAndReader opened;
        opened.writer = Database("Writer", file);
        opened.writer->CreateDatabase();
        opened.writer->SetExclusive(false);
        opened.writer->Open();
        CreateTable(*opened.writer, "T");
        opened.session = std::make_unique<TQLMSession>(nullptr);
        opened.session->SetSessionName("Reader");
        opened.reader = Database("Reader", file, opened.session.get());
        opened.reader->SetExclusive(false);
        opened.reader->Open();
        return opened;
    }

    static std::vector<std::string> TableNames(TQLMDatabase& db) {
        std::vector<std::string> names;
        db.GetTableNames(names);
        return names;
    }

    TQLMTestFolder folder;
};

TEST_F(TQLMDatabaseTest, StartsWithItsDefaultsInTheDefaultSession) {
    TQLMDatabase db(nullptr);
    EXPECT_EQ(db.DatabaseName().rfind("QuillmereDB_", 0), 0u);
    EXPECT_EQ(db.SessionName(), "Default");
    EXPECT_EQ(db.Session(), &DefaultSession());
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
    db->Options().SetPageSize(8192);
    EXPECT_FALSE(db->DatabaseExists());
    db->CreateDatabase();
    EXPECT_TRUE(db->DatabaseExists());
    EXPECT_FALSE(db->Connected()) << "creating leaves the database closed";

    std::vector<std::string> events;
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
    other->Options().SetPageSize(1024);
    EXPECT_TRUE(other->TableExists("FLIGHTS"));
    EXPECT_FALSE(other->TableExists("Nowhere"));
    EXPECT_FALSE(other->Connected()) << "a closed component answers and stays closed";
    auto names = TableNames(*other);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bags", "Flights"}));
    EXPECT_FALSE(other->Connected());
    other->Open();
    EXPECT_EQ(other->Options().PageSize(), 8192);
}

TEST_F(TQLMDatabaseTest, WorksOnTheMemoryDatabase) {
    auto db = Database("MEMORY", "");
    db->Open();
    const std::string table = MakeRandomName("DbTest");
    CreateTable(*db, table);
    EXPECT_TRUE(db->TableExists(table));
    {
        TQLMTestTable t(Cursor(*db, table));
        ASSERT_EQ(t.Insert(Texts({"1", "a"})), 0);
    }
    EXPECT_EQ(Ids(*db, table), Texts({"1"}));
    EXPECT_EQ(CodeOf([&] { db->StartTransaction(); }), 10831) << "disk databases only";
    EXPECT_EQ(CodeOf([&] { db->RepairDatabase(false); }), 10741);
    Cursor(*db, table)->DeleteTable(false);
}

TEST_F(TQLMDatabaseTest, TransactionsCommitAndRollBackAsASecondSessionSees) {
    TWriterAndReader opened = OpenWriterAndReader(folder.File("tx.adb"));
    TQLMDatabase* writer = opened.writer.get();
    TQLMDatabase* reader = opened.reader.get();

    EXPECT_EQ(MessageOf([&] {
                  TQLMDatabase closed(nullptr);
                  closed.SetName("Db");
                  closed.StartTransaction();
              }),
              "Db: Database is not opened");
    writer->StartTransaction();
    EXPECT_TRUE(writer->InTransaction());
    EXPECT_FALSE(reader->InTransaction());
    {
        TQLMTestTable t(Cursor(*writer, "T"));
        ASSERT_EQ(t.Insert(Texts({"1", "kept"})), 0);
    }
    writer->Commit(true);
    EXPECT_EQ(Ids(*reader, "T"), Texts({"1"}));

    writer->StartTransaction();
    {
        TQLMTestTable t(Cursor(*writer, "T"));
        ASSERT_EQ(t.Insert(Texts({"2", "dropped"})), 0);
        EXPECT_EQ(t.cursor->GetRecordCount(), 2);
    }
    writer->Rollback();
    EXPECT_FALSE(writer->InTransaction());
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
    auto insertEachOnItsOwnOpen = [&](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            TQLMTestTable t(Cursor(*writer, "T"));
            ASSERT_EQ(t.Insert(Texts({id, "row"})), 0);
        }
    };
    writer->StartTransaction();
    insertEachOnItsOwnOpen({"1", "2", "3"});
    writer->Rollback();
    EXPECT_EQ(Ids(*writer, "T"), Texts({}));
    writer->StartTransaction();
    insertEachOnItsOwnOpen({"4", "5", "6"});
    EXPECT_EQ(Ids(*writer, "T"), Texts({"4", "5", "6"}));
    writer->Commit(true);
    EXPECT_EQ(Ids(*reader, "T"), Texts({"4", "5", "6"}));
    insertEachOnItsOwnOpen({"7"});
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
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky" : "once");
        const std::string file = folder.File(sticky ? "sticky.adb" : "once.adb");
        auto plain = Database("Plain", file);
        plain->CreateDatabase();
        plain->Open();
        CreateTable(*plain, "T");
        TQLMTestTable(Cursor(*plain, "T")).Insert(Texts({"1", "kept"}));
        plain->Close();

        TQLMFaultyFileSystem files;
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
        auto db = Database("Faulty", file);
        db->Open();
        db->StartTransaction();
        {
            TQLMTestTable t(Cursor(*db, "T"));
            for (int id = 2; id < 40; ++id)
                ASSERT_EQ(t.Insert(Texts({std::to_string(id).c_str(), "lost"})), 0);
        }
        // The second sync of the commit puts its pages on the medium.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 2, EIO, sticky);
        EXPECT_NE(CodeOf([&] { db->Commit(true); }), 0);
        EXPECT_FALSE(db->InTransaction());
        files.Heal();
        if (sticky) {
            EXPECT_EQ(CodeOf([&] { Ids(*db, "T"); }), 11640);
            EXPECT_EQ(CodeOf([&] { db->StartTransaction(); }), 11640);
            db->Close();
            db->Open();
        }
        EXPECT_EQ(Ids(*db, "T"), Texts({"1"}));
        db->StartTransaction();
        TQLMTestTable(Cursor(*db, "T")).Insert(Texts({"9", "next"}));
        db->Commit(true);
        db->Close();
        plain->Open();
        EXPECT_EQ(Ids(*plain, "T"), Texts({"1", "9"}));
        plain->Close();
        ASSERT_EQ(OpenDatabaseList().FindByName(file), nullptr) << "the faulty files outlive it";
    }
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
        cursor->Exclusive = true;
        TQLMTestTable t(std::move(cursor));
        db->StartTransaction();
        for (int id = 2; id < 40; ++id)
            ASSERT_EQ(t.Insert(Texts({std::to_string(id).c_str(), "lost"})), 0);
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 2, EIO, false);
        EXPECT_NE(CodeOf([&] { db->Commit(true); }), 0);
        files.Heal();
        EXPECT_EQ(t.cursor->GetRecordCount(), 1);
        EXPECT_EQ(t.Column(0), Texts({"1"}));
        db->StartTransaction();
        ASSERT_EQ(t.Insert(Texts({"9", "next"})), 0);
        db->Commit(true);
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
    const int64_t size = FileSizeOf(file);

    auto wrong = Database("Wrong", file);
    wrong->CryptoParams().SetPassword("wrong one");
    EXPECT_EQ(CodeOf([&] { wrong->Open(); }), 10712);
    EXPECT_FALSE(wrong->Connected());
    EXPECT_EQ(CodeOf([&] { wrong->TableExists("T"); }), 10712);
    EXPECT_EQ(FileSizeOf(file), size);

    db->Open();
    EXPECT_EQ(db->CryptoParams().CryptoAlgorithm(), craRijndael_128);
    EXPECT_EQ(Ids(*db, "T"), Texts({"7"}));
}

TEST_F(TQLMDatabaseTest, OpeningAMissingOrDamagedFileLeavesTheComponentClosed) {
    auto missing = Database("Missing", folder.File("none.adb"));
    EXPECT_THROW(missing->Open(), Exception);
    EXPECT_FALSE(missing->Connected());

    const std::string garbage = folder.File("garbage.adb");
    std::ofstream(garbage, std::ios::binary) << std::string(5000, 'x');
    auto damaged = Database("Damaged", garbage);
    EXPECT_EQ(CodeOf([&] { damaged->Open(); }), 11289);
    EXPECT_FALSE(damaged->Connected());
    EXPECT_EQ(FileSizeOf(garbage), 5000);
}

TEST_F(TQLMDatabaseTest, ChangingTheFileNameOfAnOpenComponentClosesIt) {
    auto db = Database("Moving", folder.File("a.adb"));
    db->CreateDatabase();
    db->Open();
    db->SetDatabaseFileName(folder.File("a.adb"));
    EXPECT_TRUE(db->Connected()) << "the same name changes nothing";
    db->SetDatabaseFileName(folder.File("b.adb"));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DatabaseFileName(), folder.File("b.adb"));
}

TEST_F(TQLMDatabaseTest, NamesAreUniqueInASessionAndRefusedWhileOpen) {
    TQLMSession session(nullptr);
    session.SetSessionName("Names");
    auto first = Database("Card", folder.File("card.adb"), &session);
    first->SetName("First");
    first->CreateDatabase();
    auto second = Database("Other", folder.File("card.adb"), &session);
    second->SetName("Second");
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
    EXPECT_EQ(session.OpenDatabase("CARD", nullptr), first.get()) << "datasets find it by name";
    EXPECT_EQ(first->RefCount(), 1);
    first->Close();
    EXPECT_EQ(first->RefCount(), 0);

    auto unnamed = Database("", "");
    unnamed->SetName("Unnamed");
    EXPECT_EQ(MessageOf([&] { unnamed->Open(); }), "Unnamed: Database name missing");
    EXPECT_EQ(CodeOf([&] {
                  auto lost = Database("Lost", folder.File("card.adb"));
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
    auto here = Database("Shared", folder.File("x.adb"));
    here->SetName("Here");
    EXPECT_EQ(MessageOf([&] { here->SetSessionName("Target"); }),
              "Here: Cannot perform this operation on an open database");
    EXPECT_EQ(here->DatabaseName(), "") << "the name that clashed is given up";
    EXPECT_EQ(here->Session(), &session);

    // An unused database the session made for a dataset gives way.
    TQLMBaseDatabase* made = session.OpenDatabase("MEMORY", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Temporary());
    EXPECT_NE(dynamic_cast<TQLMDatabase*>(made), nullptr);
    session.CloseDatabase(made);
    const int before = session.DatabaseCount();
    auto memory = Database("Memory", "", &session);
    EXPECT_EQ(session.DatabaseCount(), before) << "the temporary one was freed";
    EXPECT_EQ(session.FindDatabase("MEMORY"), memory.get());
}

TEST_F(TQLMDatabaseTest, ASharedHandleIsBorrowedAndGoesWithItsOwner) {
    const std::string file = folder.File("shared.adb");
    TModule module;
    auto owner = Database("Card", file);
    owner->SetHandleShared(true);
    owner->CreateDatabase();
    owner->Open();
    auto borrower = std::make_unique<TQLMDatabase>(&module);
    borrower->SetHandleShared(true);
    borrower->SetDatabaseName("Card");
    borrower->Open();
    EXPECT_EQ(borrower->Handle(), owner->Handle());
    borrower->Close();
    EXPECT_TRUE(owner->Connected()) << "giving a borrowed handle up leaves its owner open";
    borrower->Open();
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
    EXPECT_NE(MessageOf([&] { db->DeleteDatabase(); }), "") << "another component has it open";
    EXPECT_TRUE(FileExists(file));
    user->Close();

    const std::string taken = folder.File("taken.adb");
    std::ofstream(taken) << "someone else's";
    EXPECT_NE(MessageOf([&] { db->RenameDatabase(taken); }), "");
    EXPECT_EQ(db->DatabaseFileName(), file);
    EXPECT_EQ(FileSizeOf(taken), 14) << "an existing file is never replaced";

    const std::string renamed = folder.File("new.adb");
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
    auto& session = *TComponent::CreateOwned<TQLMSession>(&module);
    session.SetSessionName("Sync");
    auto& db = *TComponent::CreateOwned<TQLMDatabase>(&module);
    db.SetSessionName("Sync");
    db.SetDatabaseName("Backup");
    db.SetDatabaseFileName(folder.File("backup.adb"));
    db.CreateDatabase();

    auto& table = *TComponent::CreateOwned<TQLMTable>(&module);
    table.SetSessionName("Sync");
    table.SetDatabaseName("BACKUP");
    table.SetTableName("Flights");
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.CreateTable();
    table.Open();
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
    memory.DeleteTable();
}

TEST_F(TQLMDatabaseTest, ClosingWhileDatasetsGiveTheDatabaseBackIsSafe) {
    TQLMSession session(nullptr);
    session.SetSessionName("Closing");
    session.SetKeepConnections(false);
    auto db = Database("Card", folder.File("card.adb"), &session);
    db->CreateDatabase();
    db->SetKeepConnection(false);
    int closes = 0;
    db->AfterDisconnect = [&](TObject*) { ++closes; };
    const std::string memoryTable = MakeRandomName("DbTest");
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
        closes = 0;
        owner->Close();
        EXPECT_FALSE(t.Active());
        EXPECT_FALSE(owner->Connected());
        if (std::string(database) == "MEMORY")
            t.DeleteTable();
        else
            EXPECT_EQ(closes, 1) << "closed once";
    }
}

class TQLMDatabaseRepairTest : public TQLMDatabaseTest {
protected:
    // A closed database with tables A (rows 1, 2, 3) and B (rows 10, 20).
    std::unique_ptr<TQLMDatabase> Filled() {
        auto db = Database("Repair", file);
        db->CreateDatabase();
        db->Open();
        for (const auto& [table, ids] :
             std::vector<std::pair<std::string, std::vector<const char*>>>{{"A", {"1", "2", "3"}},
                                                                           {"B", {"10", "20"}}}) {
            CreateTable(*db, table);
            TQLMTestTable t(Cursor(*db, table));
            for (const char* id : ids)
                EXPECT_EQ(t.Insert(Texts({id, "row"})), 0);
        }
        db->Close();
        return db;
    }

    // What the folder holds besides the database file.
    std::vector<std::string> Litter() const {
        std::vector<std::string> found;
        TSearchRec rec;
        for (int r = FindFirst(folder.File("*"), faAnyFile, rec); r == 0; r = FindNext(rec))
            if (rec.Name != "." && rec.Name != ".." && rec.Name != "r.adb" &&
                rec.Name != "r.adb-journal")
                found.push_back(rec.Name);
        FindClose(rec);
        return found;
    }

    // Overwrites the start of the page that holds the table's first row.
    void DamageFirstRowOf(TQLMDatabase& db, const std::string& table) {
        db.Open();
        int64_t position = 0;
        {
            TQLMTestTable t(Cursor(db, table));
            ASSERT_TRUE(t.First());
            auto* handle = dynamic_cast<TQLMLocalSession*>(db.Handle());
            auto* data = dynamic_cast<TQLMDiskDatabaseData*>(handle->DatabaseData());
            position = data->DiskPageManager()->GetPagePosition(t.cursor->CurrentRecordID.PageNo);
        }
        db.Close();
        std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(position + 40);
        const std::string garbage(200, '\xFF');
        damage.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    // What a start finds in the database: each table's rows, or
    // "unreadable".
    using TContent = std::map<std::string, std::string>;
    TContent Content(TQLMDatabase& db) {
        TContent content;
        db.Open();
        std::vector<std::string> names;
        db.GetTableNames(names);
        for (const std::string& name : names) {
            std::string& rows = content[name];
            try {
                TQLMTestTable t(Cursor(db, name));
                t.cursor->SetToBegin();
                TQLMGetRecordResult read;
                while ((read = t.Read(grmNext)) == grrOK)
                    for (const TQLMTestValue& value : t.Row())
                        rows += value.value_or("null") + "|";
                if (read == grrError)
                    rows = "unreadable";
            } catch (const std::exception&) {
                rows = "unreadable";
            }
        }
        db.Close();
        return content;
    }

    std::string FileBytes() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The database file as it was, and no journal.
    void PutBack(const std::string& bytes) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        DeleteFile(file + "-journal");
    }

    const std::string file = folder.File("r.adb");
};

TEST_F(TQLMDatabaseRepairTest, RefusesWhatItCannotRepair) {
    auto db = Filled();
    db->SetName("Repair");
    db->Open();
    EXPECT_EQ(MessageOf([&] { db->RepairDatabase(true); }),
              "Repair: Cannot perform this operation on an open database");
    db->Close();
    db->SetExclusive(false);
    EXPECT_EQ(CodeOf([&] { db->RepairDatabase(true); }), 10743);
}

TEST_F(TQLMDatabaseRepairTest, InPlaceRebuildsEveryTableIntoANewFile) {
    auto db = Filled();
    std::vector<double> progress;
    db->OnProgress = [&](TObject*, double percent, TQLMDatabaseOperation operation, bool&) {
        EXPECT_EQ(operation, dbopRepair);
        progress.push_back(percent);
    };
    std::string log = "old text";
    EXPECT_TRUE(db->RepairDatabaseLog(log, true)) << log;
    EXPECT_EQ(progress, (std::vector<double>{0, 50, 100, 100}));
    EXPECT_FALSE(db->Connected());
    EXPECT_EQ(db->DatabaseFileName(), file);
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"}));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, AnAbortLeavesTheOldFileAsItWas) {
    auto db = Filled();
    db->OnProgress = [&](TObject*, double percent, TQLMDatabaseOperation, bool& abort) {
        abort = percent >= 50;
    };
    std::string log;
    EXPECT_FALSE(db->RepairDatabaseLog(log, true));
    EXPECT_NE(log.find("Operation aborted"), std::string::npos) << log;
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->OnProgress = nullptr;
    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"})) << "the table repaired before the abort";
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, ADamagedTableIsNamedAndTheOthersSurvive) {
    auto db = Filled();
    DamageFirstRowOf(*db, "A");
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, true));
    EXPECT_NE(log.find("table: A"), std::string::npos) << log;
    EXPECT_EQ(log.find("table: B"), std::string::npos) << log;
    db->Open();
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

TEST_F(TQLMDatabaseRepairTest, ReCreatesEveryTableAndItsForeignKeys) {
    auto db = Filled();
    {
        // ORDERS.CUST refers to CUSTOMERS.ID.
        TQLMTable customers(nullptr);
        customers.SetDatabaseName("Repair");
        customers.SetTableName("CUSTOMERS");
        customers.FieldDefs().Add("ID", ftInteger, 0, true);
        customers.IndexDefs().Add("PK", "ID", ixPrimary);
        customers.CreateTable();
        customers.Open();
        customers.AppendRecord({TVariant(1)});
        customers.Close();
        TQLMTable orders(nullptr);
        orders.SetDatabaseName("Repair");
        orders.SetTableName("ORDERS");
        orders.FieldDefs().Add("NO", ftInteger, 0, true);
        orders.FieldDefs().Add("CUST", ftInteger, 0, false);
        orders.CreateTable();
        TQLMForeignKeyDef key;
        key.Name = "FK_CUST";
        key.ReferencedTableName = "CUSTOMERS";
        key.Columns = "CUST";
        orders.AddForeignKey(key);
        orders.Open();
        orders.AppendRecord({TVariant(100), TVariant(1)});
        orders.Close();
    }
    db->Close();

    std::vector<TQLMTableOperation> tableOperations;
    db->OnTableProgress = [&](TObject*, double, TQLMTableOperation operation, bool&) {
        tableOperations.push_back(operation);
    };
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, false)) << log;
    EXPECT_EQ(log, "");
    EXPECT_FALSE(tableOperations.empty());
    for (TQLMTableOperation operation : tableOperations)
        EXPECT_EQ(operation, tbopRepair);
    EXPECT_EQ(Litter(), std::vector<std::string>{});

    db->Open();
    EXPECT_EQ(Ids(*db, "A"), Texts({"1", "2", "3"}));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
    TQLMTable orders(nullptr);
    orders.SetDatabaseName("Repair");
    orders.SetTableName("ORDERS");
    orders.Open();
    EXPECT_EQ(orders.RecordCount(), 1);
    orders.Append();
    orders.FieldByName("NO").SetAsInteger(101);
    orders.FieldByName("CUST").SetAsInteger(99);
    EXPECT_THROW(orders.Post(), Exception) << "the foreign key came along";
    orders.Cancel();
}

TEST_F(TQLMDatabaseRepairTest, ReCreatingLeavesOutADamagedTable) {
    auto db = Filled();
    DamageFirstRowOf(*db, "A");
    std::string log;
    EXPECT_TRUE(db->RepairDatabaseLog(log, false));
    EXPECT_NE(log.find("table 'A'"), std::string::npos) << log;
    db->Open();
    EXPECT_FALSE(db->TableExists("A"));
    EXPECT_EQ(Ids(*db, "B"), Texts({"10", "20"}));
}

// A repair killed as it enters any one of its changes to files leaves the
// old database or the repaired one, whole, under the database's name; the
// start after it (an exclusive open) removes what the repair left beside it.
// A sample of the changes is tried (TFileChangeCut::Sample); scripts/kill-sweeps
// tries every one.
TEST_F(TQLMDatabaseRepairTest, AKillAtAnyChangeLeavesTheOldOrTheRepairedDatabase) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    auto db = Filled();
    DamageFirstRowOf(*db, "A"); // the repair drops or empties A: the two differ
    const TContent old = Content(*db);
    const std::string pristine = FileBytes();
    for (const bool inPlace : {false, true}) {
        const auto repair = [&] {
            TFileChangeCut::MarkStart();
            std::string log;
            return db->RepairDatabaseLog(log, inPlace) ? 0 : 1;
        };
        PutBack(pristine);
        const TFileChangeCut::TOutcome whole = TFileChangeCut::Run(0, repair);
        ASSERT_EQ(whole.exitStatus, 0) << inPlace;
        const TContent repaired = Content(*db);
        ASSERT_NE(repaired, old);
        for (const int64_t at : TFileChangeCut::Sample(whole, 16)) {
            const std::string what = std::string(inPlace ? "in place" : "re-created") +
                                     ", killed at change " + std::to_string(at) + " of " +
                                     std::to_string(whole.changes);
            PutBack(pristine);
            ASSERT_TRUE(TFileChangeCut::Run(at, repair).killed) << what;
            const TContent found = Content(*db);
            EXPECT_TRUE(found == old || found == repaired) << what;
            EXPECT_EQ(Litter(), std::vector<std::string>{}) << what;
        }
    }
}

} // namespace
