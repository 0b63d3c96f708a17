// The steps that exchange data with the stick, on the synchroniser's form.
#include "sync/TAction.h"
#include "sync/TActionList.h"
#include "sync/TDatabaseImage.h"
#include "sync/TFormMain.h"
#include "tests/sync/ExchangeFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a fresh main form, with no owner, for each test on top of the fixture's C: to F: sandbox.
class ExchangeStepsTest : public ExchangeFixture {
protected:
    ExchangeStepsTest() { form_ = std::make_unique<TFormMain>(nullptr); }

    std::unique_ptr<TFormMain> form_;
};

} // namespace

TEST_F(ExchangeStepsTest, AnUpdateIsNewJobDataInTheFirstExchangeFolder) {
    struct Case {
        const char* folder;
        const char* root;
        bool update;
    };
    const Case cases[] = {
        {nullptr, "#", false},
        {"F/KestExchange", "F:\\", false},
        {"F/KestExchange/Kestrix/Job", "F:\\", false},
        {"F/kestexchange/kestrix/cust", "F:\\", true},
    };
    for (const Case& c : cases) {
        TSandboxMachine machine("CDEF");
        if (c.folder != nullptr) {
            machine.MakeFolder(c.folder);
        }
        // The check is expected to succeed whether or not an update is there; what it found is
        // read from ExchangeRoot and UpdateAvailable.
        EXPECT_TRUE(form_->VerifyUpdateIsAvailable());
        EXPECT_EQ(form_->ExchangeRoot, c.root) << c.folder;
        EXPECT_EQ(form_->UpdateAvailable, c.update) << c.folder;
    }
}

TEST_F(ExchangeStepsTest, WithoutAnUpdateTheCardAndTheArchiveAreLeftAlone) {
    machine_.MakeFile("D/KestCardBackup.adb", "backup");
    machine_.MakeFile("D/Kestrix/Cust/CUSTS.DB", "card");
    machine_.MakeFile("F/KestExchange/kestrix/Job/TASKS.DB", "stick"); // no Cust: no update
    ASSERT_TRUE(form_->VerifyUpdateIsAvailable());
    // Both steps still report success without an update, but neither may touch E: or the card: no
    // Archive folder appears and CUSTS.DB keeps its content.
    EXPECT_TRUE(form_->ArchiveCurrentBackup());
    EXPECT_TRUE(form_->MakeNewImage());
    EXPECT_FALSE(Exists("E/Archive"));
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Cust/CUSTS.DB"), "card");
}

TEST_F(ExchangeStepsTest, AnUpdateArchivesTheBackupAndReplacesTheCardsJobFolders) {
    machine_.MakeFile("D/KestCardBackup.adb", "backup");
    // Old data on the card and new data on the stick in each of the six job folders, Cust among
    // them, so an update is found.
    for (const char* name : {"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"}) {
        machine_.MakeFile(std::string("D/Kestrix/") + name + "/OLD.DB", "old");
        machine_.MakeFile(std::string("F/KestExchange/Kestrix/") + name + "/NEW.DB", "new");
    }
    ASSERT_TRUE(form_->VerifyUpdateIsAvailable());
    ASSERT_TRUE(form_->UpdateAvailable);
    EXPECT_TRUE(form_->ArchiveCurrentBackup());
    EXPECT_TRUE(form_->MakeNewImage());
    // The backup is copied into E:\Archive, the card's folders hold only the stick's files, and
    // the stick's Kestrix folder is gone once its data has moved.
    EXPECT_EQ(machine_.ReadFile("E/Archive/KestCardBackup.adb"), "backup");
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Nav/NEW.DB"), "new");
    EXPECT_FALSE(Exists("D/Kestrix/Nav/OLD.DB"));
    EXPECT_FALSE(Exists("F/KestExchange/Kestrix"));
}

// In the full pass the stick's new job data replaces the card's job folders
// only after the pass backed the card up, every step of it, and archived it.
TEST_F(ExchangeStepsTest, TheFullPassReplacesTheJobFoldersOnlyAfterItsBackupAndArchive) {
    struct Case {
        TAction* unfinished; // the step that did not succeed, if any
        bool replaced;
    };
    // Only the first case finishes every step. Each other case leaves one step unfinished, e.g.
    // ActionCopyCustomers, and MakeNewImage must then return false and leave OLD.DB on the card
    // and NEW.DB on the stick in place.
    const Case cases[] = {
        {nullptr, true},
        {form_->ActionCopyCustomers, false},
        {form_->ActionBackUpCurrentDB, false},
        {form_->ActionCompressAndBackup, false},
        {form_->ActionArchiveCurrent, false},
    };
    TTreeActionHandler& runner = *form_->TreeActionHandler;
    runner.SetStopAction(form_->ActionStartProgram);
    for (const Case& c : cases) {
        TSandboxMachine machine("CDEF");
        // The folder names come from TDatabaseImage::kFolders rather than a list of the test's
        // own.
        for (const char* name : TDatabaseImage::kFolders) {
            machine.MakeFile(std::string("D/Kestrix/") + name + "/OLD.DB", "old");
            machine.MakeFile(std::string("F/KestExchange/kestrix/") + name + "/NEW.DB", "new");
        }
        // Marks as finished each backup-category step, the backup and the archive step, except the
        // case's unfinished one; every other action is cleared, so an earlier case leaves no
        // marks.
        for (TAction* action : form_->ActionListMain->All()) {
            const bool backupOrArchive = action->Category() == "ActionBackUpCurrentDB" ||
                                         action == form_->ActionBackUpCurrentDB ||
                                         action == form_->ActionArchiveCurrent;
            action->SetChecked(backupOrArchive && action != c.unfinished);
        }
        ASSERT_TRUE(form_->VerifyUpdateIsAvailable());
        const std::string step = c.unfinished != nullptr ? c.unfinished->Caption() : "none";
        EXPECT_EQ(form_->MakeNewImage(), c.replaced) << step;
        EXPECT_EQ(synctest::Exists(machine, "D/Kestrix/Nav/OLD.DB"), !c.replaced) << step;
        EXPECT_EQ(synctest::Exists(machine, "F/KestExchange/kestrix/Nav/NEW.DB"), !c.replaced)
            << step;
    }
}

// After a backup that did not complete the newest archive stays: the backup
// may lack rows it holds. Where there is no archive yet, the backup is the
// best there is, and the line says that it is incomplete.
TEST_F(ExchangeStepsTest, ABackupThatDidNotCompleteReplacesNoArchive) {
    std::vector<std::string> log;
    form_->OnStepLog = [&log](const std::string& line) { log.push_back(line); };
    form_->TreeActionHandler->SetStopAction(form_->ActionStartProgram);
    struct TCase {
        bool complete;
        const char* archived; // the newest archive before, or null
        const char* newest;   // after
        const char* line;
    };
    // Only an incomplete backup with an archive already there leaves that archive as it was. With
    // none, the backup is archived and the line says it is incomplete. A complete backup replaces
    // the older copy.
    const TCase cases[] = {
        {false, "archived", "archived",
         "backup not copied over its copy in e:\\Archive, which is kept as it was: the backup did "
         "not complete (\"Copy Xref Records\" failed or did not run)"},
        {false, nullptr, "backup",
         "backup archived in e:\\Archive, incomplete: the backup did not complete (\"Copy Xref "
         "Records\" failed or did not run)"},
        {true, "archived", "backup", "backup archived in e:\\Archive"},
    };
    for (const TCase& c : cases) {
        TSandboxMachine machine("CDEF");
        machine.MakeFile("D/KestCardBackup.adb", "backup");
        machine.MakeFile("F/KestExchange/kestrix/Cust/NEW.DB", "new");
        if (c.archived != nullptr) {
            machine.MakeFile("E/Archive/KestCardBackup.adb", c.archived);
        }
        for (TAction* action : form_->ActionListMain->All()) {
            const bool backup = action->Category() == "ActionBackUpCurrentDB" ||
                                action == form_->ActionBackUpCurrentDB;
            // ActionCopyXref stays unchecked only in the incomplete cases, and it is the step
            // their lines name.
            action->SetChecked(backup && (c.complete || action != form_->ActionCopyXref));
        }
        ASSERT_TRUE(form_->VerifyUpdateIsAvailable());
        log.clear();
        EXPECT_TRUE(form_->ArchiveCurrentBackup());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.line);
        EXPECT_EQ(machine.ReadFile("E/Archive/KestCardBackup.adb"), c.newest);
    }
    // Checked after the loop, so the last, complete case does not clear what the first case
    // reported.
    EXPECT_EQ(form_->KeptCopies(), "the copies of the backup in e:\\Archive are kept as they were: "
                                   "the backup did not complete (\"Copy Xref Records\" failed or "
                                   "did not run)");
}
