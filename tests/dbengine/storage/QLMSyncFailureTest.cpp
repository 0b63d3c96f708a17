// A commit told done survives a power cut, whatever sync failed before it
// (TQLMSyncFailureSweep): one told its durability is not confirmed may be
// lost whole, and nothing a power cut leaves lets the next commit damage the
// file.
#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/TQLMPowerLossDrill.h"
#include "tests/dbengine/storage/TQLMSyncFailureSweep.h"
#include "tests/platform/os/support/TPowerLossLog.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

using namespace powerloss;

namespace {

using TWork = TQLMPowerLossWork;

// Twelve transactions on one table, each committed with its syncs and its
// outcome taken as a caller takes it (a failed one changed nothing): rows
// with BLOBs inserted, changed and deleted, so that commits free pages.
void TwelveTransactions(TWork& work) {
    work.CreateTable("T");
    std::set<int64_t> rows;
    const auto transaction = [&](const std::function<void(std::set<int64_t>&)>& changes) {
        std::set<int64_t> after = rows;
        work.Begin();
        changes(after);
        if (work.CommitTold() != TWork::TTold::Failed)
            rows = after;
    };
    const auto insert = [&](std::set<int64_t>& keys, int64_t first, int64_t count, size_t blob) {
        for (int64_t key = first; key < first + count; ++key)
            if (keys.insert(key).second)
                work.Insert("T", key, Row(key, blob * static_cast<size_t>(key % 3)));
    };
    const auto remove = [&](std::set<int64_t>& keys, int64_t first, int64_t count) {
        for (int64_t key = first; key < first + count; ++key)
            if (keys.erase(key) > 0)
                work.Delete("T", key);
    };
    const auto update = [&](std::set<int64_t>& keys, int64_t first, int64_t count, size_t blob) {
        for (int64_t key = first; key < first + count; key += 2)
            if (keys.contains(key))
                work.Update("T", key, Row(key + 500, blob));
    };
    transaction([&](auto& keys) { insert(keys, 0, 60, 400); });
    transaction([&](auto& keys) {
        remove(keys, 0, 40);
        insert(keys, 1000, 1, 500);
    });
    transaction([&](auto& keys) { insert(keys, 60, 30, 300); });
    transaction([&](auto& keys) { update(keys, 40, 20, 1500); });
    transaction([&](auto& keys) { remove(keys, 60, 20); });
    transaction([&](auto& keys) { insert(keys, 100, 30, 700); });
    transaction([&](auto& keys) { update(keys, 80, 10, 0); });
    transaction([&](auto& keys) { remove(keys, 100, 20); });
    transaction([&](auto& keys) { insert(keys, 200, 20, 1200); });
    transaction([&](auto& keys) {
        remove(keys, 200, 20);
        remove(keys, 40, 10);
    });
    transaction([&](auto& keys) { insert(keys, 300, 40, 100); });
    transaction([&](auto& keys) {
        remove(keys, 300, 30);
        update(keys, 1000, 1, 2500);
    });
}

TEST(QLMSyncFailure, EveryCommitToldDoneSurvivesAPowerCutAfterAnyFailedSync) {
    TQLMSyncFailureSweep sweep(TwelveTransactions);
    sweep.Sweep("twelve transactions");
}

// A sync that failed may have dropped what it could not write and marked it
// written: a sync of the same file that succeeds afterwards proves nothing
// about those changes.
TEST(QLMSyncFailure, EveryCommitToldDoneSurvivesWhenAFailedSyncLosesItsChanges) {
    TQLMSyncFailureSweep sweep(TwelveTransactions,
                               TQLMSyncFailureSweep::TFailedSync::LosesItsChanges);
    sweep.Sweep("twelve transactions, failed syncs losing their changes");
}

// A's rows of T.
constexpr int64_t kSpilledRows = 80;
constexpr size_t kSpilledBlobBytes = 400;

// What A's commit was told and, where it was told "ok", why T did not read
// back then as A wrote it ("" where it did).
struct TOutcome {
    TWork::TTold told = TWork::TTold::Failed;
    std::string wrong;
};

std::string ReadsAsWritten(TWork& work) {
    TTableState written;
    for (int64_t key = 0; key < kSpilledRows; ++key)
        written.rows[key] = Digest(Row(key, kSpilledBlobBytes));
    try {
        const TTableState read =
            TQLMPowerLossDrill::ReadTable(work.Environment(), work.Session(), "T");
        return read.rows == written.rows ? "" : "other rows";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Two sessions of one process on one file. A's transaction outgrows the
// memory its changed pages may take, so that its fresh pages wait in their
// places in the file, written outside any commit (in a spill file with that
// shortcut off; the free-space maps are written there all the same); B's
// commit of one row meets its `failing`-th sync failing (none when 0); then
// A commits, B commits another row, and the file closes. A step that fails
// is reported and the work goes on, as CommitTold does. `syncs`, when given,
// counts the syncs of B's first commit; `outcome` takes A's.
void SpilledTransactionBesideAFailedSync(TWork& a, int64_t failing, int64_t* syncs = nullptr,
                                         TOutcome* outcome = nullptr) {
    using TCall = TQLMFaultyFileSystem::TCall;
    // Where the power went, the work ends there, as the machine did: a
    // commit whose error was the power going may have counted, and stays
    // the state the file may hold as long as no other commit begins.
    const auto alive = [&a] { a.Files().CheckAlive(); };
    const auto goOn = [&](const std::function<void()>& step) {
        alive();
        try {
            step();
        } catch (const EQLMException&) {
            // Reported; the work goes on.
        }
    };
    a.Pages().SetSpillLimit(8);
    a.CreateTable("T");
    a.CreateTable("U");
    TWork b = a.Partner();
    a.Begin();
    for (int64_t key = 0; key < kSpilledRows; ++key)
        a.Insert("T", key, Row(key, kSpilledBlobBytes));
    const int64_t before = a.Files().Calls(TCall::Sync);
    if (failing > 0)
        a.Files().FailNth(TCall::Sync, failing, EIO, false);
    goOn([&] { b.Insert("U", 1, Row(1)); });
    if (syncs)
        *syncs = a.Files().Calls(TCall::Sync) - before;
    alive();
    const TWork::TTold told = a.CommitTold();
    if (outcome) {
        outcome->told = told;
        if (told != TWork::TTold::Failed)
            outcome->wrong = ReadsAsWritten(a);
    }
    goOn([&] { b.Insert("U", 2, Row(2)); });
}

// The syncs of B's first commit in the shape above.
int64_t SyncsOfTheOtherCommit() {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem counting;
    int64_t syncs = 0;
    TQLMPowerLossDrill::RunWork(counting, folder.File("count.adb"), [&](TWork& work) {
        SpilledTransactionBesideAFailedSync(work, 0, &syncs);
    });
    return syncs;
}

// A sync of the file that failed and lost its changes took with it the
// pages A's transaction had written to their places before: A's commit must
// not be told done over them. Each sync of B's commit fails in turn; every
// power cut from the failure on must leave a file that reads whole and holds
// every commit told done.
TEST(QLMSyncFailure, ATransactionSpilledToItsPlacesSurvivesAnotherSessionsFailedSync) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::SpillInPlace))
        GTEST_SKIP() << "no page waits in its place with that shortcut off";
    const int64_t syncs = SyncsOfTheOtherCommit();
    ASSERT_GE(syncs, 2) << "the journal's and the file's";
    for (int64_t failing = 1; failing <= syncs; ++failing) {
        TQLMSyncFailureSweep sweep(
            [failing](TWork& work) { SpilledTransactionBesideAFailedSync(work, failing); },
            TQLMSyncFailureSweep::TFailedSync::LosesItsChanges);
        sweep.SweepEveryCutAfterTheFailure("sync " + std::to_string(failing) +
                                           " of another session's commit beside a spilled "
                                           "transaction");
    }
}

// The same shape where the failed sync's lost pages also read, in the file,
// as the medium holds them (the system needed their memory): what the file
// reads after the failure is not what was written there. With A's pages
// waiting in their places and without (a test each: together they outlast a
// test's time under the sanitizers): A is told "ok" only where every row of
// T reads back as written, and every power cut from the failure on leaves a
// file that reads whole and holds every commit told done.
void SweepBesideAFailedSyncWhoseLostPagesAreEvicted(bool inPlace) {
    constexpr int64_t kNoCut = int64_t{1} << 40;
    if (inPlace && !QLMShortcuts::On(QLMShortcuts::TShortcut::SpillInPlace))
        GTEST_SKIP() << "no page waits in its place with that shortcut off";
    std::optional<TShortcutOff> spillFile;
    if (!inPlace)
        spillFile.emplace(QLMShortcuts::TShortcut::SpillInPlace);
    const int64_t syncs = SyncsOfTheOtherCommit();
    ASSERT_GE(syncs, 2) << "the journal's and the file's";
    for (int64_t failing = 1; failing <= syncs; ++failing) {
        const std::string what = "sync " + std::to_string(failing) +
                                 " of another session's commit beside a transaction " +
                                 (inPlace ? "spilled in place" : "spilled to a spill file") +
                                 ", its lost pages evicted";
        TQLMTestFolder folder;
        TQLMFaultyFileSystem files;
        files.PowerCutAfter(kNoCut, TPowerLossLog::kKeepAll);
        files.EvictFailedSyncs();
        TOutcome outcome;
        TQLMPowerLossDrill::RunWork(files, folder.File("evicted.adb"), [&](TWork& work) {
            SpilledTransactionBesideAFailedSync(work, failing, nullptr, &outcome);
        });
        EXPECT_TRUE(outcome.wrong.empty()) << what << ": A told \"ok\", " << outcome.wrong;
        TQLMSyncFailureSweep sweep(
            [failing](TWork& work) { SpilledTransactionBesideAFailedSync(work, failing); },
            TQLMSyncFailureSweep::TFailedSync::EvictsItsChanges);
        sweep.SweepEveryCutAfterTheFailure(what);
    }
}

TEST(QLMSyncFailure,
     ATransactionSpilledInPlaceBesideAFailedSyncWhoseLostPagesReadAsTheMediumHolds) {
    SweepBesideAFailedSyncWhoseLostPagesAreEvicted(true);
}

TEST(QLMSyncFailure,
     ATransactionSpilledToAFileBesideAFailedSyncWhoseLostPagesReadAsTheMediumHolds) {
    SweepBesideAFailedSyncWhoseLostPagesAreEvicted(false);
}

} // namespace
