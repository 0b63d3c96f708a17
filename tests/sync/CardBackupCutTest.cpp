// A card backup cut off by a kill at any write or moment loses nothing: the
// backup opens, every backup table keeps the rows it held, and the next run
// leaves every backup table equal to the card, BLOBs included.
#include "tests/sync/CardBackupCut.h"

#include "sync/PilotBackupCopies.h"
#include "sync/TBackupGeneration.h"
#include "tests/sync/CardBackupTables.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace cardtest;

namespace {

const char* const kBackupFile = "d:\\KestCardBackup.adb";

std::string Logo(int id, int version) {
    // Binary bytes with a zero and a blank at the end, as a picture may have.
    return "logo-" + std::to_string(id) + "-" + std::to_string(version) +
           std::string("\x00\xff ", 3);
}

void MakeCard() {
    MakeCardTable("d:\\kestrix\\cust", "Custs",
                  {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}}, "ID");
    std::vector<Row> custs;
    for (int id = 1; id <= 20; ++id)
        custs.push_back({id, "Customer " + std::to_string(id), Logo(id, 1)});
    AppendRows(*CardTable("d:\\kestrix\\cust", "Custs"), custs);
    MakeCardTable("d:\\kestrix\\Raw0", "RawData", {{"RawID", ftInteger}, {"Lati", ftFloat}},
                  "RawID");
    std::vector<Row> raw;
    for (int id = 1; id <= 200; ++id)
        raw.push_back({id, 50.0 + id / 1000.0});
    AppendRows(*CardTable("d:\\kestrix\\Raw0", "RawData"), raw);
    MakeCardTable("d:\\kestrix\\Nav", "FldNavPt",
                  {{"ID", ftInteger}, {"Name", ftString, 30}, {"Note", ftMemo}}, "ID");
    std::vector<Row> nav;
    for (int id = 1; id <= 10; ++id)
        nav.push_back({id, "Gate " + std::to_string(id), "note " + std::to_string(id)});
    AppendRows(*CardTable("d:\\kestrix\\Nav", "FldNavPt"), nav);
}

void SetField(TDataSet& table, int id, const char* field, const std::string& value) {
    ASSERT_TRUE(table.Locate("ID", {id}));
    table.Edit();
    table.FieldByName(field).SetAsString(value);
    table.Post();
}

// What the card gains between two runs: renamed rows, BLOBs changed alone,
// new rows with BLOBs, and a raw store that grew (imported whole).
void ChangeCard() {
    auto custs = CardTable("d:\\kestrix\\cust", "Custs");
    custs->Open();
    for (int id = 1; id <= 5; ++id)
        SetField(*custs, id, "Name", "Renamed " + std::to_string(id));
    for (int id = 6; id <= 10; ++id)
        SetField(*custs, id, "Logo", Logo(id, 2));
    for (int id = 21; id <= 25; ++id)
        custs->AppendRecord({id, "Customer " + std::to_string(id), Logo(id, 1)});
    custs->Close();
    std::vector<Row> raw;
    for (int id = 201; id <= 250; ++id)
        raw.push_back({id, 51.0 + id / 1000.0});
    AppendRows(*CardTable("d:\\kestrix\\Raw0", "RawData"), raw);
    auto nav = CardTable("d:\\kestrix\\Nav", "FldNavPt");
    nav->Open();
    for (int id = 1; id <= 3; ++id)
        SetField(*nav, id, "Note", "moved " + std::to_string(id));
    nav->AppendRecord({11, "Gate 11", "note 11"});
    nav->Close();
}

// The marks of the card's backup that the integrity file keeps.
std::string KeptMarks() {
    const char* const integrity = "d:\\i_KestCardBackup.adb";
    const Strings tables = TablesOf(integrity);
    std::string marks;
    if (std::find(tables.begin(), tables.end(), TBackupGeneration::TableName) != tables.end())
        ReadTableOf(integrity, TBackupGeneration::TableName,
                    [&marks](TDataSet& table) { marks = table.FieldByName("Marks").AsString(); });
    return marks;
}

// A machine whose card is made, with no backup yet.
void MakeFreshMachine(TSandboxMachine& machine) {
    machine.MakeFolder("C/TEMP"); // the engine's temporary files
    for (const char* folder : {"cust", "Raw0", "Nav"})
        machine.MakeFolder(std::string("D/kestrix/") + folder);
    MakeCard();
}

// A machine whose backup holds the card as the first run left it, and whose
// card has changed since; the row count of each backup table.
std::map<std::string, size_t> PrepareMachine(TSandboxMachine& machine, const std::string& job) {
    MakeFreshMachine(machine);
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup(kBackupFile);
    std::string error;
    EXPECT_TRUE(RunCopies(sync, job, error)) << error;
    std::map<std::string, size_t> counts;
    for (const TCardCopy& copy : CopiesOf(job))
        counts[copy.backupName] = BackupRows(copy.backupName).size();
    ChangeCard();
    return counts;
}

class CardBackupCutTest : public ::testing::Test {
protected:
    CardBackupCutTest() { StartEngine(); }

    // After a cut: the start of the next run opens and recovers the backup;
    // no backup table lost a row; the next run leaves every backup table
    // equal to its card table.
    void CheckAfterCut(const std::string& job, const std::map<std::string, size_t>& counts,
                       const std::string& what) {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        sync.QLMDatabaseBackup->Open();
        ASSERT_TRUE(sync.QLMDatabaseBackup->Connected()) << what;
        const std::string mark = TBackupGeneration::CarriedBy(*sync.QLMDatabaseBackup).mark;
        sync.QLMDatabaseBackup->Close();
        // The mark the backup carries, as its next copies would, is one the
        // records kept before it.
        if (!mark.empty()) {
            EXPECT_NE(KeptMarks().find(mark), std::string::npos) << what;
        }
        sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
        for (const auto& [table, count] : counts)
            EXPECT_GE(BackupRows(table).size(), count) << what << ": " << table;
        std::string error;
        ASSERT_TRUE(RunCopies(sync, job, error)) << what << ": " << error;
        for (const TCardCopy& copy : CopiesOf(job)) {
            auto card = CardTable(copy.folder, copy.paradoxName);
            EXPECT_EQ(BackupRows(copy.backupName), Rows(*card)) << what << ": " << copy.backupName;
        }
        EXPECT_EQ(BackupTableNames(sync).size(), CopiesOf(job).size()) << what;
    }

    // Kills the start-up recovery of the "custs" job's backup on a machine
    // like `prepared` (its drives `drives`) as it enters each change to files
    // of a sample, on a copy of the machine each time; `check` looks at the
    // machine after each kill, `what` saying where. `work` is another work
    // of RunChangeCutChild to kill.
    static void KillRecoveryAnywhere(const TSandboxMachine& prepared, const char* drives,
                                     const std::function<void(const std::string& what)>& check,
                                     const char* work = "recovery") {
        const auto copyOf = [&](TSandboxMachine& machine) {
            for (const char* drive = drives; *drive != '\0'; ++drive)
                if (*drive != 'C')
                    std::filesystem::copy(prepared.Native(std::string(1, *drive)),
                                          machine.Native(std::string(1, *drive)),
                                          std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing);
            machine.MakeFolder("C/TEMP");
        };
        TFileChangeCut::TOutcome whole;
        {
            TSandboxMachine machine(drives);
            copyOf(machine);
            whole = RunChangeCutChild(machine, "custs", work, -1, 0);
        }
        for (const int64_t at : TFileChangeCut::Sample(whole, 8)) {
            const std::string what =
                "killed at change " + std::to_string(at) + " of " + std::to_string(whole.changes);
            TSandboxMachine machine(drives);
            copyOf(machine);
            ASSERT_TRUE(RunChangeCutChild(machine, "custs", work, -1, at).killed) << what;
            check(what);
        }
    }
};

} // namespace

// Run by the tests below in a process of their own.
TEST(CardBackupCutChild, CopiesUntilItIsCut) {
    if (!IsCutChild())
        GTEST_SKIP() << "started by the card backup cut tests";
    RunChildFromEnvironment();
}

TEST_F(CardBackupCutTest, AWholeImportCutOffKeepsTheOldRows) {
    for (const int at : {1, 120, 250}) {
        const std::string what = "cut at row " + std::to_string(at);
        TSandboxMachine machine("CD");
        const auto counts = PrepareMachine(machine, "raw");
        ASSERT_TRUE(RunCutChild(machine, "raw", {"write", at})) << what;
        CheckAfterCut("raw", counts, what);
    }
}

// The kill sweeps below try a sample of the changes (TFileChangeCut::Sample);
// scripts/kill-sweeps tries every one.

// A first run on a card that fills (no room at all, or room for the backup
// files and part of the copies), killed as it enters any one of its changes
// to files: the start after it finds a backup it can open or none, and the
// run with room makes the whole backup.
TEST_F(CardBackupCutTest, AFirstRunOnAFullCardKilledAnywhereIsMadeWholeByTheNextRun) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    for (const int64_t room : {int64_t{0}, int64_t{96 * 1024}}) {
        TFileChangeCut::TOutcome whole;
        {
            TSandboxMachine machine("CD");
            MakeFreshMachine(machine);
            whole = RunChangeCutChild(machine, "all", "first run", room, 0);
        }
        const int64_t changes = whole.changes;
        for (const int64_t at : TFileChangeCut::Sample(whole, 8)) {
            const std::string what = "room for " + std::to_string(room) +
                                     " bytes, killed at change " + std::to_string(at) + " of " +
                                     std::to_string(changes);
            TSandboxMachine machine("CD");
            MakeFreshMachine(machine);
            ASSERT_TRUE(RunChangeCutChild(machine, "all", "first run", room, at).killed) << what;
            CheckAfterCut("all", {}, what);
        }
    }
}

// The start-up recovery after a copy that a kill cut off (a journal row left
// behind) repairs the backup; killed as it enters any one of its changes to
// files, it loses no row, and the next start and run make the backup whole.
TEST_F(CardBackupCutTest, AStartUpRecoveryKilledAnywhereLosesNoRow) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    TSandboxMachine cutOff("CD");
    const auto counts = PrepareMachine(cutOff, "custs");
    ASSERT_TRUE(RunCutChild(cutOff, "custs", {"journal", 1}));
    KillRecoveryAnywhere(cutOff, "CD",
                         [&](const std::string& what) { CheckAfterCut("custs", counts, what); });
}

// The start-up recovery of a backup that lost a page of a BLOB value, whose
// row the card no longer has but the pilot's copy on drive E: does: killed
// as it enters any one of its changes to files, the next start still takes
// the row back.
TEST_F(CardBackupCutTest, ARecoveryTakingRowsBackKilledAnywhereLosesNoRow) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    // Three pages each.
    const auto logo = [](int id) { return std::string(12 * 1000, 'l') + std::to_string(id); };
    TSandboxMachine damaged("CDE");
    MakeFreshMachine(damaged);
    auto custs = CardTable("d:\\kestrix\\cust", "Custs");
    custs->EmptyTable();
    std::vector<Row> old;
    for (int id = 1; id <= 4; ++id)
        old.push_back({id, "Customer " + std::to_string(id), logo(id)});
    AppendRows(*custs, old);
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        std::string error;
        ASSERT_TRUE(RunCopies(sync, "custs", error)) << error;
        // As a run passes it on: with the identities the copy is known by.
        ASSERT_EQ(sync.WhyBackupIsNotWhole(), "");
    }
    damaged.MakeFolder("E/Default");
    std::filesystem::copy_file(damaged.Native("D/KestCardBackup.adb"),
                               damaged.Native("E/Default/KestCardBackup.adb"));
    // The card's customers replaced; a page of a logo lost from the backup.
    custs->EmptyTable();
    AppendRows(*custs, {{5, "Customer 5", logo(5)}});
    LoseBlobPage(damaged, "Customer 2");
    std::vector<std::string> expected;
    for (int id = 1; id <= 5; ++id)
        expected.push_back(std::to_string(id) + "|Customer " + std::to_string(id) + "|" + logo(id));
    KillRecoveryAnywhere(damaged, "CDE", [&](const std::string& what) {
        TDataModuleCardSync sync(nullptr);
        sync.OnFindCopies = [] { return Strings{"e:\\Default\\KestCardBackup.adb"}; };
        sync.OpenOrCreateBackup(kBackupFile);
        sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
        std::string error;
        ASSERT_TRUE(RunCopies(sync, "custs", error)) << what << ": " << error;
        EXPECT_EQ(BackupRows("Custs"), expected) << what;
    });
}

// The backup passed on to the stick over a copy there that does not tell
// whose it is and holds rows the backup lacks (made by an earlier version,
// of a backup this card does not know), which is first kept aside on E::
// killed as it enters any one of its changes to files, no row of that copy
// is lost, either still on the stick or in a copy kept aside that reads.
TEST_F(CardBackupCutTest, ACopyThatDoesNotTellWhoseItIsPassedOverKilledAnywhereLosesNoRow) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    TSandboxMachine prepared("CDEF");
    MakeFreshMachine(prepared);
    {
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        std::string error;
        ASSERT_TRUE(RunCopies(sync, "custs", error)) << error;
        ASSERT_EQ(sync.WhyBackupIsNotWhole(), "");
    }
    const char* const stick = "f:\\KestExchange\\Pilots\\Default\\KestCardBackup.adb";
    prepared.MakeFolder("F/KestExchange/Pilots/Default");
    std::filesystem::copy_file(prepared.Native("D/KestCardBackup.adb"),
                               prepared.Native("F/KestExchange/Pilots/Default/KestCardBackup.adb"));
    LeaveEarlierLayout(stick, "BackupIdentity", {"Identity"}, {{"Identity", std::string(32, 'C')}});
    DeleteRowsOf(kBackupFile, "Custs",
                 [](TDataSet& row) { return row.FieldByName("ID").AsInteger() > 15; });
    const Strings held = RowsOf(stick, "Custs");
    KillRecoveryAnywhere(
        prepared, "CDEF",
        [&](const std::string& what) {
            std::set<std::string> kept;
            for (const std::string& copy :
                 BackupCopiesNewestFirst(kBackupFile, "Default", "f:\\")) {
                try {
                    for (const std::string& row : RowsOf(copy, "Custs"))
                        kept.insert(row);
                } catch (const std::exception&) {
                    // A copy cut off half made reads nothing.
                }
            }
            for (const std::string& row : held)
                EXPECT_EQ(kept.count(row), 1u) << what << ": " << row;
        },
        "pass over");
}

// Cuts at seeded random row writes and kills after seeded random delays,
// four per seed.
class CardBackupRandomCutTest : public CardBackupCutTest,
                                public ::testing::WithParamInterface<int> {
protected:
    // Rows written by the run that the cuts cut off, and how long it runs.
    static int Writes() { return Measured().first; }
    static std::chrono::microseconds Duration() { return Measured().second; }

private:
    static std::pair<int, std::chrono::microseconds> Measured() {
        static const auto measured = [] {
            int writes = 0;
            {
                TSandboxMachine machine("CD");
                PrepareMachine(machine, "all");
                TDataModuleCardSync sync(nullptr);
                sync.OpenOrCreateBackup(kBackupFile);
                TWriteLog log(sync);
                std::string error;
                RunCopies(sync, "all", error);
                writes = static_cast<int>(log.lines.size());
            }
            // The child's run, start-up included; the same changes again.
            TSandboxMachine timed("CD");
            PrepareMachine(timed, "all");
            const auto start = std::chrono::steady_clock::now();
            RunKilledChild(timed, "all", std::chrono::minutes(1));
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            return std::make_pair(writes, took);
        }();
        return measured;
    }
};

TEST_P(CardBackupRandomCutTest, NothingIsLostAndTheNextRunCatchesUp) {
    const int writes = Writes(); // measured before this test's machines exist
    const auto duration = Duration();
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (int i = 0; i < 4; ++i) {
        TSandboxMachine machine("CD");
        const auto counts = PrepareMachine(machine, "all");
        std::string what;
        if (i % 2 == 0) {
            const int at = 1 + static_cast<int>(random() % static_cast<unsigned>(writes));
            what = "seed " + std::to_string(GetParam()) + ", cut at write " + std::to_string(at);
            ASSERT_TRUE(RunCutChild(machine, "all", {"write", at})) << what;
        } else {
            const auto delay = std::chrono::microseconds(random() % duration.count());
            what = "seed " + std::to_string(GetParam()) + ", killed after " +
                   std::to_string(delay.count()) + " us";
            if (!RunKilledChild(machine, "all", delay))
                what += " (it had ended)";
        }
        CheckAfterCut("all", counts, what);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CardBackupRandomCutTest, ::testing::Range(1, 9));
