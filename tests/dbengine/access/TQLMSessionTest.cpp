/*
 * Tests the session layer: the default session and the process-wide session list, the rules for
 * session names, names built from a component's Name, and how a session opens, shares and releases
 * databases. Sessions are made either with a null owner or on a bare TSessionModule, so that rules
 * tied to an owner can be checked. The database tests register TQLMTestDatabase in SetUp and
 * unregister it in TearDown. The last test probes the session list's lock from a second thread.
 */
#include "dbengine/access/TQLMSession.h"

#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMSessionList.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "platform/data/EDatabaseError.h"
#include "tests/dbengine/access/TQLMTestDataSet.h"
#include "tests/dbengine/access/TQLMTestDatabase.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <future>
#include <gtest/gtest.h>

using namespace accesstest;

namespace {

// A data module: an owner of sessions and datasets.
class TSessionModule : public TComponent {
public:
    // Has no owner of its own. Sessions and datasets are placed on it with
    // TComponent::CreateOwned, so that rules checked per owner, such as one auto-named session per
    // owner, apply.
    TSessionModule() : TComponent(nullptr) {}
};

} // namespace

TEST(TQLMEngineTest, StartsWithTheDefaultSessionAndTheBuiltInDatabases) {
    TQLMSession& session = DefaultSession();
    EXPECT_EQ(session.SessionName(), "Default");
    EXPECT_TRUE(session.IsDefault());
    // An empty name finds the default session, and names match regardless of case: "DEFAULT" finds
    // "Default".
    EXPECT_EQ(Sessions().FindSession(""), &session);
    EXPECT_EQ(Sessions().FindSession("DEFAULT"), &session);
    EXPECT_NE(OpenDatabaseList().FindByName("MEMORY"), nullptr);
    EXPECT_NE(OpenDatabaseList().FindByName("TEMP"), nullptr);
    // Unlike FindSession, GetSession throws for an unknown name, and ErrorOf returns the message
    // text.
    EXPECT_EQ(ErrorOf([] { Sessions().GetSession("Nowhere"); }),
              "Invalid session name 'Nowhere' - Native error: 20002");
}

TEST(TQLMSessionTest, NamesMustBeFreeAndStayWhileActive) {
    TQLMSession session(nullptr);
    session.SetName("Sess");
    // "default" collides with "Default" because names compare without case. The message is
    // prefixed with the component Name set just above.
    EXPECT_EQ(ErrorOf([&] { session.SetSessionName("default"); }),
              "Sess: Duplicate session name 'default'");
    EXPECT_EQ(ErrorOf([&] { session.SetActive(true); }), "Sess: Session name missing");
    session.SetSessionName("Work");
    // The name is looked up as soon as it is set, and the lookup ignores case: "work" finds
    // "Work".
    EXPECT_EQ(Sessions().FindSession("work"), &session);

    bool started = false;
    session.OnStartup = [&](TObject*) { started = true; };
    session.SetActive(true);
    EXPECT_TRUE(started);
    // Activating any session first activates the default session.
    EXPECT_TRUE(DefaultSession().Active()) << "another session activates the default first";
    // The name is locked while the session is active, and renaming works again once it is
    // deactivated.
    EXPECT_EQ(ErrorOf([&] { session.SetSessionName("Other"); }),
              "Sess: Cannot perform this operation on an active session");
    session.SetActive(false);
    session.SetSessionName("Other");
}

// The auto name is the component Name plus "_" and a number: the first such session gets "Sync_1"
// and one on another owner gets "Sync_2". Datasets on the same owner follow that session's name.
TEST(TQLMSessionTest, AutoSessionNameNamesTheSessionAndItsOwnersComponents) {
    TSessionModule module;
    TSessionModule other;
    auto& first = *TComponent::CreateOwned<TQLMSession>(&module);
    first.SetName("Sync");
    auto& dataSet = *TComponent::CreateOwned<TQLMTestDataSet>(
        &module, std::make_shared<TTestTable>("T", std::vector<TColumn>{{"ID", aftInteger}}));
    auto& elsewhere = *TComponent::CreateOwned<TQLMSession>(&other);
    elsewhere.SetName("Sync");

    first.SetAutoSessionName(true);
    elsewhere.SetAutoSessionName(true);
    EXPECT_EQ(first.SessionName(), "Sync_1");
    EXPECT_EQ(elsewhere.SessionName(), "Sync_2");
    EXPECT_EQ(dataSet.SessionName(), "Sync_1");
    EXPECT_EQ(ErrorOf([&] { first.SetSessionName("Mine"); }),
              "Sync: Cannot modify SessionName while AutoSessionName is enabled");
    // The number is kept when the base name changes, so "Sync_1" becomes "Backup_1".
    first.SetName("Backup");
    EXPECT_EQ(first.SessionName(), "Backup_1");

    // No second session on that owner while one names itself.
    EXPECT_EQ(ErrorOf([&] { TComponent::CreateOwned<TQLMSession>(&module); }),
              "Cannot add a session to the form or data-module while session 'Backup' has "
              "AutoSessionName enabled");

    // The number comes free again.
    first.SetAutoSessionName(false);
    // The session "Sync_2" is still alive, yet the new session gets number 1, which was released
    // when first switched its auto name off.
    TSessionModule third;
    auto& next = *TComponent::CreateOwned<TQLMSession>(&third);
    next.SetName("Next");
    next.SetAutoSessionName(true);
    EXPECT_EQ(next.SessionName(), "Next_1");
}

// Enabling the auto name with two sessions on one owner is refused, and the flag stays off.
TEST(TQLMSessionTest, AutoSessionNameNeedsTheOnlySessionOfItsOwner) {
    TSessionModule module;
    auto& one = *TComponent::CreateOwned<TQLMSession>(&module);
    one.SetName("One");
    TComponent::CreateOwned<TQLMSession>(&module);
    EXPECT_EQ(ErrorOf([&] { one.SetAutoSessionName(true); }),
              "One: Cannot enable AutoSessionName property with more than one session on a form "
              "or data-module");
    EXPECT_FALSE(one.AutoSessionName());
}

// The registration lasts for one test only. The failing-open test unregisters early to show that
// OpenDatabase then makes nothing.
class TQLMSessionDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { TQLMTestDatabase::Register(); }
    void TearDown() override { TQLMTestDatabase::Unregister(); }
};

// With KeepConnections off, opening an unknown name makes a temporary, connected database. A
// second open, with the name in another case, returns the same object and raises its reference
// count to 2. Each CloseDatabase drops one reference: after the first the database is still
// listed, and after the second it is freed.
TEST_F(TQLMSessionDatabaseTest, MakesATemporaryDatabaseAndFreesItWithTheLastReference) {
    TQLMSession session(nullptr);
    session.SetSessionName("Temps");
    session.SetKeepConnections(false);

    TQLMBaseDatabase* database = session.OpenDatabase("Backup", nullptr);
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->Temporary());
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(session.OpenDatabase("BACKUP", nullptr), database);
    EXPECT_EQ(database->RefCount(), 2);

    session.CloseDatabase(database);
    EXPECT_EQ(session.DatabaseCount(), 1);
    session.CloseDatabase(database);
    EXPECT_EQ(session.DatabaseCount(), 0) << "freed with its last reference";
}

// KeepConnections is left at its default here. Closing every reference keeps both databases listed
// and connected, and only deactivating the session frees the temporary database and disconnects
// the named one.
TEST_F(TQLMSessionDatabaseTest, KeepsConnectionsOpenUntilTheSessionEnds) {
    TQLMSession session(nullptr);
    session.SetSessionName("Keeps");
    TQLMTestDatabase named(&session);
    named.SetDatabaseName("Named");

    TQLMBaseDatabase* temporary = session.OpenDatabase("Other", nullptr);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(session.OpenDatabase("named", nullptr), &named);
    session.CloseDatabase(temporary);
    session.CloseDatabase(&named);
    EXPECT_EQ(session.DatabaseCount(), 2);
    EXPECT_TRUE(named.Connected());

    session.SetActive(false);
    EXPECT_EQ(session.DatabaseCount(), 1) << "the temporary database goes";
    EXPECT_FALSE(named.Connected()) << "the named one closes";
}

// A failed open returns nullptr instead of throwing, and the database that failed stays listed.
// Once the test type is unregistered, an unknown name yields nullptr and adds nothing.
TEST_F(TQLMSessionDatabaseTest, ADatabaseThatCannotOpenIsNoResult) {
    TQLMSession session(nullptr);
    session.SetSessionName("Failing");
    TQLMTestDatabase broken(&session);
    broken.SetDatabaseName("Broken");
    broken.FailOpen = true;
    EXPECT_EQ(session.OpenDatabase("Broken", nullptr), nullptr);
    EXPECT_EQ(session.DatabaseCount(), 1);

    TQLMTestDatabase::Unregister();
    EXPECT_EQ(session.OpenDatabase("Unknown", nullptr), nullptr);
    EXPECT_EQ(session.DatabaseCount(), 1) << "nothing was made";
}

// For an owner that has a shared-handle database of that name, FindDatabaseForOwner returns that
// database. With a null owner it returns the plain one.
TEST_F(TQLMSessionDatabaseTest, AnOwnersSharedDatabaseComesBeforeTheFirstOfThatName) {
    TQLMSession session(nullptr);
    session.SetSessionName("Shares");
    TQLMTestDatabase plain(&session);
    plain.SetDatabaseName("Db");
    TSessionModule module;
    TQLMTestDatabase mine(&module);
    mine.SetSessionName("Shares");
    mine.SetDatabaseName("Db");
    mine.SetHandleShared(true);
    EXPECT_EQ(session.FindDatabaseForOwner("DB", &module), &mine);
    EXPECT_EQ(session.FindDatabaseForOwner("DB", nullptr), &plain);
    EXPECT_EQ(session.FindSharedHandle("DB"), nullptr) << "a closed database shares nothing";
}

// LockSession activates the session and takes the session list's lock, and it nests: two locks
// need two unlocks before the lock is free.
TEST(TQLMSessionLockTest, LockSessionHoldsTheProcessWideLockAndNests) {
    TQLMSession session(nullptr);
    session.SetSessionName("Locker");
    session.LockSession();
    session.LockSession();
    EXPECT_TRUE(session.Active()) << "locking activates";
    // The probe runs on another thread because this thread may take the lock again, as the nested
    // LockSession shows. It releases the lock at once if it got it, so the test's own unlocks stay
    // balanced.
    auto tryFromAnotherThread = [] {
        return std::async(std::launch::async,
                          [] {
                              bool got = Sessions().SessionLock().try_lock();
                              if (got)
                                  Sessions().SessionLock().unlock();
                              return got;
                          })
            .get();
    };
    EXPECT_FALSE(tryFromAnotherThread());
    session.UnlockSession();
    EXPECT_FALSE(tryFromAnotherThread());
    session.UnlockSession();
    EXPECT_TRUE(tryFromAnotherThread());
}
