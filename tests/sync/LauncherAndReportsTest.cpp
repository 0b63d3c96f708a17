// The first steps of the full pass: a launcher update from the stick and the
// reports copied to it.
#include "platform/os/FileSystem.h"
#include "platform/os/TRegistry.h"
#include "sync/TFormMain.h"
#include "tests/sync/ExchangeFixture.h"
#include "tests/sync/TFileFaults.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class LauncherAndReportsTest : public ExchangeFixture {
protected:
    // Every step line the form logs is collected, so tests can check that a line was logged and
    // which line came last.
    LauncherAndReportsTest() {
        form_ = std::make_unique<TFormMain>(nullptr);
        form_->OnStepLog = [this](const std::string& line) { log_.push_back(line); };
    }
    bool Logged(const std::string& line) const {
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }
    // Returns an empty string when the sandbox wrote no system-actions log, so a test can search
    // it without checking first.
    std::string SystemActions() const {
        return Exists("C/system-actions.log") ? machine_.ReadFile("C/system-actions.log") : "";
    }

    std::unique_ptr<TFormMain> form_;
    Strings log_;
};

} // namespace

TEST_F(LauncherAndReportsTest, WithoutAnUpdateProgramOnTheStickNothingHappens) {
    machine_.MakeFile("F/PelicoreUpdate/readme.txt", "no program");
    // With no Pelicore.exe in PelicoreUpdate, UpdateLauncher returns true and LauncherUpdatePath
    // stays "#". The folder's other files stay, no system action is taken and the application
    // keeps running.
    EXPECT_TRUE(form_->UpdateLauncher());
    EXPECT_EQ(form_->LauncherUpdatePath, "#");
    EXPECT_TRUE(Exists("F/PelicoreUpdate/readme.txt"));
    EXPECT_EQ(SystemActions(), "");
    EXPECT_FALSE(app_->Terminated());
}

TEST_F(LauncherAndReportsTest, AnUpdateIsInstalledStartedAndEndsTheSynchroniser) {
    synctest::MakeScript(machine_, "F/PelicoreUpdate/Pelicore.exe", "exit 0");
    machine_.MakeFile("F/PelicoreUpdate/xcopy.exe", "stick xcopy");
    machine_.MakeFile("F/PelicoreUpdate/taskKill.exe", "stick taskkill");
    machine_.MakeFile("F/PelicoreUpdate/PelicoreRtl.dll", "rtl");
    machine_.MakeFile("C/windows/system32/xcopy.exe", "system xcopy");

    // False goes with the application being terminated: the new launcher takes over the run.
    EXPECT_FALSE(form_->UpdateLauncher());

    EXPECT_EQ(form_->LauncherUpdatePath, "F:\\PelicoreUpdate\\Pelicore.exe");
    // The stick's xcopy does not replace the system one, while its taskKill and PelicoreRtl.dll
    // do. No PelicoreVcl.dll is created, because the stick has none.
    EXPECT_EQ(machine_.ReadFile("C/windows/system32/xcopy.exe"), "system xcopy");
    EXPECT_EQ(machine_.ReadFile("C/windows/system32/taskKill.exe"), "stick taskkill");
    EXPECT_EQ(machine_.ReadFile("C/windows/system32/PelicoreRtl.dll"), "rtl");
    EXPECT_FALSE(Exists("C/windows/system32/PelicoreVcl.dll"));
    EXPECT_EQ(machine_.ReadFile("C/Accessories/PeliCore.exe"), "#!/bin/sh\nexit 0\n");
    // The update folder is removed from the stick once it is installed.
    EXPECT_FALSE(Exists("F/PelicoreUpdate"));
    // The old launcher was ended through the system, not by a tool from the stick.
    EXPECT_NE(SystemActions().find("\tKillTask\tpelicore.exe"), std::string::npos);
    EXPECT_TRUE(Logged("launcher started"));
    EXPECT_TRUE(app_->Terminated());
    // No unmount happens on this path.
    EXPECT_FALSE(Exists("C/temp/unmount.log"));
}

// An update that cannot be put in place never leaves the machine without its
// launcher: the running one is ended only once the new one lies whole beside
// it, and started again when the new one then cannot take its place. The
// synchroniser goes on with its run.
TEST_F(LauncherAndReportsTest, AnUpdateThatCannotBeInstalledLeavesTheOldLauncherRunning) {
    // faulty is the sandbox path given the fault. ended says whether the old launcher should have
    // been killed. outcome is the ending the last log line must have.
    struct TCase {
        const char* faulty;
        TFileFaults::TKind kind;
        bool ended;
        const char* outcome;
    };
    // An unreadable source fails before anything is ended. A write-protected target fails after
    // the kill, so the old launcher has to be started again.
    const TCase cases[] = {
        {"F/PelicoreUpdate/Pelicore.exe", TFileFaults::TKind::Unreadable, false,
         "; the running launcher was left running"},
        {"C/Accessories/PeliCore.exe", TFileFaults::TKind::WriteProtected, true,
         "; the launcher it had was started again"},
    };
    for (const TCase& c : cases) {
        // Each case uses a fresh four-drive sandbox, so the first case's files cannot affect the
        // second.
        TSandboxMachine machine("CDEF");
        synctest::MakeScript(machine, "F/PelicoreUpdate/Pelicore.exe", "exit 0");
        const std::string started = machine.Native("C/old-launcher.log");
        // The old launcher appends to a log when it runs, so a restart can be seen on disk.
        synctest::MakeScript(machine, "C/Accessories/PeliCore.exe",
                             "echo started >> '" + started + "'");
        const std::string old = machine.ReadFile("C/Accessories/PeliCore.exe");
        log_.clear();
        TFileFaults faults;
        // The fault is in place only for the UpdateLauncher call.
        faults.Arm(machine.Native(c.faulty), c.kind);
        const bool done = form_->UpdateLauncher();
        faults.Disarm();

        EXPECT_FALSE(done) << c.faulty;
        EXPECT_FALSE(app_->Terminated()) << c.faulty;
        EXPECT_EQ(machine.ReadFile("C/Accessories/PeliCore.exe"), old) << c.faulty;
        EXPECT_FALSE(synctest::Exists(machine, "C/Accessories/PeliCore.exe.part")) << c.faulty;
        EXPECT_TRUE(synctest::Exists(machine, "F/PelicoreUpdate/Pelicore.exe")) << c.faulty;
        // The old launcher counts as ended only if the system-actions log exists and records a
        // KillTask of pelicore.exe.
        const bool ended =
            synctest::Exists(machine, "C/system-actions.log") &&
            machine.ReadFile("C/system-actions.log").find("\tKillTask\tpelicore.exe") !=
                std::string::npos;
        EXPECT_EQ(ended, c.ended) << c.faulty;
        ASSERT_FALSE(log_.empty());
        // rfind with position 0 checks that the line starts with the prefix.
        EXPECT_EQ(
            log_.back().rfind("launcher not installed from F:\\PelicoreUpdate\\Pelicore.exe: ", 0),
            0u)
            << log_.back();
        EXPECT_TRUE(log_.back().ends_with(c.outcome)) << log_.back();
        if (c.ended) {
            // The launcher runs on its own: wait a little for its line.
            for (int i = 0; i < 100 && !std::filesystem::exists(started); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(std::filesystem::exists(started)) << "the old launcher was not started";
        }
    }
}

TEST_F(LauncherAndReportsTest, ReportsGoToTheStickUnderTheirNamesWithTheirDates) {
    machine_.MakeFolder("F/KestExchange");
    machine_.MakeFile("own/bugreport.txt", "relaybox crashed");
    // This report lies outside the drive letters and is given to the form by native path.
    form_->SyncBugReportFile = machine_.Native("own/bugreport.txt");
    machine_.MakeFile("D/bugReport.txt", "root");
    machine_.MakeFile("D/prog/bugreport.txt", "prog");
    machine_.MakeFile("D/Kestrix/error.txt", "errors");
    const TDateTime date = EncodeDateTime(2024, 2, 3, 4, 5, 6, 0);
    // The date is set so the copy can be checked to keep the source's modification time.
    ASSERT_EQ(FileSetDate("d:\\Kestrix\\error.txt", date), 0);

    EXPECT_TRUE(form_->CopyBugReports());

    EXPECT_EQ(form_->ExchangeRoot, "F:\\");
    // Each report is renamed by where it came from: D:\bugReport.txt, D:\prog,
    // D:\Kestrix\error.txt and the form's own SyncBugReportFile.
    EXPECT_EQ(Names("F/KestExchange"), (Strings{"KestrixError.txt", "ProgBugReport.txt",
                                                "RootBugReport.txt", "TidewellBugReport.txt"}));
    EXPECT_EQ(machine_.ReadFile("F/KestExchange/TidewellBugReport.txt"), "relaybox crashed");
    EXPECT_EQ(machine_.ReadFile("F/KestExchange/ProgBugReport.txt"), "prog");
    TDateTime copied = 0;
    ASSERT_TRUE(FileAge("F:\\KestExchange\\KestrixError.txt", copied));
    // TDateTime counts days, so 1.0/86400 allows one second of difference.
    EXPECT_NEAR(copied, date, 1.0 / 86400);
}

TEST_F(LauncherAndReportsTest, TheMarkerOnTheStickDiscardsTheBackupDatabase) {
    machine_.MakeFile("F/KestExchange/ReplaceADB.txt", "");
    machine_.MakeFile("D/KestCardBackup.adb", "old backup");
    // A backup that cannot be deleted keeps the order on the stick for next time.
    ASSERT_EQ(FileSetAttr("d:\\KestCardBackup.adb", faReadOnly), 0);
    EXPECT_TRUE(form_->CopyBugReports());
    EXPECT_TRUE(Exists("D/KestCardBackup.adb"));
    EXPECT_TRUE(Exists("F/KestExchange/ReplaceADB.txt"));

    // Once read-only is cleared, the next call deletes both the backup and the marker.
    ASSERT_EQ(FileSetAttr("d:\\KestCardBackup.adb", 0), 0);
    EXPECT_TRUE(form_->CopyBugReports());
    EXPECT_FALSE(Exists("D/KestCardBackup.adb"));
    EXPECT_FALSE(Exists("F/KestExchange/ReplaceADB.txt"));
}

TEST_F(LauncherAndReportsTest, RegistryValuesAreSetWhereTheirKeysExist) {
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("Control Panel\\Keyboard", true));
        registry.WriteInteger("KeyboardDelay", 2); // another type: left alone
        registry.WriteString("KeyboardSpeed", "5");
    }
    EXPECT_TRUE(form_->CopyBugReports()); // no stick: the settings still apply

    TRegistry registry;
    // The key is opened with different letter case, so the lookup does not depend on case.
    ASSERT_TRUE(registry.OpenKey("control panel\\keyboard", false));
    EXPECT_EQ(registry.ReadInteger("KeyboardDelay"), 2);
    // The string value is replaced, while the integer KeyboardDelay keeps its 2.
    EXPECT_EQ(registry.ReadString("KeyboardSpeed"), "30");
    registry.CloseKey();
    // The policy key is not created when it is missing.
    EXPECT_FALSE(
        registry.KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer"));

    // Once the key exists, the next CopyBugReports sets NoDriveAutoRun in it.
    ASSERT_TRUE(
        registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", true));
    registry.CloseKey();
    EXPECT_TRUE(form_->CopyBugReports());
    ASSERT_TRUE(registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
                                 false));
    EXPECT_EQ(registry.ReadInteger("NoDriveAutoRun"), 120);
}
