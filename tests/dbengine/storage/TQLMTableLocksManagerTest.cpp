#include "dbengine/storage/TQLMTableLocksManager.h"

#include "dbengine/storage/QLMLockRetry.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kOne = 1;
constexpr int32_t kTwo = 2;

// The matrix of which request another session's single lock refuses.
TEST(TQLMTableLocksManager, GrantsOnlyCompatibleLocksOfOtherSessions) {
    const TQLMLockTypes types[] = {ltIS, ltS, ltIRW, ltRW, ltX};
    // granted[requested][held]
    const bool granted[5][5] = {
        {true, true, true, true, false},    // IS
        {true, true, true, false, false},   // S
        {true, true, false, false, false},  // IRW
        {true, false, false, false, false}, // RW
        {false, false, false, false, false} // X
    };
    for (int r = 0; r < 5; ++r)
        for (int h = 0; h < 5; ++h) {
            TQLMTableLocksManager locks("db.adb");
            ASSERT_TRUE(locks.LockTable("Bags", kOne, types[h], nullptr));
            EXPECT_EQ(locks.LockTable("BAGS", kTwo, types[r], nullptr), granted[r][h])
                << LockTypeName(types[r]) << " against " << LockTypeName(types[h]);
            EXPECT_TRUE(
                locks.LockTable("Lines", kTwo, types[r], nullptr)); // other tables are apart
        }
}

TEST(TQLMTableLocksManager, SettlesTheUsualSequences) {
    TQLMTableLocksManager own("db.adb");
    for (TQLMLockTypes type : {ltX, ltIS, ltS, ltIRW, ltRW}) // a session never blocks itself
        EXPECT_TRUE(own.LockTable("T", kOne, type, nullptr));
    TQLMTableLocksManager locks("db.adb");
    // Readers and one writer.
    EXPECT_TRUE(locks.LockTable("T", kOne, ltIRW, nullptr));
    EXPECT_FALSE(locks.LockTable("T", kTwo, ltIRW, nullptr));
    EXPECT_TRUE(locks.LockTable("T", kTwo, ltS, nullptr));
    EXPECT_FALSE(locks.LockTable("T", kOne, ltRW, nullptr)); // the commit waits for the reader
    EXPECT_TRUE(locks.UnlockTableType("T", kTwo, false, nullptr, ltS));
    EXPECT_TRUE(locks.LockTable("T", kOne, ltRW, nullptr));
    // X needs the table to itself, then keeps everyone out.
    TQLMTableLocksManager other("db.adb");
    EXPECT_TRUE(other.LockTable("T", kTwo, ltIS, nullptr));
    EXPECT_FALSE(other.LockTable("T", kOne, ltX, nullptr));
    other.UnlockTable("T", kTwo, nullptr);
    EXPECT_TRUE(other.LockTable("T", kOne, ltX, nullptr));
    EXPECT_FALSE(other.LockTable("T", kTwo, ltIS, nullptr));
    // A refused first request leaves no trace.
    EXPECT_EQ(other.TableItemCount(), 1u);
}

TEST(TQLMTableLocksManager, CountsLocksPerSessionAndGivesThemBack) {
    TQLMTableLocksManager locks("db.adb");
    locks.LockTable("T", kOne, ltIS, nullptr);
    locks.LockTable("T", kOne, ltIS, nullptr);
    EXPECT_TRUE(locks.UnlockTableType("T", kOne, false, nullptr, ltIS));
    EXPECT_EQ(locks.SessionCounters("T", kOne)->ISCount, 1);
    TQLMTableLockItemForSession two{"T", {}};
    two.Counters.ISCount = 2;
    EXPECT_EQ(NativeErrorOf([&] { locks.UnlockTableType("T", kOne, false, &two, ltIS); }), 10757);
    EXPECT_EQ(locks.SessionCounters("T", kOne)->ISCount, 1);
    // The last lock takes the session's record and the table's item with it.
    locks.UnlockTableType("T", kOne, false, nullptr, ltIS);
    EXPECT_FALSE(locks.SessionCounters("T", kOne));
    EXPECT_EQ(locks.TableItemCount(), 0u);
    EXPECT_EQ(NativeErrorOf([&] { locks.UnlockTableType("T", kOne, false, nullptr, ltIS); }),
              10754);
    locks.LockTable("T", kTwo, ltS, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { locks.UnlockTableType("T", kOne, false, nullptr, ltS); }), 10755);
    EXPECT_EQ(NativeErrorOf([&] { locks.LockTable("T", kOne, QLMRecordLockRow, nullptr); }), 10746);
    EXPECT_EQ(NativeErrorOf([&] { locks.LockTable("T", kOne, 7, nullptr); }), 10746);
}

TEST(TQLMTableLocksManager, LockItemsCountAndSayWhatToGiveBack) {
    TQLMTableLocksManager locks("db.adb");
    TQLMTableLockItemForSession item{"T", {}};
    locks.LockTable("t", kOne, ltIS, &item);
    locks.LockTable("t", kOne, ltS, &item);
    locks.LockTable("t", kOne, ltS, nullptr); // not the item's
    EXPECT_EQ(item.Counters.ISCount, 1);
    EXPECT_EQ(item.Counters.SCount, 1);
    locks.UnlockTable("T", kOne, &item);
    auto left = locks.SessionCounters("T", kOne);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->ISCount, 0);
    EXPECT_EQ(left->SCount, 1);
    // Without an item every type goes at once.
    locks.LockTable("T", kOne, ltIRW, nullptr);
    locks.LockTable("T", kOne, ltX, nullptr);
    EXPECT_TRUE(locks.UnlockTable("T", kOne, nullptr));
    EXPECT_EQ(locks.TableItemCount(), 0u);
    EXPECT_TRUE(locks.UnlockTable("T", kOne, nullptr)); // nothing left: no error
}

TEST(TQLMTableLocksManager, OneRecordLockPerSessionAndTable) {
    TQLMTableLocksManager locks("db.adb");
    const TQLMRecordID a{5, 1};
    const TQLMRecordID b{5, 2};
    EXPECT_EQ(NativeErrorOf([&] { locks.LockRecord("T", kOne, a); }), 10765);
    locks.LockTable("T", kOne, ltIS, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { locks.LockRecord("T", kTwo, a); }), 10766);
    locks.LockTable("T", kTwo, ltIS, nullptr);
    EXPECT_TRUE(locks.LockRecord("T", kOne, a));
    EXPECT_EQ(NativeErrorOf([&] { locks.LockRecord("T", kOne, a); }), 10767);
    EXPECT_EQ(NativeErrorOf([&] { locks.LockRecord("T", kOne, b); }), 10767);
    EXPECT_FALSE(locks.LockRecord("T", kTwo, a));
    EXPECT_TRUE(locks.LockRecord("T", kTwo, b));
    EXPECT_TRUE(locks.IsRecordLocked("T", kTwo, a));
    EXPECT_TRUE(locks.UnlockRecord("T", kOne, b)); // the ID given is not compared
    EXPECT_FALSE(locks.UnlockRecord("T", kOne, a));
    EXPECT_FALSE(locks.IsRecordLocked("T", kOne, a));
    EXPECT_EQ(NativeErrorOf([&] { locks.IsRecordLocked("U", kOne, a); }), 10770);
}

TEST(TQLMTableLocksManager, RemovesEverythingOfASession) {
    TQLMTableLocksManager locks("db.adb");
    locks.LockTable("A", kOne, ltIS, nullptr);
    locks.LockTable("A", kOne, ltS, nullptr);
    locks.LockRecord("A", kOne, {3, 3});
    locks.LockTable("B", kOne, ltX, nullptr);
    locks.LockTable("A", kTwo, ltIS, nullptr);
    std::vector<TQLMTableLockItemForSession> held;
    locks.GetSessionLocks(kOne, held);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].TableName, "A");
    EXPECT_EQ(held[0].Counters.SCount, 1);
    EXPECT_EQ(held[0].Counters.RecordLocked, 1);
    EXPECT_EQ(held[1].TableName, "B");
    EXPECT_EQ(held[1].Counters.XCount, 1);

    locks.RemoveSessionLocks(kOne);
    held.clear();
    locks.GetSessionLocks(kOne, held);
    EXPECT_TRUE(held.empty());
    EXPECT_FALSE(locks.IsRecordLocked("A", kTwo, {3, 3}));
    EXPECT_EQ(NativeErrorOf([&] { locks.Destroy(); }), 10811); // session 2 still holds A
    EXPECT_EQ(locks.TableItemCount(), 0u);
    EXPECT_EQ(NativeErrorOf([&] { locks.Destroy(); }), 0);
}

// A table keeps its entry between reads as a hint. Entries that go and
// come behind it (another table's entry may take the freed block, another
// manager this one's address) never let a hinted request reach the wrong
// entry, and hinted requests are granted, refused and raise as by name.
TEST(TQLMTableLocksManager, HintedLocksActAsLocksByName) {
    std::optional<TQLMTableLocksManager> locks;
    locks.emplace("db.adb");
    TQLMTableLocksManager::TEntryHint hint;
    EXPECT_TRUE(locks->LockTable(hint, "Bags", kOne, ltS));
    EXPECT_TRUE(locks->LockTable("BAGS", kTwo, ltIRW, nullptr));
    EXPECT_FALSE(locks->LockTable(hint, "Bags", kOne, ltRW)); // refused by the other's IRW
    EXPECT_FALSE(locks->LockTable(hint, "Bags", kOne, ltX));
    EXPECT_EQ(locks->SessionCounters("bags", kOne)->SCount, 1);
    EXPECT_EQ(NativeErrorOf([&] { locks->LockTable(hint, "Bags", kOne, 7); }), 10746);
    EXPECT_EQ(NativeErrorOf([&] { locks->UnlockTableType(hint, "Bags", kOne, 7); }), 10775);
    EXPECT_EQ(NativeErrorOf([&] { locks->UnlockTableType(hint, "Bags", kOne, ltIS); }), 10757);
    EXPECT_EQ(NativeErrorOf([&] { locks->UnlockTableType(hint, "Bags", 3, ltS); }), 10755);
    EXPECT_TRUE(locks->UnlockTableType("Bags", kTwo, false, nullptr, ltIRW));
    EXPECT_TRUE(locks->UnlockTableType(hint, "Bags", kOne, ltS)); // the entry goes
    EXPECT_EQ(locks->TableItemCount(), 0u);
    EXPECT_EQ(NativeErrorOf([&] { locks->UnlockTableType(hint, "Bags", kOne, ltS); }), 10754);

    // Another table's entry where the freed one was.
    EXPECT_TRUE(locks->LockTable("Lines", kTwo, ltX, nullptr));
    EXPECT_TRUE(locks->LockTable(hint, "Bags", kOne, ltX));
    EXPECT_EQ(locks->SessionCounters("Lines", kTwo)->XCount, 1);
    EXPECT_FALSE(locks->SessionCounters("Lines", kOne));
    EXPECT_EQ(locks->SessionCounters("Bags", kOne)->XCount, 1);
    // The same hint for a table of another name (a table renamed).
    EXPECT_FALSE(locks->LockTable(hint, "Lines", kOne, ltIS));
    EXPECT_TRUE(locks->UnlockTableType(hint, "Lines", kTwo, ltX));
    EXPECT_TRUE(locks->LockTable(hint, "Lines", kOne, ltIS));
    EXPECT_EQ(locks->SessionCounters("Bags", kOne)->ISCount, 0);
    EXPECT_EQ(locks->SessionCounters("Lines", kOne)->ISCount, 1);

    // A new manager in the old one's place.
    locks.emplace("db.adb");
    EXPECT_TRUE(locks->LockTable(hint, "Lines", kOne, ltIS));
    EXPECT_EQ(locks->TableItemCount(), 1u);
    EXPECT_TRUE(locks->UnlockTableType(hint, "Lines", kOne, ltIS));
    EXPECT_EQ(locks->TableItemCount(), 0u);
}

// A session that takes a second lock on a table (a read inside its own
// read bracket or write) may be counted without a look at the others: every
// request is still granted or refused as the others' locks say, and the
// first lock stays until its own release.
TEST(TQLMTableLocksManager, ASecondLockOfASessionIsGrantedAsTheOthersLocksAllow) {
    const TQLMLockTypes types[] = {ltIS, ltS, ltIRW, ltRW, ltX};
    for (TQLMLockTypes first : types)
        for (TQLMLockTypes others : types)
            for (TQLMLockTypes second : types) {
                TQLMTableLocksManager locks("db.adb");
                TQLMTableLocksManager::TEntryHint hint;
                ASSERT_TRUE(locks.LockTable(hint, "T", kOne, first));
                if (!locks.LockTable("T", kTwo, others, nullptr))
                    continue;
                SCOPED_TRACE(std::string(LockTypeName(first)) + " then " + LockTypeName(second) +
                             " beside " + LockTypeName(others));
                const bool granted = locks.LockTable(hint, "T", kOne, second);
                EXPECT_EQ(granted, !LockTypesConflict(second, others));
                if (granted) {
                    EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, second));
                }
                const TQLMTableLockCounters left = *locks.SessionCounters("T", kOne);
                EXPECT_EQ(left.Count(first, 0), 1);
                EXPECT_EQ(left.ISCount + left.SCount + left.IRWCount + left.RWCount + left.XCount,
                          1);
                EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, first));
                EXPECT_FALSE(locks.SessionCounters("T", kOne));
            }
}

// The hint's guess at where the session stands in the entry goes stale as
// other sessions come and go; nested takes and releases still count on the
// session's own record, and the others are refused until the outer release.
TEST(TQLMTableLocksManager, NestedLocksHoldUntilTheOuterReleaseWhileOthersComeAndGo) {
    TQLMTableLocksManager locks("db.adb");
    TQLMTableLocksManager::TEntryHint hint;
    constexpr int32_t kThree = 3;
    ASSERT_TRUE(locks.LockTable("T", kThree, ltIS, nullptr)); // ahead of session one
    ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltIS));
    ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltS));
    ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltS));
    EXPECT_TRUE(locks.UnlockTableType("T", kThree, false, nullptr, ltIS)); // one moves up
    ASSERT_TRUE(locks.LockTable("T", kTwo, ltIS, nullptr));
    EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, ltS));
    EXPECT_FALSE(locks.LockTable("T", kTwo, ltRW, nullptr)); // the outer S still holds
    EXPECT_EQ(locks.SessionCounters("T", kOne)->SCount, 1);
    EXPECT_EQ(locks.SessionCounters("T", kTwo)->SCount, 0);
    EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, ltS));
    EXPECT_TRUE(locks.LockTable("T", kTwo, ltRW, nullptr));
    EXPECT_FALSE(locks.LockTable(hint, "T", kOne, ltS)); // refused by two's RW
    EXPECT_EQ(NativeErrorOf([&] { locks.UnlockTableType(hint, "T", kOne, ltS); }), 10757);
    EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, ltIS));
    EXPECT_FALSE(locks.SessionCounters("T", kOne));
    EXPECT_EQ(NativeErrorOf([&] { locks.UnlockTableType(hint, "T", kOne, ltIS); }), 10755);
}

// A step read of session one stands as its S while it runs: each request of
// another session is granted or refused as that S would have it, and of
// session one itself as without it.
TEST(TQLMTableLocksManager, AStepReadStandsAsSForItsRun) {
    for (TQLMLockTypes type : {ltIS, ltS, ltIRW, ltRW, ltX}) {
        SCOPED_TRACE(LockTypeName(type));
        TQLMTableLocksManager locks("db.adb");
        TQLMTableLocksManager::TEntryHint hint;
        ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltIS));
        const void* step = locks.BeginStepRead(hint, "T", kOne);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(locks.BeginStepRead(hint, "T", kTwo), nullptr); // one step at a time
        EXPECT_TRUE(locks.LockTable(hint, "T", kOne, type));
        EXPECT_TRUE(locks.UnlockTableType(hint, "T", kOne, type));
        EXPECT_EQ(locks.LockTable("T", kTwo, type, nullptr), !LockTypesConflict(type, ltS));
        TQLMTableLocksManager::EndStepRead(step);
        EXPECT_EQ(locks.LockTable("T", kTwo, type, nullptr), type != ltX); // beside one's IS
    }
}

// A step read begins only where S would be granted at once: not beside an RW
// of any session (its own included, which the plain S would count), with
// each way of giving one back counted, and not by way of a stale hint.
TEST(TQLMTableLocksManager, AStepReadBeginsOnlyWhereNoLockShutsSOut) {
    using THint = TQLMTableLocksManager::TEntryHint;
    const std::function<void(TQLMTableLocksManager&, THint&, int32_t)> giveBack[] = {
        [](auto& locks, THint& hint, int32_t session) {
            for (int i = 0; i < 2; ++i)
                locks.UnlockTableType(hint, "T", session, ltRW);
        },
        [](auto& locks, THint&, int32_t session) {
            for (int i = 0; i < 2; ++i)
                locks.UnlockTableType("T", session, false, nullptr, ltRW);
        },
        [](auto& locks, THint&, int32_t session) {
            locks.UnlockTableType("T", session, true, nullptr, ltRW);
        },
        [](auto& locks, THint&, int32_t session) { locks.RemoveSessionLocks(session); },
    };
    for (const auto& release : giveBack)
        for (int32_t holder : {kOne, kTwo}) {
            TQLMTableLocksManager locks("db.adb");
            THint hint;
            ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltIS));
            ASSERT_TRUE(locks.LockTable("T", kTwo, ltIS, nullptr));
            ASSERT_TRUE(locks.LockTable(hint, "T", holder, ltRW));
            ASSERT_TRUE(locks.LockTable("T", holder, ltRW, nullptr));
            EXPECT_EQ(locks.BeginStepRead(hint, "T", kOne), nullptr);
            release(locks, hint, holder);
            const void* step = locks.BeginStepRead(hint, "T", kOne);
            EXPECT_NE(step, nullptr) << "session " << holder;
            if (step)
                TQLMTableLocksManager::EndStepRead(step);
        }
    TQLMTableLocksManager locks("db.adb");
    THint hint;
    ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltIS));
    ASSERT_TRUE(locks.LockTable("U", kOne, ltIS, nullptr));
    ASSERT_TRUE(locks.UnlockTableType("U", kOne, false, nullptr, ltIS)); // an entry goes
    EXPECT_EQ(locks.BeginStepRead(hint, "T", kOne), nullptr);
    EXPECT_EQ(locks.BeginStepRead(hint, "U", kOne), nullptr);
    ASSERT_TRUE(locks.LockTable(hint, "T", kOne, ltS));
    EXPECT_NE(locks.BeginStepRead(hint, "T", kOne), nullptr);
}

TEST(QLMLockRetry, TriesRetryCountTimesAndSleepsAfterEachFailure) {
    TRecordingClock clock;
    int calls = 0;
    EXPECT_FALSE(TryWithRetries({3, 40}, [&] { return ++calls, false; }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{40, 40, 40}));

    clock.sleeps.clear();
    std::vector<int32_t> attempts;
    EXPECT_TRUE(TryTableLockWithRetries({5, 10}, [&](int32_t attempt) {
        attempts.push_back(attempt);
        return attempt == 3;
    }));
    EXPECT_EQ(attempts, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{10, 10}));

    calls = 0;
    EXPECT_FALSE(TryWithRetries({0, 10}, [&] { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
}

} // namespace
