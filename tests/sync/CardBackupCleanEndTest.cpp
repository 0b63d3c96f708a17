// What a run leaves for the next one to know about the backup: a start reads
// every backup table only after a run that did not end its writes well, and
// a whole-table swap that a failed write cut off is settled by the run that
// made it.
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/sync/CardBackupTables.h"
#include "tests/sync/TFileFaults.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace cardtest;

namespace {

const char* const kCust = "d:\\kestrix\\cust";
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

    TSandboxMachine machine_{"CDEF"};
};

// How a run before the start ended.
enum class TEnd { WritesWell, ACopyFailed, CutOff };

} // namespace

// The check of every table costs a read of the whole backup: it is left out
// after a run whose writes all ended well and after which the backup file is
// as that run left it. A damage made behind the file's back (its time of last
// change put back) shows which starts read every table.
TEST_F(CardBackupCleanEndTest, EveryTableIsReadOnlyAfterARunThatDidNotEndItsWritesWell) {
    struct TCase {
        const char* what;
        TEnd end;
        bool behindItsBack; // the damage keeps the file's time of last change
        bool found;
    };
    const TCase cases[] = {
        {"writes that ended well", TEnd::WritesWell, true, false},
        {"writes that ended well, the file changed since", TEnd::WritesWell, false, true},
        {"a copy that failed", TEnd::ACopyFailed, true, true},
        {"a run cut off before its end", TEnd::CutOff, true, true},
    };
    AppendRows(*CardTable(kCust, "Custs"), Customers(300, "Customer"));
    for (const TCase& c : cases) {
        std::filesystem::remove(machine_.Native("D/KestCardBackup.adb"));
        std::filesystem::remove(machine_.Native("D/i_KestCardBackup.adb"));
        {
            TDataModuleCardSync sync(nullptr);
            sync.OpenOrCreateBackup(kBackupFile);
            ASSERT_TRUE(sync.CopyTable(kCust, "Custs", "Custs", coChangedRecords)) << c.what;
            if (c.end == TEnd::ACopyFailed) {
                // The card table is there but cannot be read.
                TFileFaults faults;
                for (const auto& entry :
                     std::filesystem::directory_iterator(machine_.Native("D/kestrix/cust")))
                    faults.Arm(entry.path().string(), TFileFaults::TKind::Unreadable);
                EXPECT_FALSE(sync.CopyTable(kCust, "Custs", "Other", coChangedRecords)) << c.what;
            }
        }
        if (c.end == TEnd::CutOff) {
            // The next run took the mark away and ended before it could set it.
            TDataModuleCardSync sync(nullptr);
            sync.OpenOrCreateBackup(kBackupFile);
        }
        const std::string native = machine_.Native("D/KestCardBackup.adb");
        struct stat before {};
        ASSERT_EQ(stat(native.c_str(), &before), 0);
        DamageRowPage(machine_, "Customer 150", true);
        if (c.behindItsBack) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
        }

        TDataModuleCardSync sync(nullptr);
        sync.OpenOrCreateBackup(kBackupFile);
        sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
        EXPECT_EQ(sync.RecoveryNote.find("backup table Custs could not be read") !=
                      std::string::npos,
                  c.found)
            << c.what << ": " << sync.RecoveryNote;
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
