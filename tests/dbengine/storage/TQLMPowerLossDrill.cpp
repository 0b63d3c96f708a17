/*
 * Drives power-loss tests for a disk-table workload. An undisturbed run counts the writes, then
 * the workload reruns on a faulty file system for each cut point and pattern a TPowerLossPlan
 * gives. After each cut the file is reopened and its tables are read into a TState of row digests
 * and index names. Reading also checks B-tree invariants, the record count, and that each index
 * walks as many rows as the table has. The state found must match the running state or a commit
 * from durableFrom on, and adding a row must not disturb the older rows. CutBetween instead cuts
 * at the single write count reached between two workloads.
 */
#include "tests/dbengine/storage/TQLMPowerLossDrill.h"

#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/platform/os/support/TPowerLossPlan.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <utility>

using namespace disktest;
using namespace powerloss;

TTableState TQLMPowerLossDrill::ReadTable(TQLMDiskTableTestEnvironment& env,
                                          TQLMDiskTestSession& session, const std::string& name) {
    auto cursor = env.Open(session, name);
    TTableState table;
    TQLMBaseIndexManager& indexes = *cursor->Table().IndexManager();
    for (int32_t i = 0; i < indexes.IndexDefs().GetCount(); ++i) {
        const TQLMIndexDef& def = *indexes.IndexDefs().GetIndexDef(i);
        table.indexes.insert(def.Name);
        // Only B-tree indexes get an invariant check; other index kinds are covered only by the
        // walk below.
        if (auto* tree = dynamic_cast<TQLMBTreeIndex*>(&indexes.GetIndex(def.ObjectID)))
            tree->CheckInvariants(session.SessionID);
    }
    int64_t walked = 0;
    while (cursor->GetRecord(grmNext) == grrOK) {
        TRow row{*Get(*cursor, "V"), GetText(*cursor, "S").value_or(""),
                 GetBlob(*cursor, "B").value_or("")};
        // Rows are keyed by column K and kept as digests, so two states are equal when V, S and B
        // agree for every key. A missing text or blob reads as empty.
        table.rows[*Get(*cursor, "K")] = Digest(row);
        ++walked;
    }
    // The count comes from the page map's totals, the walk from its pages.
    if (cursor->GetRecordCount() != walked)
        throw std::runtime_error("the record count of " + name + " disagrees with the rows");
    for (const std::string& index : table.indexes) {
        // Each index is walked from its start and must yield as many records as there are distinct
        // keys; the rows themselves are not compared again.
        cursor->SetIndexName(index);
        cursor->SetToBegin();
        size_t count = 0;
        while (cursor->GetRecord(grmNext) == grrOK)
            ++count;
        if (count != table.rows.size())
            throw std::runtime_error("index " + index + " of " + name + " disagrees with the rows");
    }
    return table;
}

TState TQLMPowerLossDrill::ReadState(TQLMDiskTableTestEnvironment& env,
                                     TQLMDiskTestSession& session,
                                     const std::set<std::string>& tables) {
    TState state;
    // Tables the file lacks are left out, so the state holds only the tables that the file has.
    for (const std::string& name : tables)
        if (session.TableExists(name))
            state[name] = ReadTable(env, session, name);
    return state;
}

TState TQLMPowerLossDrill::ReadBack(const std::string& fileName, const TQLMCryptoInfo& crypto,
                                    const std::set<std::string>& tables) {
    TQLMDiskTableTestEnvironment env(fileName, nullptr, crypto);
    TQLMDiskTestSession& session = env.Connect();
    const TState state = ReadState(env, session, tables);
    // Key -1 is written to every table; the second pass expects exactly the rows read before plus
    // key -1.
    const TRow added = Row(7, 3000);
    for (const auto& [name, table] : state) {
        auto cursor = env.Open(session, name);
        cursor->InitRecordBuffer(cursor->RecordBuffer, true);
        Put(*cursor, "K", -1);
        Put(*cursor, "V", added.v);
        PutText(*cursor, "S", added.s);
        PutBlob(*cursor, "B", added.b);
        cursor->PostRecord(true);
    }
    for (const auto& [name, table] : state) {
        // A copy, because the returned state must describe the file as it was before the rows were
        // added.
        TTableState expected = table;
        expected.rows[-1] = Digest(added);
        if (!(ReadTable(env, session, name) == expected))
            throw std::runtime_error("rows of " + name + " changed when a row was added");
    }
    return state;
}

namespace {

// Builds failure text such as " t:3 rows/1 indexes", or " no tables" for an empty state.
std::string Describe(const TState& state) {
    std::string text;
    for (const auto& [name, table] : state)
        text += " " + name + ":" + std::to_string(table.rows.size()) + " rows/" +
                std::to_string(table.indexes.size()) + " indexes";
    return text.empty() ? " no tables" : text;
}

} // namespace

TQLMPowerLossDrill::TQLMPowerLossDrill(TWorkload workload, TQLMCryptoInfo crypto)
    : workload_(std::move(workload)), crypto_(std::move(crypto)) {}

// Takes the union of the table names in every committed state and in the running state, so
// ReadBack reads every table the run may have left.
std::set<std::string> TQLMPowerLossDrill::Tables(const TProgress& progress) {
    std::set<std::string> tables;
    for (const TState& state : progress.committed)
        for (const auto& [name, table] : state)
            tables.insert(name);
    if (progress.running)
        for (const auto& [name, table] : *progress.running)
            tables.insert(name);
    return tables;
}

std::string TQLMPowerLossDrill::Unexpected(const TProgress& progress, const TState& found) {
    // No state is demanded if the file was never created, and matching the work in progress is
    // accepted.
    if (!progress.created || (progress.running && found == *progress.running))
        return "";
    // Only commits from durableFrom on may survive a cut; with durableFrom 2 and commits 0..4,
    // states 2, 3 and 4 pass.
    for (size_t i = progress.durableFrom; i < progress.committed.size(); ++i)
        if (found == progress.committed[i])
            return "";
    std::string older;
    // A match with an older commit is still a failure; the message names the last such commit to
    // show the file went back past a synced commit.
    for (size_t i = 0; i < progress.durableFrom; ++i)
        if (found == progress.committed[i])
            older = " (the state of commit " + std::to_string(i) + ", before the last one with " +
                    "syncs, " + std::to_string(progress.durableFrom) + ")";
    return "the file holds no state the run may leave:" + Describe(found) + older;
}

void TQLMPowerLossDrill::Check(const std::string& fileName, const TQLMCryptoInfo& crypto,
                               const TProgress& progress, const std::string& what) {
    TState found;
    try {
        // Opening, checking or adding the row may throw. A throw counts as a failure only if the
        // file had been created.
        found = ReadBack(fileName, crypto, Tables(progress));
    } catch (const std::exception& e) {
        // A file cut while it was made need not open.
        if (progress.created)
            ADD_FAILURE() << what << ": " << e.what();
        return;
    }
    const std::string unexpected = Unexpected(progress, found);
    if (!unexpected.empty())
        ADD_FAILURE() << what << ": " << unexpected;
}

TProgress TQLMPowerLossDrill::RunWork(TQLMFaultyFileSystem& fileSystem, const std::string& fileName,
                                      const TWorkload& workload, const TQLMCryptoInfo& crypto) {
    TProgress progress;
    try {
        TQLMDiskTableTestEnvironment env(fileName, &fileSystem, crypto);
        // The empty state counts as the first commit only once the environment exists, so a file
        // cut after this may read back with no tables.
        progress.committed.emplace_back();
        progress.created = true;
        TQLMPowerLossWork work(env, progress);
        // The workload records its commits into progress through work. Whatever it reached before
        // power was cut is what Check compares against.
        workload(work);
    } catch (const Exception&) {
        // The power is gone.
    }
    return progress;
}

int64_t TQLMPowerLossDrill::CountWrites() {
    TQLMFaultyFileSystem counting;
    const std::string fileName = folder_.File("count.adb");
    // The undisturbed run is checked too, so a workload that fails without any cut makes Over stop
    // before drilling.
    Check(fileName, crypto_, RunWork(counting, fileName, workload_, crypto_), "undisturbed run");
    return counting.Writes();
}

void TQLMPowerLossDrill::Drill(int64_t writes, const std::string& name) {
    const TPowerLossPlan plan(writes);
    int64_t runs = 0;
    plan.ForEach([&](int64_t cut, uint32_t pattern) {
        TQLMFaultyFileSystem faulty;
        faulty.PowerCutAfter(cut, pattern);
        // A counter gives each run its own file; that file and its -journal file are removed once
        // checked.
        const std::string fileName = folder_.File("cut" + std::to_string(runs++) + ".adb");
        const TProgress progress = RunWork(faulty, fileName, workload_, crypto_);
        faulty.LosePower();
        Check(fileName, crypto_, progress,
              "power cut after write " + std::to_string(cut) + " of " + std::to_string(writes) +
                  ", pattern " + std::to_string(pattern));
        std::filesystem::remove(fileName);
        std::filesystem::remove(fileName + "-journal");
        // The callback returns false once the test has a failure.
        return !::testing::Test::HasFailure();
    });
    if (TPowerLossPlan::Full())
        std::cout << "full drill " << name << ": " << writes << " cut points, "
                  << TPowerLossPlan::kPatterns << " patterns each, " << runs << " runs"
                  << std::endl;
}

void TQLMPowerLossDrill::Over(const TWorkload& workload, const std::string& name,
                              const TQLMCryptoInfo& crypto) {
    TQLMPowerLossDrill drill(workload, crypto);
    const int64_t writes = drill.CountWrites();
    // A failing undisturbed run, or one making 30 or fewer writes, ends Over before the drill.
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_GT(writes, 30) << "the workload no longer exercises much";
    drill.Drill(writes, name);
}

void TQLMPowerLossDrill::CutBetween(const TWorkload& before, const TWorkload& after,
                                    const std::vector<uint32_t>& patterns) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem counting;
    int64_t cut = -1;
    // In the counting run cut is still -1, so it records the writes made by before. In the faulty
    // runs cut is already set and stays as it is.
    const TWorkload both = [&](TQLMPowerLossWork& work) {
        before(work);
        if (cut < 0) // the counting run
            cut = counting.Writes();
        after(work);
    };
    RunWork(counting, folder.File("count.adb"), both);
    for (uint32_t pattern : patterns) {
        TQLMFaultyFileSystem faulty;
        faulty.PowerCutAfter(cut, pattern);
        const std::string fileName = folder.File("cut" + std::to_string(pattern) + ".adb");
        const TProgress progress = RunWork(faulty, fileName, both);
        // Each faulty run is expected to have reached the cut point taken from the counting run.
        ASSERT_TRUE(faulty.Tripped());
        faulty.LosePower();
        Check(fileName, TQLMCryptoInfo(), progress, "pattern " + std::to_string(pattern));
    }
}
