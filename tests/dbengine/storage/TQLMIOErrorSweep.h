#pragma once

#include "tests/dbengine/storage/TQLMPowerLossWork.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// The I/O error sweep of a piece of work on disk tables, a transaction that
// ends in a commit or a rollback: it runs on a copy of the database that
// `prepare` made, with one call of the file layer failing: the n-th write,
// sync or size change of the work, with EIO or ENOSPC, once or for good
// (sticky), or every growth of the files past a limit. Whatever failed, the
// database must hold, in the same process once the failure is over and
// again when opened anew, the state before the work, or the state after it
// where its commit reported success; every index must agree with its table
// and keep its shape; the session must be out of its transaction, and a next
// transaction must work and persist its row and nothing else. Where a
// failed commit could not be undone in the file, the open refuses to go on
// (11640) until the file is opened again, which undoes it. Failures are
// reported to the running test.
class TQLMIOErrorSweep {
public:
    using TCall = TQLMFaultyFileSystem::TCall;
    using TArm = std::function<void(TQLMFaultyFileSystem&)>;

    TQLMIOErrorSweep(const powerloss::TWorkload& prepare, powerloss::TWorkload work);

    // The calls of the kind the work makes when nothing fails.
    int64_t CountCalls(TCall call);
    // Every kind of call, each n of it (a share spread over them in a normal
    // test run, all with SKYROW_FULL_DRILL=1), both errors, once and sticky.
    void Sweep(const std::string& name);
    // One run with the file layer armed by `arm` right before the work.
    // Whether the work's commit reported success.
    bool Run(const TArm& arm, const std::string& what);
    // Run, calling `workDone` once the work (and a rollback after its
    // error) ended, before the layer is healed.
    bool Run(const TArm& arm, const std::string& what, const std::function<void()>& workDone);
    // The runs' files go into `folder` (a file system of its own, say)
    // rather than beside the prepared file.
    void SetRunFolder(std::string folder) { runFolder_ = std::move(folder); }

private:
    // The state in the open file equals `expected`, read by a new cursor of
    // the session; false when the open refuses (11640).
    bool CheckOpen(TQLMDiskTableTestEnvironment& env, TQLMDiskTestSession& session,
                   const powerloss::TState& expected, const std::string& when);
    // A transaction that adds one row to the first table of `expected`,
    // which gains it. False when the open refuses (11640).
    bool NextTransaction(powerloss::TQLMPowerLossWork& work, powerloss::TState& expected);
    void CheckReopened(const std::string& fileName, const powerloss::TState& expected);

    powerloss::TWorkload work_;
    TQLMTestFolder folder_;
    std::string prepared_;
    std::string runFolder_;
    powerloss::TState before_;
    int64_t runs_ = 0;
};
