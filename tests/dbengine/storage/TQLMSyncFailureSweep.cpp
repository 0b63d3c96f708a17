/*
 * Runs a workload on a fault-injecting file system, fails chosen syncs with EIO, cuts the power at
 * chosen changes, and then checks the file left behind. Run is the unit. It arranges the faults,
 * runs the work, records where the failure struck and how many changes were written, and cuts the
 * power. It then reopens the file through quiet_ to compare its rows with what the caller was told
 * and to add one more commit. The sweeps first learn from a probe run, cut only after the work,
 * where the failure falls, and place every later cut relative to that point. All runs add to
 * figures_, and Report ends a sweep.
 */
#include "tests/dbengine/storage/TQLMSyncFailureSweep.h"

#include "tests/dbengine/storage/TQLMPowerLossDrill.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/platform/os/support/TPowerLossLog.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <utility>

using namespace powerloss;

namespace {

// Failures of single runs reported in full; the rest are counted.
constexpr int64_t kReported = 5;

using TCall = TQLMFaultyFileSystem::TCall;

// Rows of the next commit in each table, with BLOBs: enough pages to take
// up again every page a wrong free-space map would give out.
constexpr int64_t kNextRows = 120;
constexpr size_t kNextBlobBytes = 900;

// Given when a run asks for no cut during the work; it is so large that the work does not reach
// it. The only power loss is then the explicit LosePower afterwards.
constexpr int64_t kNoCut = std::numeric_limits<int64_t>::max() / 2;
// Changes after the failure the full drill cuts at, each with every pattern.
constexpr int64_t kFullWindow = 24;

} // namespace

TQLMSyncFailureSweep::TQLMSyncFailureSweep(TWorkload workload, TFailedSync failedSync)
    : workload_(std::move(workload)), failedSync_(failedSync) {
    quiet_.SkipFlushes();
}

int64_t TQLMSyncFailureSweep::CountSyncs() {
    // No failures or cuts are arranged here; the file system only counts the calls.
    TQLMFaultyFileSystem counting;
    const std::string fileName = folder_.File("count.adb");
    const TProgress progress = TQLMPowerLossDrill::RunWork(counting, fileName, workload_);
    // The undisturbed run must check out, or Sweep's HasFailure assertion stops the sweep before
    // any fault is injected.
    TQLMPowerLossDrill::Check(fileName, TQLMCryptoInfo(), progress, "undisturbed run");
    return counting.Calls(TCall::Sync);
}

void TQLMSyncFailureSweep::NextCommit(const std::string& fileName, const TState& found,
                                      const std::string& what) {
    TProgress next;
    // The state found is taken as the one committed state, and the file as already created, so the
    // check after the commit expects exactly found plus the new rows.
    next.committed.push_back(found);
    next.created = true;
    {
        // The environment is closed at the end of this block, so the check below reads the commit
        // from a file opened afresh.
        TQLMDiskTableTestEnvironment env(fileName, &quiet_, TQLMCryptoInfo(), false);
        TQLMPowerLossWork work(env, next);
        work.Begin();
        for (const auto& [name, table] : found)
            for (int64_t key = 1; key <= kNextRows; ++key)
                work.Insert(name, -key, Row(key, kNextBlobBytes));
        work.Commit(true);
    }
    TQLMDiskTableTestEnvironment env(fileName, &quiet_, TQLMCryptoInfo(), false);
    TQLMDiskTestSession& session = env.Connect();
    const std::set<std::string> tables = TQLMPowerLossDrill::Tables(next);
    // next.Current() is found plus the rows inserted, as the work tracked them.
    if (!(TQLMPowerLossDrill::ReadState(env, session, tables) == next.Current())) {
        Fail(figures_.Damaged, what + ": the next commit changed rows it did not write");
    }
}

void TQLMSyncFailureSweep::Fail(int64_t& count, const std::string& failure) {
    ++count;
    // Every failure raises its own count and failures_, but only the first kReported reach the
    // test as messages. For example, the sixth is counted silently, yet Report still fails the
    // sweep.
    if (++failures_ <= kReported)
        ADD_FAILURE() << failure;
}

TQLMSyncFailureSweep::TRun TQLMSyncFailureSweep::Run(int64_t sync, int64_t times, int64_t cut,
                                                     uint32_t pattern) {
    // For example, sync 3 failing twice with a cut after change 17 and pattern 0 reads "sync 3
    // failing 2x, power cut after change 17, pattern 0".
    const std::string what =
        (sync > 0 ? "sync " + std::to_string(sync) + " failing " + std::to_string(times) + "x"
                  : std::string("the work's failing sync")) +
        ", power cut " +
        (cut < 0 ? std::string("after the work") : "after change " + std::to_string(cut)) +
        ", pattern " + std::to_string(pattern);
    // Runs counts every run and gives each one its own file: run0.adb, run1.adb and so on.
    const std::string fileName = folder_.File("run" + std::to_string(figures_.Runs++) + ".adb");
    TRun run;
    TProgress progress;
    {
        TQLMFaultyFileSystem faulty;
        faulty.PowerCutAfter(cut < 0 ? kNoCut : cut, pattern);
        // Sync 0 arranges no failure, leaving the work to make its own sync fail.
        if (sync > 0)
            faulty.FailNth(TCall::Sync, sync, EIO, false, times);
        // LeavesItsChanges sets nothing further on the file system.
        if (failedSync_ == TFailedSync::LosesItsChanges)
            faulty.LoseFailedSyncs();
        else if (failedSync_ == TFailedSync::EvictsItsChanges)
            faulty.EvictFailedSyncs();
        progress = TQLMPowerLossDrill::RunWork(faulty, fileName, workload_);
        // Both counts are read before LosePower, while the faulty file system still holds them.
        run.WritesAtFailure = faulty.WritesAtFailure();
        run.Writes = faulty.Writes();
        faulty.LosePower();
    }
    // Unconfirmed commits are added before any check, so runs that fail later still count.
    figures_.NotConfirmed += progress.notConfirmed;
    TState found;
    try {
        TQLMDiskTableTestEnvironment env(fileName, &quiet_, TQLMCryptoInfo(), false);
        TQLMDiskTestSession& session = env.Connect();
        found = TQLMPowerLossDrill::ReadState(env, session, TQLMPowerLossDrill::Tables(progress));
    } catch (const std::exception& e) {
        // A file cut while it was made need not open.
        if (progress.created)
            Fail(figures_.Damaged, what + ": " + e.what());
        return run;
    }
    const std::string unexpected = TQLMPowerLossDrill::Unexpected(progress, found);
    // An empty result means the state found is one the caller was told of.
    if (!unexpected.empty())
        Fail(figures_.Unexpected, what + ": " + unexpected);
    try {
        // The next commit runs even after an unexpected state, on whatever was found.
        NextCommit(fileName, found, what);
    } catch (const std::exception& e) {
        Fail(figures_.Damaged, what + ": the next commit: " + e.what());
    }
    std::filesystem::remove(fileName);
    std::filesystem::remove(fileName + "-journal");
    return run;
}

// The run with the power cut once the work is over tells where the failure
// struck; the cuts come from that change on. Every point runs, whatever
// failed before, so that the figures count them all.
void TQLMSyncFailureSweep::Sweep(const std::string& name) {
    const int64_t syncs = CountSyncs();
    ASSERT_FALSE(::testing::Test::HasFailure());
    // At least 31 syncs are needed to keep the sweep meaningful.
    ASSERT_GT(syncs, 30) << "the workload no longer exercises much";
    const bool full = TPowerLossPlan::Full();
    for (int64_t sync = 1; sync <= syncs; ++sync) {
        for (const int64_t times : {1, 2}) {
            // The probe cuts the power only after the work, with the keep-writes-only pattern. Its
            // counts anchor every cut below.
            const TRun probe = Run(sync, times, -1, TPowerLossLog::kKeepWritesOnly);
            // With no failure point recorded (negative), the cuts have no change to count from, so
            // this sync and count are skipped.
            if (probe.WritesAtFailure < 0)
                continue;
            if (full)
                for (uint32_t pattern = 0; pattern < TPowerLossPlan::kPatterns; ++pattern)
                    if (pattern != TPowerLossLog::kKeepWritesOnly)
                        Run(sync, times, -1, pattern);
            // In a normal run, the cut at the failure's next change; in the
            // full drill each of the changes that follow it closely (the rest
            // of its commit, the free-space maps after it, the next work).
            const TPowerLossPlan plan(
                full ? std::min(kFullWindow, probe.Writes - probe.WritesAtFailure) : 1, 1);
            plan.ForEach([&](int64_t cut, uint32_t pattern) {
                Run(sync, times, probe.WritesAtFailure + cut, pattern);
                return true;
            });
        }
    }
    Report(name + ": " + std::to_string(syncs) + " syncs");
}

void TQLMSyncFailureSweep::SweepEveryCutAfterTheFailure(const std::string& name) {
    // Sync 0 fails nothing on purpose, so the assertion checks that the work itself made a sync
    // fail.
    const TRun probe = Run(0, 1, -1, TPowerLossLog::kKeepWritesOnly);
    ASSERT_GE(probe.WritesAtFailure, 0) << "the work made no sync fail";
    for (uint32_t pattern = 0; pattern < TPowerLossPlan::kPatterns; ++pattern)
        if (pattern != TPowerLossLog::kKeepWritesOnly)
            Run(0, 1, -1, pattern);
    // All changes from the failure to the end of the work, each one cut at.
    const int64_t changes = probe.Writes - probe.WritesAtFailure;
    const TPowerLossPlan plan(changes, changes);
    plan.ForEach([&](int64_t cut, uint32_t pattern) {
        Run(0, 1, probe.WritesAtFailure + cut, pattern);
        return true;
    });
    Report(name + ": " + std::to_string(changes) + " changes from the failure on");
}

void TQLMSyncFailureSweep::Report(const std::string& name) {
    const std::string figures =
        name + ", " + std::to_string(figures_.Runs) + " runs, " +
        std::to_string(figures_.Unexpected) + " files not as the caller was told, " +
        std::to_string(figures_.Damaged) + " damaged, " + std::to_string(figures_.NotConfirmed) +
        " commits told their durability is not confirmed";
    // Any failure, reported or not, turns the figures into a test failure.
    if (failures_ > 0)
        ADD_FAILURE() << "sync failure sweep " << figures;
    else
        std::cout << (TPowerLossPlan::Full() ? "full " : "") << "sync failure sweep " << figures
                  << std::endl;
}
