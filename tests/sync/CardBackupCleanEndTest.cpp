// What a start finds of the backup, whatever the run before left: every
// backup table is read, so that a page the medium lost behind the file
// system's back is found before the backup is passed on; the work tables of
// a swap are settled or dropped; a backup older than its file records has
// every table taken again. And a whole-table swap that a failed write cut
// off is settled by the run that made it.
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/sync/CardBackupTables.h"
#include "tests/sync/TFileFaults.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

using namespace cardtest;

namespace {

const char* const kCust = "d:\\kestrix\\cust";
const char* const kRaw = "d:\\kestrix\\Raw";
const char* const kBackupFile = "d:\\KestCardBackup.adb";

std::vector<Row> Customers(int count, const std::string& name) {
    std::vector<Row> rows;
    for (int id = 1; id <= count; ++id)
        rows.push_back({id, name + " " + std::to_string(id), "logo"});
    return rows;
}

class CardBackupCleanEndTest : public ::testing::Test {
protected:
    CardBackupCleanEndTest() {
        StartEngine();
        machine_.MakeFolder("D/kestrix/cust");
        machine_.MakeFolder("C/TEMP"); // the engine's temporary files
        MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                      "ID");
    }

    // A run's start: the module pointed at the backup, and the recovery;
    // the lines for the run's record go to `log`.
    static std::unique_ptr<TDataModuleCardSync> Start(Strings* log = nullptr) {
        auto sync = std::make_unique<TDataModuleCardSync>(nullptr);
        if (log != nullptr)
            sync->OnLog = [log](const std::string& line) { log->push_back(line); };
        sync->OpenOrCreateBackup(kBackupFile);
        sync->RecoverInterruptedCopy(sync->QLMDatabaseBackup);
        return sync;
    }

    TSandboxMachine machine_{"CDEF"};
};

} // namespace

// Two runs end well; then the medium loses a page of the customers' backup
// table, the file's size and times as they were. The third start finds it
// and the backup is not passed on until the table is taken again.
TEST_F(CardBackupCleanEndTest, APageLostAfterCleanRunsIsFoundAtTheNextStart) {
    AppendRows(*CardTable(kCust, "Custs"), Customers(300, "Customer"));
    for (int run = 1; run <= 2; ++run) {
        const auto sync = Start();
        ASSERT_TRUE(sync->CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << run;
        ASSERT_EQ(sync->WhyBackupIsNotWhole(), "") << run;
    }
    ASSERT_EQ(LoseRowPages(machine_, "Customer 150", 1), 1);

    const auto sync = Start();
    EXPECT_EQ(sync->RecoveryNote.rfind("backup table Custs could not be read", 0), 0u)
        << sync->RecoveryNote;
    EXPECT_EQ(sync->RecoveryFailure, "");
    EXPECT_NE(sync->WhyBackupIsNotWhole().find("its table Custs could not be read and was repaired "
                                               "without the rows that could not be read"),
              std::string::npos);
    ASSERT_TRUE(sync->CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << sync->LastCopyError;
    EXPECT_EQ(sync->WhyBackupIsNotWhole(), "");
    EXPECT_EQ(BackupRows("Custs").size(), 300u);
}

// A swap cut off, or one whose last drop failed, leaves a work table beside
// the table: every start settles it or drops it, whatever it holds, and no
// copy carries it.
TEST_F(CardBackupCleanEndTest, AWorkTableOfASwapIsGoneAfterTheNextStart) {
    struct TCase {
        const char* work;
        bool readable;
    };
    const TCase cases[] = {
        {"Importing_Custs", true},
        {"Replaced_Custs", true},
        {"Importing_Custs", false},
        {"Replaced_Custs", false},
    };
    AppendRows(*CardTable(kCust, "Custs"), Customers(3, "Customer"));
    for (const TCase& c : cases) {
        const std::string what = std::string(c.work) + (c.readable ? "" : ", unreadable");
        std::filesystem::remove(machine_.Native("D/KestCardBackup.adb"));
        std::filesystem::remove(machine_.Native("D/i_KestCardBackup.adb"));
        {
            const auto sync = Start();
            ASSERT_TRUE(sync->CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << what;
            MakeBackupTable(c.work, {{"ID", ftInteger}, {"Name", ftString, 60}}, {{1, "Work row"}});
        }
        if (!c.readable)
            DamageWholeTable(machine_, "Work row");
        {
            TDataModuleCardSync unchecked(nullptr);
            unchecked.OpenOrCreateBackup(kBackupFile);
            EXPECT_NE(unchecked.WhyBackupIsNotWhole().find(std::string("it holds the table ") +
                                                           c.work +
                                                           " of a table swap that did not end"),
                      std::string::npos)
                << what;
        }

        for (int start = 1; start <= 2; ++start) {
            const auto sync = Start();
            EXPECT_EQ(sync->RecoveryFailure, "") << what << ", start " << start;
            // Only a work table that cannot be settled is worth a line.
            EXPECT_EQ(sync->RecoveryNote.empty(), c.readable || start == 2)
                << what << ": " << sync->RecoveryNote;
            EXPECT_TRUE(sync->CopyTable(kCust, "Custs", "Custs", coChangedRecords))
                << what << ": " << sync->LastCopyError;
            EXPECT_EQ(BackupTableNames(*sync), Strings{"Custs"}) << what;
            EXPECT_EQ(sync->WhyBackupIsNotWhole(), "") << what;
        }
    }
}

// A backup put back over a newer one (a copy of the pilot's, with its file
// date): the file records say the card's raw store is in it as it is now,
// but the backup holds it as it was. The next start takes it again; the
// newest copy put back is taken for what it is.
TEST_F(CardBackupCleanEndTest, ABackupOlderThanItsFileRecordsHasItsTablesTakenAgain) {
    const std::string backup = machine_.Native("D/KestCardBackup.adb");
    machine_.MakeFolder("D/kestrix/Raw");
    MakeCardTable(kRaw, "RawData", {{"RawID", ftInteger}, {"Lati", ftFloat}}, "RawID");
    auto fixes = [](int first, int last) {
        std::vector<Row> rows;
        for (int id = first; id <= last; ++id)
            rows.push_back({id, 50.0 + id});
        return rows;
    };
    // A run that backs the store up: what it logged and the fixes backed up.
    auto copyStore = [](const char* what) {
        Strings log;
        const auto sync = Start(&log);
        EXPECT_TRUE(sync->CopyTable(kRaw, "RawData", "RawData0", coSkipUnchangedFile)) << what;
        return std::make_pair(::testing::PrintToString(log), BackupRows("RawData0").size());
    };
    AppendRows(*CardTable(kRaw, "RawData"), fixes(1, 6));
    copyStore("first backup");
    std::filesystem::copy_file(backup, machine_.Native("older.adb"));
    AppendRows(*CardTable(kRaw, "RawData"), fixes(7, 8));
    ASSERT_EQ(copyStore("second backup").second, 8u);
    std::filesystem::copy_file(backup, machine_.Native("newest.adb"));

    struct TCase {
        const char* putBack;
        bool older;
    };
    for (const TCase& c : {TCase{"newest.adb", false}, TCase{"older.adb", true}}) {
        std::filesystem::copy_file(machine_.Native(c.putBack), backup,
                                   std::filesystem::copy_options::overwrite_existing);
        const auto [log, fixesBackedUp] = copyStore(c.putBack);
        EXPECT_EQ(log.find("is older than the one its file records describe") != std::string::npos,
                  c.older)
            << c.putBack << ": " << log;
        EXPECT_EQ(fixesBackedUp, 8u) << c.putBack;
    }
}

// A write that fails once while the imported table takes the old one's
// place (a working table "Importing_" and the old one as "Replaced_") must
// not leave the table missing under its name until the next start.
TEST_F(CardBackupCleanEndTest, AWriteThatFailsDuringTheSwapIsSettledByTheRunThatMadeIt) {
    const std::vector<Row> oldRows = Customers(3, "Old");
    const std::vector<Row> newRows = Customers(4, "New");
    const Strings oldTexts = {"1|Old 1|logo", "2|Old 2|logo", "3|Old 3|logo"};
    const Strings newTexts = {"1|New 1|logo", "2|New 2|logo", "3|New 3|logo", "4|New 4|logo"};
    auto copyOnce = [&](int64_t failAt, bool& tripped) {
        TSandboxMachine machine("CDEF");
        machine.MakeFolder("D/kestrix/cust");
        machine.MakeFolder("C/TEMP");
        MakeCardTable(kCust, "Custs", {{"ID", ftInteger}, {"Name", ftString, 60}, {"Logo", ftBlob}},
                      "ID");
        AppendRows(*CardTable(kCust, "Custs"), oldRows);
        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        EXPECT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", coReimportOnCountChange));
        auto card = CardTable(kCust, "Custs");
        card->Open();
        while (!card->IsEmpty())
            card->Delete();
        card->Close();
        AppendRows(*card, newRows);

        TQLMFaultyFileSystem files;
        files.SkipFlushes();
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(kBackupFile, TQLMCryptoInfo(), &files));
        if (failAt > 0)
            files.FailNth(TQLMFaultyFileSystem::TCall::Write, failAt, EIO, false);
        const bool copied = sync.CopyTable(kCust, "Custs", "Custs", coReimportOnCountChange);
        tripped = files.Tripped();
        const int64_t writes = files.Calls(TQLMFaultyFileSystem::TCall::Write);
        const std::string what = "write " + std::to_string(failAt) + " failed";
        EXPECT_EQ(BackupTableNames(sync), Strings{"Custs"}) << what << ": " << sync.LastCopyError;
        const Strings rows = BackupRows("Custs");
        EXPECT_TRUE(rows == newTexts || (!copied && rows == oldTexts)) << what;
        return writes;
    };
    bool tripped = false;
    const int64_t writes = copyOnce(0, tripped);
    ASSERT_GT(writes, 0);
    // The swap's renames and drop come last; the import's writes before them
    // fail the copy and keep the old table.
    for (int64_t failAt = std::max<int64_t>(1, writes - 30); failAt <= writes; ++failAt) {
        copyOnce(failAt, tripped);
        EXPECT_TRUE(tripped) << failAt;
    }
}
