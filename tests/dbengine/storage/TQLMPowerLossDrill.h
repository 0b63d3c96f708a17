#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"
#include "tests/dbengine/storage/TQLMPowerLossWork.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TQLMFaultyFileSystem;

// The power-loss drill of a workload on disk tables: an undisturbed run
// counts the writes, then the workload runs again with the power cut after
// each write of the plan (TPowerLossPlan) and each of its drop patterns. The
// file left behind must open, keep its indexes in shape, hold every
// transaction committed with its syncs, the one under way whole or not at
// all, and nothing else; a transaction committed without syncs may be lost,
// never torn. Failures are reported to the running test.
class TQLMPowerLossDrill {
public:
    explicit TQLMPowerLossDrill(powerloss::TWorkload workload,
                                TQLMCryptoInfo crypto = TQLMCryptoInfo());

    // The writes of an undisturbed, checked run.
    int64_t CountWrites();
    // Every cut point and pattern of the plan; stops at the first failure.
    void Drill(int64_t writes, const std::string& name);
    // CountWrites, then Drill.
    static void Over(const powerloss::TWorkload& workload, const std::string& name,
                     const TQLMCryptoInfo& crypto = TQLMCryptoInfo());
    // Runs `before`, then `after` with the power cut before its first
    // write, once per pattern; checks each file left.
    static void CutBetween(const powerloss::TWorkload& before, const powerloss::TWorkload& after,
                           const std::vector<uint32_t>& patterns);

    // Makes the database on the layer and runs the workload on it until it
    // ends or the power is gone.
    static powerloss::TProgress RunWork(TQLMFaultyFileSystem& fileSystem,
                                        const std::string& fileName,
                                        const powerloss::TWorkload& workload,
                                        const TQLMCryptoInfo& crypto = TQLMCryptoInfo());
    // A table's indexes and rows as the open file holds them for the
    // session; each index must keep its shape and reach every row, and the
    // record count must be the rows' (raises std::runtime_error, or the
    // engine's error, otherwise).
    static powerloss::TTableState ReadTable(TQLMDiskTableTestEnvironment& env,
                                            TQLMDiskTestSession& session, const std::string& name);
    // ReadTable of each of `tables` that exists.
    static powerloss::TState ReadState(TQLMDiskTableTestEnvironment& env,
                                       TQLMDiskTestSession& session,
                                       const std::set<std::string>& tables);
    // ReadState of the file opened anew; then a row that holds a BLOB goes
    // into each table, and every row read again must be as before: pages
    // that the free-space maps give out again must not be in use.
    static powerloss::TState ReadBack(const std::string& fileName, const TQLMCryptoInfo& crypto,
                                      const std::set<std::string>& tables);
    // Why `found` is no state the run may leave ("" when it is one).
    static std::string Unexpected(const powerloss::TProgress& progress,
                                  const powerloss::TState& found);
    // The tables the run made or meant to make.
    static std::set<std::string> Tables(const powerloss::TProgress& progress);
    // Whether the file holds what the run may leave; the failure names it.
    static void Check(const std::string& fileName, const TQLMCryptoInfo& crypto,
                      const powerloss::TProgress& progress, const std::string& what);

private:
    powerloss::TWorkload workload_;
    TQLMCryptoInfo crypto_;
    TQLMTestFolder folder_;
};
