#pragma once

#include "tests/dbengine/storage/TQLMPowerLossWork.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <string>

// The sync failure sweep of a workload on disk tables: each sync of the
// database file or its journal in turn fails (EIO) once, or twice in a row
// (so that the sync that follows it fails too), then the power is cut, at a
// change after the failure or once the work is over, and each drop pattern
// of TPowerLossLog decides what the medium kept of what no sync put there.
// The file left must open to a state the caller was told of: every commit
// told done in it, one told that its durability is not confirmed in it or
// not, nothing else; and the next commit, of many rows, must leave it
// sound when it is opened once more. What the failed sync should have
// written either stays to be written by a later sync (or kept or lost by the
// power cut), or is lost for good while the process still reads it, as on a
// system that marks the pages of a failed sync clean, or is lost and reads as
// the medium holds it, as on such a system once it needs their memory
// (TFailedSync). Failures are reported to the running test.
class TQLMSyncFailureSweep {
public:
    enum class TFailedSync { LeavesItsChanges, LosesItsChanges, EvictsItsChanges };

    explicit TQLMSyncFailureSweep(powerloss::TWorkload workload,
                                  TFailedSync failedSync = TFailedSync::LeavesItsChanges);

    // The syncs of an undisturbed run.
    int64_t CountSyncs();
    // Every sync, failing once and twice, with the power cut once the work
    // is over and at the change after the failure; with SKYROW_FULL_DRILL=1
    // at each of the 24 changes after it too, and with every drop pattern.
    void Sweep(const std::string& name);
    // For work that makes one sync fail itself (TQLMPowerLossWork::Files):
    // the power cut at every change from the failure on, with two drop
    // patterns each (every pattern in the full drill), and once the work is
    // over with every pattern.
    void SweepEveryCutAfterTheFailure(const std::string& name);

    struct TFigures {
        int64_t Runs = 0;
        // Files missing a commit told done, or holding another state.
        int64_t Unexpected = 0;
        // Files that did not open or read whole, before or after the next commit.
        int64_t Damaged = 0;
        // Commits told their durability is not confirmed.
        int64_t NotConfirmed = 0;
    };
    const TFigures& Figures() const noexcept { return figures_; }

private:
    struct TRun {
        int64_t WritesAtFailure = -1;
        int64_t Writes = 0;
    };
    // One run: the sync-th sync fails `times` times (0: as the work makes
    // it fail), the power goes after `cut` changes (-1: once the work is
    // over), and the file is checked.
    TRun Run(int64_t sync, int64_t times, int64_t cut, uint32_t pattern);
    // The figures, or the sweep's failure.
    void Report(const std::string& name);
    // Counts a failed run, reporting the first few to the test.
    void Fail(int64_t& count, const std::string& failure);
    // The next commit on the file that holds `found`, checked opened anew.
    void NextCommit(const std::string& fileName, const powerloss::TState& found,
                    const std::string& what);

    powerloss::TWorkload workload_;
    TFailedSync failedSync_;
    TQLMTestFolder folder_;
    // The files as the checks after the power cut use them: no power loss is
    // to come, so they need not wait for the medium.
    TQLMFaultyFileSystem quiet_;
    TFigures figures_;
    int64_t failures_ = 0;
};
