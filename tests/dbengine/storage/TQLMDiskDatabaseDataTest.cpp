/*
 * Tests a disk-backed database object through its public calls: making a file, connecting and
 * disconnecting sessions, answering questions about a closed file, reaching its table list and
 * table locks, embedding it in a host file and detaching it, and refusing damaged files. Each test
 * gets a fresh folder and file name from the fixture. Create makes the file through the object
 * under test and leaves it closed, so the first ConnectSession opens it and the last
 * DisconnectSession closes it again. TQLMDatabaseImage reads the raw file so that tests can check
 * the bytes that were written.
 */
#include "dbengine/storage/TQLMDiskDatabaseData.h"

#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/storage/EQLMDamagedFile.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "dbengine/storage/TQLMSystemDirectory.h"
#include "dbengine/storage/TQLMTableListFile.h"
#include "dbengine/storage/TQLMTableLocksManager.h"
#include "tests/dbengine/storage/QLMDatabaseTestSupport.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

// An ifstream that fails to open still has a stream buffer that reports end of input at once, so a
// missing file reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds a table entry to an open database's table list, as creating a table does.
void AddTable(TQLMDiskDatabaseData& db, const std::string& name) {
    TQLMTableListEntry entry;
    entry.SetName(name);
    // IDs come from the list itself, so the second table added here gets ID 2, as the lock test
    // checks.
    entry.SetTableID(db.TableList()->NextTableID());
    db.TableList()->AddEntry(entry);
    // The entry is added in the internal session's pages, and committing them ends that change as
    // creating a table would.
    db.DiskPageManager()->CommitSessionPages(QLMInternalSessionID);
}

class TQLMDiskDatabaseDataTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so folder_ exists before name_ asks it for a path.
    TQLMDiskDatabaseDataTest() : name_(folder_.File("card.adb")) {}

    // A new database file made through `db`, which is left closed.
    void Create(TQLMDiskDatabaseData& db, int32_t maxSessions = 3) {
        TQLMTestSession creator(name_);
        creator.Options.MaxSessionCount = maxSessions;
        creator.Options.PageSize = 1024;
        creator.Options.ExtentPageCount = 4;
        // crypto_ is read at call time, so a test that sets an algorithm and password before
        // Create gets a ciphered file.
        creator.CryptoInfo = crypto_;
        db.CreateDatabase(creator);
    }

    TQLMTestFolder folder_;
    std::string name_;
    TQLMCryptoInfo crypto_;
};

TEST_F(TQLMDiskDatabaseDataTest, CreatesAClosedFileThatTheFirstSessionOpens) {
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db, 5);
    EXPECT_FALSE(db.Opened());

    TQLMDatabaseImage image(name_);
    EXPECT_EQ(image.PageSize(), 1024);
    auto directory = image.InternalFile(TQLMSystemDirectory::kPageNo);
    // Ten bytes hold two entries of a kind byte and a little-endian page number: the kind at index
    // 0 with its page at 1-4, and the kind at index 5 with its page at 6-9.
    ASSERT_EQ(directory.size(), 10u);
    EXPECT_EQ(directory[0], TQLMSystemDirectory::fkSessionsFile);
    EXPECT_EQ(directory[5], TQLMSystemDirectory::fkTableList);
    int32_t sessionsPage = GetLE<int32_t>(&directory[1]);
    // The sessions file is sized by the stored MaxSessionCount: 5 sessions give 5 bytes.
    EXPECT_EQ(image.InternalFile(sessionsPage).size(), 5u);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(image.Page(sessionsPage)), -3);
    EXPECT_TRUE(image.InternalFile(GetLE<int32_t>(&directory[6])).empty());

    TQLMTestSession session(name_);
    // Clearing the options means the page size, extent size and session count checked below can
    // only have come from the file.
    session.Options = {};
    db.ConnectSession(session);
    EXPECT_TRUE(db.Opened());
    EXPECT_EQ(session.SessionID, 1);
    EXPECT_EQ(session.Options.PageSize, 1024);
    EXPECT_EQ(session.Options.ExtentPageCount, 4);
    EXPECT_EQ(session.Options.MaxSessionCount, 5);
    std::vector<std::string> names;
    db.GetTableNames(names);
    EXPECT_TRUE(names.empty());
    db.DisconnectSession(session);
    EXPECT_FALSE(db.Opened());
}

TEST_F(TQLMDiskDatabaseDataTest, GivesEachSessionTheLowestFreeID) {
    TQLMDiskDatabaseData db(name_, crypto_);
    // Four sessions connect although only 2 were stored, and they get IDs 1 to 4 in turn.
    Create(db, 2); // the stored count does not limit connections
    std::vector<std::unique_ptr<TQLMTestSession>> sessions;
    for (int i = 0; i < 4; ++i) {
        sessions.push_back(std::make_unique<TQLMTestSession>(name_));
        db.ConnectSession(*sessions.back());
        EXPECT_EQ(sessions.back()->SessionID, i + 1);
    }
    // This frees IDs 2 and 4, so the next session takes 2, not 4 or 5.
    db.DisconnectSession(*sessions[1]);
    db.DisconnectSession(*sessions[3]);
    TQLMTestSession next(name_);
    db.ConnectSession(next);
    EXPECT_EQ(next.SessionID, 2);
    db.DisconnectSession(*sessions[0]);
    TQLMTestSession another(name_);
    db.ConnectSession(another);
    EXPECT_EQ(another.SessionID, 1);
    // Once the last three sessions are gone no session remains, and the file closes.
    for (TQLMTestSession* s : {&next, &another, sessions[2].get()})
        db.DisconnectSession(*s);
    EXPECT_FALSE(db.Opened());
}

TEST_F(TQLMDiskDatabaseDataTest, AnswersAboutAClosedFileAndLeavesItClosed) {
    // For a missing file the queries return values without throwing, but a page count has nothing
    // to read and fails.
    TQLMDiskDatabaseData missing(folder_.File("none.adb"), crypto_);
    TQLMTestSession asker(folder_.File("none.adb"));
    EXPECT_FALSE(missing.IsEncrypted(asker));
    EXPECT_FALSE(missing.HasPassword(asker));
    EXPECT_TRUE(missing.CheckPassword(asker));
    EXPECT_FALSE(missing.DatabaseFileExists(asker));
    EXPECT_NE(NativeErrorOf([&] { missing.GetPageCount(asker); }), 0);

    crypto_.Algorithm = craTwofish_128;
    crypto_.Password = "hangar 7";
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db);
    TQLMTestSession session(name_);
    // The version and page counts come from the header without a session being connected.
    EXPECT_DOUBLE_EQ(db.GetFileVersion(session), 4.04);
    EXPECT_EQ(db.GetPageCount(session), TQLMDatabaseImage(name_).PageCount());
    EXPECT_EQ(db.GetFreePageCount(session), 0);
    EXPECT_TRUE(db.IsEncrypted(session));
    EXPECT_TRUE(db.HasPassword(session));
    EXPECT_TRUE(db.DatabaseFileExists(session));
    session.CryptoInfo.Password = "hangar 8";
    // A wrong password is answered with false, not an exception.
    EXPECT_FALSE(db.CheckPassword(session));
    session.CryptoInfo.Password = "hangar 7";
    EXPECT_TRUE(db.CheckPassword(session));
    EXPECT_EQ(session.CryptoInfo.Algorithm, craTwofish_128); // taken from the file
    EXPECT_FALSE(db.Opened());
    // Nothing kept it open: another opener may hold it alone.
    TQLMDiskPageManager other;
    bool readOnly = false;
    other.CryptoInfo().Password = "hangar 7";
    other.OpenFile(name_, readOnly, true, false);
}

TEST_F(TQLMDiskDatabaseDataTest, AFailedConnectLeavesEverythingClosed) {
    crypto_.Algorithm = craRijndael_128;
    crypto_.Password = "right";
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db);
    TQLMTestSession wrong(name_);
    wrong.CryptoInfo.Password = "wrong";
    // A wrong key makes the connect throw 10712 and leaves no trace: no ID is taken, no session is
    // counted and the file is not left open.
    EXPECT_EQ(NativeErrorOf([&] { db.ConnectSession(wrong); }), 10712);
    EXPECT_FALSE(db.Opened());
    EXPECT_EQ(wrong.SessionID, -1);
    EXPECT_EQ(db.SessionCount(), 0);

    TQLMTestSession right(name_);
    right.CryptoInfo.Password = "right";
    db.ConnectSession(right);
    EXPECT_EQ(right.SessionID, 1);
    // The session's algorithm is filled in from the file, not from the session.
    EXPECT_EQ(right.CryptoInfo.Algorithm, craRijndael_128);
    db.DisconnectSession(right);
}

TEST_F(TQLMDiskDatabaseDataTest, AnExclusiveSessionKeepsOtherOpenersOut) {
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db);
    TQLMTestSession alone(name_);
    alone.Exclusive = true;
    db.ConnectSession(alone);
    // Another process has only the file to go by.
    TQLMDiskDatabaseData elsewhere(name_, crypto_);
    TQLMTestSession intruder(name_);
    // A second object shares no memory with the first, so this refusal can only come from the lock
    // the exclusive session holds on the file.
    EXPECT_NE(NativeErrorOf([&] { elsewhere.ConnectSession(intruder); }), 0);
    EXPECT_FALSE(elsewhere.Opened());
    db.DisconnectSession(alone);
    elsewhere.ConnectSession(intruder);
    elsewhere.DisconnectSession(intruder);
}

TEST_F(TQLMDiskDatabaseDataTest, FreesItselfWhenUnusedAndRefusesToGoWhileOpen) {
    TQLMDatabaseList list;
    // The list takes ownership, and the raw pointer is kept for the calls below.
    auto* db = static_cast<TQLMDiskDatabaseData*>(
        list.Add(std::make_unique<TQLMDiskDatabaseData>(name_, crypto_)));
    Create(*db);
    TQLMTestSession session(name_);
    db->ConnectSession(session);
    EXPECT_FALSE(db->FreeIfUnused());
    // While a session is connected, removal throws 10499 and the entry stays in the list.
    EXPECT_EQ(NativeErrorOf([&] { list.Remove(db); }), 10499);
    EXPECT_TRUE(list.Contains(db));
    db->DisconnectSession(session);
    // After the last disconnect the object takes itself out of the list.
    EXPECT_TRUE(db->FreeIfUnused());
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(TQLMDiskDatabaseDataTest, RefusesPageSizesBeyondSixteenBits) {
    TQLMDiskDatabaseData db(name_, crypto_);
    TQLMTestSession creator(name_);
    creator.Options.PageSize = 65536;
    // 65536 does not fit in 16 bits, so creation throws before any file is written.
    EXPECT_THROW(db.CreateDatabase(creator), EQLMMathError);
    EXPECT_FALSE(std::filesystem::exists(name_));
}

TEST_F(TQLMDiskDatabaseDataTest, ReachesTheTableListAndLocksOnlyListedTables) {
    TRecordingClock clock;
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db);
    // A refused lock below waits three times for 25 each, which matches these two arguments.
    TQLMTestSession one(name_, 3, 25);
    TQLMTestSession two(name_, 3, 25);
    db.ConnectSession(one);
    db.ConnectSession(two);
    AddTable(db, "Bags");
    AddTable(db, "Lines");
    // Lookups ignore case, but the names come back in the case and order they were stored.
    EXPECT_TRUE(db.TableExists("BAGS"));
    EXPECT_FALSE(db.TableExists("Areas"));
    std::vector<std::string> names;
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Bags", "Lines"}));
    TQLMTableListEntry entry;
    ASSERT_TRUE(db.FindTableEntry("lines", entry));
    EXPECT_EQ(entry.TableID(), 2);

    // Locking a table that is not listed fails at once: no lock item is made and no wait is
    // recorded.
    EXPECT_FALSE(db.LockTable("Areas", one.SessionID, nullptr, ltIS));
    EXPECT_EQ(db.TableLocksManager()->TableItemCount(), 0u);
    EXPECT_TRUE(clock.sleeps.empty());

    ASSERT_TRUE(db.LockTable("bags", one.SessionID, nullptr, ltX));
    // An X lock held by one session blocks IS from the other until its retries run out.
    EXPECT_FALSE(db.LockTable("Bags", two.SessionID, nullptr, ltIS));
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{25, 25, 25})); // the session's retries
    std::vector<TQLMTableLockItemForSession> held;
    db.GetSessionLocks(one.SessionID, held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].Counters.XCount, 1);
    EXPECT_TRUE(db.UnlockTable("Bags", one.SessionID, nullptr));
    EXPECT_TRUE(db.LockTable("Bags", two.SessionID, nullptr, ltIS));
    // Dropping the last session's locks leaves the manager with no table items.
    db.RemoveSessionLocks(two.SessionID);
    EXPECT_EQ(db.TableLocksManager()->TableItemCount(), 0u);
    db.DisconnectSession(one);
    db.DisconnectSession(two);
}

TEST_F(TQLMDiskDatabaseDataTest, EmbedsInAHostFileAndDetachesAgain) {
    TQLMDiskDatabaseData db(name_, crypto_);
    Create(db);
    std::string hostName = folder_.File("host.exe");
    // The host is 3000 bytes of 'h', and the embedded file must be those bytes followed by the
    // database bytes unchanged.
    std::string host(3000, 'h');
    std::ofstream(hostName, std::ios::binary) << host;
    std::string embeddedName = folder_.File("packed.exe");
    TQLMTestSession session(name_);
    db.EmbedInFile(session, hostName, embeddedName);
    EXPECT_EQ(ReadAll(embeddedName), host + ReadAll(name_));
    // A target that is one of the sources is refused, not emptied.
    EXPECT_NE(NativeErrorOf([&] { db.EmbedInFile(session, hostName, hostName); }), 0);
    EXPECT_NE(NativeErrorOf([&] { db.EmbedInFile(session, hostName, name_); }), 0);
    EXPECT_EQ(ReadAll(hostName), host);
    EXPECT_TRUE(db.DatabaseFileExists(session));

    TQLMDiskDatabaseData embedded(embeddedName, crypto_);
    TQLMTestSession user(embeddedName);
    EXPECT_TRUE(embedded.DatabaseFileExists(user));
    // The database is found after the host's bytes and opens at that offset.
    embedded.ConnectSession(user);
    AddTable(embedded, "Inside");
    EXPECT_TRUE(embedded.TableExists("inside"));
    // Detaching while a session is connected throws 10676.
    EXPECT_EQ(NativeErrorOf([&] { embedded.DetachFromHostFile(user); }), 10676);
    embedded.DisconnectSession(user);
    embedded.DetachFromHostFile(user);
    // Detaching cuts the file back to the host bytes alone, so the table added inside is gone too.
    EXPECT_EQ(ReadAll(embeddedName), host);
    EXPECT_FALSE(embedded.DatabaseFileExists(user));
}

} // namespace

// A file whose system directory, session list or table list reads as zeros
// holds no database that opens: the error says so by its class, with the code
// and message of what was met; another opener's hold on the file does not.
TEST_F(TQLMDiskDatabaseDataTest, AFileWhoseOwnListsDoNotReadIsDamagedNotBusy) {
    // Each case zeros one page and gives the native error code that the damaged-file error must
    // carry.
    const std::pair<int32_t, int32_t> cases[] = {{3, 10647}, {4, 10643}, {5, 10647}};
    for (const auto& [pageNo, code] : cases) {
        // Each round starts from a new file, because the one before was damaged on purpose.
        std::filesystem::remove(name_);
        TQLMDiskDatabaseData db(name_, crypto_);
        Create(db);
        {
            TQLMDiskDatabaseData holder(name_, crypto_);
            TQLMTestSession alone(name_);
            alone.Exclusive = true;
            holder.ConnectSession(alone);
            TQLMTestSession shut(name_);
            try {
                db.ConnectSession(shut);
                ADD_FAILURE() << "page " << pageNo << ": an exclusive holder let a session in";
            } catch (const EQLMDamagedFile&) {
                ADD_FAILURE() << "page " << pageNo << ": a held file taken for damaged";
            } catch (const EQLMException&) {
            }
            holder.DisconnectSession(alone);
        }
        const TQLMDatabaseImage image(name_);
        {
            std::fstream out(name_, std::ios::in | std::ios::out | std::ios::binary);
            // With 1024-byte pages, zeroing page 4 writes from PagesStart plus 4096.
            out.seekp(image.PagesStart() + int64_t{pageNo} * image.PageSize());
            const std::string zeros(image.PageSize(), '\0');
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        TQLMTestSession session(name_);
        try {
            // The damage may only be met when the table list is read, so listing the tables stays
            // inside the try.
            db.ConnectSession(session);
            std::vector<std::string> names;
            db.GetTableNames(names);
            ADD_FAILURE() << "page " << pageNo << ": the file opened and listed its tables";
        } catch (const EQLMDamagedFile& e) {
            EXPECT_EQ(e.NativeError(), code) << "page " << pageNo << ": " << e.what();
        }
        // A connect that succeeded before a later call threw is disconnected, so the file is
        // closed before the next round removes it.
        if (db.Opened())
            db.DisconnectSession(session);
    }
}
