/*
 * Drives the I/O error sweep. The constructor builds a prepared database once and records its
 * state in before_. Each Run copies that file to a fresh numbered path, arms a failure and runs
 * the work, rolling back after an error. It then heals the layer and checks the open file, a next
 * transaction and a fresh reopen against the state the work's commits left. CountCalls makes an
 * unarmed run to learn how many calls of a kind the work makes, and Sweep uses those counts to
 * pick which call to fail, with which error.
 */
#include "tests/dbengine/storage/TQLMIOErrorSweep.h"

#include "tests/dbengine/storage/TQLMPowerLossDrill.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <utility>

using namespace powerloss;

namespace {

// The error an open that could not undo a failed commit gives until the
// file is opened again.
constexpr int32_t kUndoFailed = 11640;
// The row a next transaction adds.
constexpr int64_t kNextKey = 1000000;
// About this many runs per kind of call in a normal test run.
constexpr int64_t kSampled = 12;

// Union of the table names of both states, so reads cover a table present in only one of them,
// whether the work created it or dropped it.
std::set<std::string> TablesOf(const TState& a, const TState& b) {
    std::set<std::string> names;
    for (const TState* state : {&a, &b})
        for (const auto& [name, table] : *state)
            names.insert(name);
    return names;
}

// Summary for failure messages: each table's name and row count, with an empty state shown as no
// tables.
std::string Describe(const TState& state) {
    std::string text;
    for (const auto& [name, table] : state)
        text += " " + name + ":" + std::to_string(table.rows.size()) + " rows";
    return text.empty() ? " no tables" : text;
}

const char* CallName(TQLMFaultyFileSystem::TCall call) {
    switch (call) {
    case TQLMFaultyFileSystem::TCall::Write:
        return "write";
    case TQLMFaultyFileSystem::TCall::Sync:
        return "sync";
    case TQLMFaultyFileSystem::TCall::Resize:
        return "size change";
    }
    return "?";
}

} // namespace

// The prepare work starts from one empty committed state with created set, and before_ takes what
// it committed.
TQLMIOErrorSweep::TQLMIOErrorSweep(const TWorkload& prepare, TWorkload work)
    : work_(std::move(work)), prepared_(folder_.File("prepared.adb")) {
    TProgress progress;
    {
        // Nothing is armed here. The inner scope closes the environment and layer before before_
        // is read and before any run copies prepared_.
        TQLMFaultyFileSystem files;
        files.SkipFlushes();
        TQLMDiskTableTestEnvironment env(prepared_, &files);
        progress.committed.emplace_back();
        progress.created = true;
        TQLMPowerLossWork work(env, progress);
        prepare(work);
    }
    before_ = progress.Current();
}

// An unarmed run. The arm notes the layer and its count at that moment, and workDone counts again
// once the work ended, so opening and checking the run are left out. Example: 5 at arming and 12
// after the work gives 7.
int64_t TQLMIOErrorSweep::CountCalls(TCall call) {
    int64_t calls = 0;
    TQLMFaultyFileSystem* armed = nullptr;
    int64_t start = 0;
    Run(
        [&](TQLMFaultyFileSystem& files) {
            armed = &files;
            start = files.Calls(call);
        },
        "counting run", [&] { calls = armed->Calls(call) - start; });
    return calls;
}

bool TQLMIOErrorSweep::Run(const TArm& arm, const std::string& what) {
    return Run(arm, what, [] {});
}

bool TQLMIOErrorSweep::Run(const TArm& arm, const std::string& what,
                           const std::function<void()>& workDone) {
    SCOPED_TRACE(what);
    // Each run gets a new file, runN.adb, in the run folder if one is set and otherwise in the
    // test folder, so no two runs share a file.
    const std::string fileName = (runFolder_.empty() ? folder_.Path() : runFolder_) + "/run" +
                                 std::to_string(runs_++) + ".adb";
    std::filesystem::copy_file(prepared_, fileName);
    TProgress progress;
    // before_ is the only committed state at the start, so committed turns true only once the work
    // appends another.
    progress.committed.push_back(before_);
    progress.created = true;
    TState expected;
    bool committed = false;
    bool refused = false;
    {
        TQLMFaultyFileSystem files;
        files.SkipFlushes();
        TQLMDiskTableTestEnvironment env(fileName, &files, TQLMCryptoInfo(), false);
        TQLMPowerLossWork work(env, progress);
        // Armed after the environment is set up, the same point at which CountCalls takes its
        // starting count.
        arm(files);
        try {
            work_(work);
        } catch (const Exception&) {
            // As a caller would: a transaction the error left open is
            // rolled back, which may fail too.
            try {
                if (work.Session().InTransaction())
                    work.Rollback();
            } catch (const Exception&) {
            }
            work.Abandon();
        }
        // Called before Heal, so anything it observes still sees the layer as it was armed.
        workDone();
        committed = progress.committed.size() > 1;
        expected = progress.Current();
        EXPECT_FALSE(work.Session().InTransaction()) << "the transaction is still open";
        // The failure ends here, so the checks below measure recovery and not the fault itself.
        files.Heal();
        // A table open exclusively lets no other cursor in: it is read once
        // the next transaction went through the work's cursors and they
        // are gone.
        if (!work.Exclusive())
            refused = !CheckOpen(env, work.Session(), expected, "in the same process");
        // Once the open has refused with kUndoFailed, no more is tried in this process.
        if (!refused)
            refused = !NextTransaction(work, expected);
        work.CloseCursors();
        if (!refused)
            CheckOpen(env, work.Session(), expected, "after a next transaction");
    }
    if (refused) {
        // Opened anew, the file is back at the last committed state, and
        // takes the next transaction.
        TProgress next;
        next.committed.push_back(expected);
        next.created = true;
        TQLMDiskTableTestEnvironment env(fileName);
        TQLMPowerLossWork work(env, next);
        // The next transaction is tried only if the reopened file does not refuse as well.
        if (CheckOpen(env, work.Session(), expected, "opened anew after the refusal"))
            NextTransaction(work, expected);
    }
    // Done on every path. A next transaction that went through has already added its row to
    // expected.
    CheckReopened(fileName, expected);
    std::filesystem::remove(fileName);
    // The journal is removed along with the run file, so runs leave nothing behind in the folder.
    std::filesystem::remove(fileName + "-journal");
    return committed;
}

bool TQLMIOErrorSweep::CheckOpen(TQLMDiskTableTestEnvironment& env, TQLMDiskTestSession& session,
                                 const TState& expected, const std::string& when) {
    try {
        const TState found =
            TQLMPowerLossDrill::ReadState(env, session, TablesOf(before_, expected));
        EXPECT_TRUE(found == expected)
            << when << ": found" << Describe(found) << ", expected" << Describe(expected);
    } catch (const EQLMException& e) {
        // Only kUndoFailed counts as a refusal and returns false. Any other error is recorded as a
        // failure and returns true, so the run goes on.
        if (e.NativeError() == kUndoFailed)
            return false;
        ADD_FAILURE() << when << ": " << e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << when << ": " << e.what();
    }
    return true;
}

bool TQLMIOErrorSweep::NextTransaction(TQLMPowerLossWork& work, TState& expected) {
    // expected must hold at least one table, since its first entry names the table to write.
    const std::string table = expected.begin()->first;
    const TRow row = Row(kNextKey % 97, 300);
    try {
        work.Begin();
        work.Insert(table, kNextKey, row);
        work.Commit(true);
        // expected gains the row only after Commit returned, so a failed commit leaves it as it
        // was.
        expected[table].rows[kNextKey] = Digest(row);
    } catch (const EQLMException& e) {
        work.Abandon();
        // A refusal counts only if the session also left its transaction; otherwise it is a
        // failure.
        if (e.NativeError() == kUndoFailed && !work.Session().InTransaction())
            return false;
        ADD_FAILURE() << "the next transaction failed: " << e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the next transaction failed: " << e.what();
    }
    return true;
}

void TQLMIOErrorSweep::CheckReopened(const std::string& fileName, const TState& expected) {
    try {
        const TState found =
            TQLMPowerLossDrill::ReadBack(fileName, TQLMCryptoInfo(), TablesOf(before_, expected));
        EXPECT_TRUE(found == expected)
            << "opened anew: found" << Describe(found) << ", expected" << Describe(expected);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "opened anew: " << e.what();
    }
}

void TQLMIOErrorSweep::Sweep(const std::string& name) {
    const bool full = TPowerLossPlan::Full();
    int64_t runs = 0;
    // A work that writes nothing would give a sweep with nothing to fail, so this is flagged
    // first.
    EXPECT_GT(CountCalls(TCall::Write), 0) << "the work writes nothing";
    for (const TCall call : {TCall::Write, TCall::Sync, TCall::Resize}) {
        const int64_t calls = CountCalls(call);
        // Spreads about kSampled runs over the calls. Example: 30 writes give step (30+11)/12 = 3,
        // so n is 1, 4, ..., 28, ten values; the full sweep takes every n.
        const int64_t step = full ? 1 : std::max<int64_t>(1, (calls + kSampled - 1) / kSampled);
        for (int64_t n = 1; n <= calls; n += step) {
            // A normal run takes one of the four kinds of failure at each n,
            // in turn; the full sweep all of them.
            for (int kind = 0; kind < 4; ++kind) {
                // With step 3, n = 1, 4, 7, 10 give (n / step) % 4 = 0, 1, 2, 3, so the kinds
                // rotate as n advances.
                if (!full && kind != (n / step) % 4)
                    continue;
                // Even kinds fail with EIO and odd kinds with ENOSPC, and kinds 2 and 3 are
                // sticky, so the four kinds cover each error both once and sticky.
                const int error = kind % 2 == 0 ? EIO : ENOSPC;
                const bool sticky = kind >= 2;
                Run([&](TQLMFaultyFileSystem& files) { files.FailNth(call, n, error, sticky); },
                    name + ": " + CallName(call) + " " + std::to_string(n) + " of " +
                        std::to_string(calls) + (error == EIO ? " EIO" : " ENOSPC") +
                        (sticky ? " sticky" : " once"));
                ++runs;
                // Stops at the first failing run, so one fault is not reported again for every
                // later n.
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
    if (full)
        std::cout << "full I/O error sweep " << name << ": " << runs << " runs" << std::endl;
}
