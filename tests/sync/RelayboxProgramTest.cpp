// The synchroniser program itself, run in a sandbox machine.
#include "tests/platform/os/TSmallDrive.h"
#include "tests/sync/CardBackupTestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/sync/TRelayboxProgram.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const Strings kFirstPass = {"Change to new Database Image", "Start Program",
                            "Wait while Program is Active", "Loop if Appropriate"};
const Strings kFullPass = {"Check for Pelicore Update",
                           "Copy Bug Reports To USB Drive",
                           "Check Database Integrity",
                           "Verify an Update is available",
                           "Check for Bad Shutdown",
                           "Copy Information to DB",
                           "Finalize Check Database Integrity",
                           "Back Up Current Data State",
                           "Copy Customers",
                           "Copy Job Raw Records",
                           "Copy Raw Data Records",
                           "Copy Pilot Settings",
                           "Copy Navpoint Records",
                           "Copy Xref Records",
                           "Copy Job Records",
                           "Copy Polygon Records",
                           "Compress And Backup",
                           "Copying Data To USB Drive",
                           "Extract Changed and New jobs",
                           "Archive Current",
                           "Make a New Database Image",
                           "Change to new Database Image"};

// The last line's account of the backup steps that a failed "Copy Customers"
// skips (the group's last step still runs).
const std::string kSkippedAfterCustomers =
    "steps skipped: \"Copy Job Raw Records\", \"Copy Raw Data Records\", \"Copy Pilot "
    "Settings\", \"Copy Navpoint Records\", \"Copy Xref Records\", \"Copy Job Records\", "
    "\"Copy Polygon Records\"";

// How a failure line of a run without a display ends: the run goes on.
const std::string kGoesOn = "; no display to press Enter on: going on with the next step";

// The full pass on a card without job tables: the backup group stops at its
// first copy and goes on with its last step.
Strings WithoutCardTables(Strings steps) {
    const auto first = std::find(steps.begin(), steps.end(), "Copy Customers") + 1;
    const auto last = std::find(steps.begin(), steps.end(), "Compress And Backup");
    steps.erase(first, last);
    return steps;
}

Strings Concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The captions of the steps the run started, in order.
Strings StartedSteps(const Strings& output) {
    return synctest::RestsAfter(output, "relaybox: step started: ");
}

class RelayboxProgramTest : public ::testing::Test {
protected:
    RelayboxProgramTest() {
        // The unmount script lies outside the system: here it only counts its runs.
        machine_.MakeFile("C/temp/Unmount.bat", "echo unmounted >> unmount.log\n");
    }

    // Installs the navigation program as a script that notes where it ran.
    void InstallProgram(const std::string& relative) {
        synctest::MakeScript(machine_, relative, "echo \"ran in $(pwd)\" >> skyrow.log\nexit 7");
    }

    // Runs relaybox headless to its end, expecting `exitStatus`; returns its
    // standard output (standard error goes to ErrorOutput).
    Strings Run(int exitStatus = 0) {
        EXPECT_EQ(relaybox_.Run(), exitStatus) << relaybox_.Output() << relaybox_.Errors();
        return synctest::Lines(relaybox_.Output());
    }
    Strings ErrorOutput() const { return synctest::Lines(relaybox_.Errors()); }

    Strings SystemActions() {
        Strings actions;
        for (const std::string& line : synctest::Lines(machine_.ReadFile("C/system-actions.log"))) {
            // "date<TAB>action<TAB>arguments<TAB>outcome": keep action and arguments.
            std::istringstream fields(line);
            std::string date, action, arguments;
            std::getline(fields, date, '\t');
            std::getline(fields, action, '\t');
            std::getline(fields, arguments, '\t');
            actions.push_back(action + " " + arguments);
        }
        return actions;
    }

    TSandboxMachine machine_{"CDEF"};
    TRelayboxProgram relaybox_{machine_, "CDEF"};
};

} // namespace

TEST_F(RelayboxProgramTest, RunsTheProgramOnTheCardThenTheFullPassAndUnmounts) {
    InstallProgram("D/prog/skyrow32.exe");
    cardtest::StartEngine();
    cardtest::MakeCardWithRows(machine_);

    const Strings output = Run();

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, kFullPass));
    // The card is in the backup database, read back here after the run.
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    EXPECT_EQ(cardtest::BackupTableNames(sync).size(), 14u);
    EXPECT_EQ(cardtest::BackupRows("Custs"), (Strings{"1|Alder Farms", "2|Birch Air", "3|Cedar"}));
    EXPECT_EQ(machine_.ReadFile("D/prog/skyrow.log"), "ran in " + machine_.Native("D/prog") + "\n");
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    EXPECT_EQ(SystemActions(), (Strings{"LockVolume D:", "UnmountVolume D:"}));
    const std::string ended = "relaybox: program d:\\prog\\skyrow32.exe ended with exit code 7";
    EXPECT_NE(std::find(output.begin(), output.end(), ended), output.end());
}

// A failed step inside a group ends the run with a failure status too: the
// backup is not complete. Its copies are made where there were none, each
// said to be incomplete.
TEST_F(RelayboxProgramTest, ACardWithoutJobTablesStopsTheBackupGroupAtItsFirstCopy) {
    InstallProgram("D/prog/skyrow32.exe");
    machine_.MakeFolder("F/KestExchange");

    const Strings output = Run(1);

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, WithoutCardTables(kFullPass)));
    const std::string failed = "copy of Custs into Custs failed: The card table "
                               "d:\\kestrix\\cust\\Custs does not exist";
    EXPECT_NE(std::find(output.begin(), output.end(), "relaybox: " + failed), output.end());
    const std::string incomplete =
        ", incomplete: the backup did not complete (\"Copy Customers\", " +
        kSkippedAfterCustomers.substr(std::strlen("steps skipped: ")) + " failed or did not run)";
    for (const std::string where : {"e:\\Default", "the stick F:\\"})
        EXPECT_NE(
            std::find(output.begin(), output.end(),
                      "relaybox: backup copied for the pilot Default to " + where + incomplete),
            output.end())
            << where;
    // The group goes on with its last step: the run does not wait.
    EXPECT_EQ(ErrorOutput(),
              (Strings{"relaybox: step \"Copy Customers\" failed: " + failed + kGoesOn,
                       "relaybox: steps failed: \"Copy Customers\"; " + kSkippedAfterCustomers}));
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}

TEST_F(RelayboxProgramTest, AProgramOnAStickEndsTheRunAfterTheDecisionStep) {
    InstallProgram("D/prog/skyrow32.exe");
    InstallProgram("F/prog/skyrow32.exe");
    machine_.MakeFolder("F/kestrix");

    const Strings output = Run();

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, {"ActionTerminate"}));
    EXPECT_EQ(machine_.ReadFile("F/prog/skyrow.log"), "ran in " + machine_.Native("F/prog") + "\n");
    EXPECT_FALSE(synctest::Exists(machine_, "D/prog/skyrow.log"));
    // Once, although the run is finished twice on this path.
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    EXPECT_EQ(SystemActions(), (Strings{"LockVolume D:", "UnmountVolume D:"}));
}

// Without a display a step that stops the run is passed as the pilot's Enter
// would pass it: the run goes on to its end and names what failed.
TEST_F(RelayboxProgramTest, WithoutADisplayAStoppedRunGoesOnAndEndsWithAFailureStatus) {
    // No program on the card: the first pass stops at its start.
    const Strings output = Run(1);

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, WithoutCardTables(kFullPass)));
    EXPECT_EQ(ErrorOutput(),
              (Strings{"relaybox: step \"Start Program\" failed: program d:\\prog\\skyrow32.exe "
                       "not found" +
                           kGoesOn,
                       "relaybox: step \"Copy Customers\" failed: copy of Custs into Custs "
                       "failed: The card table d:\\kestrix\\cust\\Custs does not exist" +
                           kGoesOn,
                       "relaybox: steps failed: \"Start Program\", \"Copy Customers\"; " +
                           kSkippedAfterCustomers}));
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}

// A stick with no room left fails the copies to it, but not the card backup
// before them, on the card and on drive E:, nor the unmount after them.
TEST_F(RelayboxProgramTest, AFullStickKeepsItsEarlierBackupAndCostsNoCardBackup) {
    TSmallDrive stick(machine_.Native("F"), 1024 * 1024);
    if (!stick.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    InstallProgram("D/prog/skyrow32.exe");
    cardtest::StartEngine();
    cardtest::MakeCardWithRows(machine_);
    machine_.MakeFile("D/bugReport.txt", "a crash report for the stick");
    const std::string earlier = "KestExchange/Pilots/Ann/KestCardBackup.adb";
    machine_.MakeFile("F/" + earlier, "earlier backup");
    stick.Fill();

    const Strings output = Run(1);

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, kFullPass));
    const Strings errors = ErrorOutput();
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("relaybox: step \"Copy Bug Reports To USB Drive\" failed: report "
                              "not copied to F:\\KestExchange\\RootBugReport.txt: ",
                              0),
              0u)
        << errors[0];
    EXPECT_EQ(errors[1].rfind("relaybox: step \"Copying Data To USB Drive\" failed: backup "
                              "not copied for the pilot Ann to the stick F:\\: ",
                              0),
              0u)
        << errors[1];
    for (const std::string& error : {errors[0], errors[1]}) {
        EXPECT_NE(error.find("No space left on device; no display to press Enter on: going on "
                             "with the next step"),
                  std::string::npos)
            << error;
    }
    EXPECT_EQ(errors[2], "relaybox: steps failed: \"Copy Bug Reports To USB Drive\", "
                         "\"Copying Data To USB Drive\"");
    EXPECT_EQ(machine_.ReadFile("F/" + earlier), "earlier backup");
    EXPECT_FALSE(synctest::Exists(machine_, "F/" + earlier + ".part"));
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
    // The card's backup, and the pilot's copy of it on drive E:.
    ASSERT_TRUE(synctest::Exists(machine_, "E/Ann/KestCardBackup.adb"));
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackup.adb"),
              machine_.ReadFile("D/KestCardBackup.adb"));
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    EXPECT_EQ(cardtest::BackupRows("Custs"), (Strings{"1|Alder Farms", "2|Birch Air", "3|Cedar"}));
}

// A launcher update is no failure: the run ends for the new launcher with a
// status of its own, so that a script can tell it from a failed backup.
TEST_F(RelayboxProgramTest, ALauncherUpdateEndsTheRunWithItsOwnStatus) {
    InstallProgram("D/prog/skyrow32.exe");
    synctest::MakeScript(machine_, "F/PelicoreUpdate/Pelicore.exe", "exit 0");

    const Strings output = Run(3);

    EXPECT_EQ(StartedSteps(output), Concat(kFirstPass, {"Check for Pelicore Update"}));
    EXPECT_NE(std::find(output.begin(), output.end(),
                        "relaybox: the new launcher takes over: relaybox ends with status 3, run "
                        "it again after the launcher"),
              output.end());
    EXPECT_EQ(ErrorOutput(), Strings{});
    EXPECT_TRUE(synctest::Exists(machine_, "C/Accessories/PeliCore.exe"));
}

// A command line or a setting the program cannot run with is refused before
// anything starts: no navigation program, no step, no unmount of the card.
TEST_F(RelayboxProgramTest, AnUnknownOptionOrShortcutIsRefusedBeforeAnythingStarts) {
    struct TCase {
        const char* environment;
        const char* arguments;
        std::string refusal;
    };
    const TCase cases[] = {
        {"", "--no-such-option", "relaybox: unknown option --no-such-option"},
        {"", "--hlep", "relaybox: unknown option --hlep"},
        {"", "now", "relaybox: unexpected argument now"},
        {"SKYROW_SHORTCUTS=NoSuchShortcut", "",
         "relaybox: SKYROW_SHORTCUTS=NoSuchShortcut: expected off or shortcut names separated "
         "by commas, of: TrustedReads"},
    };
    InstallProgram("D/prog/skyrow32.exe");
    for (const TCase& c : cases) {
        EXPECT_EQ(relaybox_.RunWith(c.environment, c.arguments), 2) << c.arguments;
        EXPECT_EQ(relaybox_.Output(), "") << c.arguments;
        const Strings errors = ErrorOutput();
        ASSERT_GE(errors.size(), 2u) << c.arguments;
        EXPECT_EQ(errors[0].rfind(c.refusal, 0), 0u) << errors[0];
        EXPECT_EQ(errors[1], "usage: relaybox") << c.arguments;
        EXPECT_FALSE(synctest::Exists(machine_, "D/prog/skyrow.log")) << c.arguments;
        EXPECT_FALSE(synctest::Exists(machine_, "C/temp/unmount.log")) << c.arguments;
        EXPECT_FALSE(synctest::Exists(machine_, "C/system-actions.log")) << c.arguments;
    }
    // A list of known names is taken.
    EXPECT_EQ(relaybox_.RunWith("SKYROW_SHORTCUTS=HashJoins,groupkeyindex", ""), 1);
    EXPECT_EQ(machine_.ReadFile("D/prog/skyrow.log"), "ran in " + machine_.Native("D/prog") + "\n");
}

// A step whose work fails with one of the program's errors is a failed step,
// named on both outputs alike, and no crash: no bug report is written.
TEST_F(RelayboxProgramTest, AStepFailingWithAnErrorIsNamedOnBothOutputsAndIsNoCrash) {
    InstallProgram("D/prog/skyrow32.exe");
    cardtest::StartEngine();
    cardtest::MakeCardWithRows(machine_);
    machine_.MakeFolder("D/KestCardBackup.adb"); // no database can be opened there

    const Strings output = Run(1);

    Strings logged = synctest::RestsAfter(output, "relaybox: step failed: ");
    Strings told;
    for (const std::string& rest : synctest::RestsAfter(ErrorOutput(), "relaybox: step \"")) {
        told.push_back(rest.substr(0, rest.find('"')));
    }
    ASSERT_FALSE(told.empty()) << relaybox_.Errors();
    // The work let the error out, rather than reporting failure itself.
    EXPECT_FALSE(synctest::RestsAfter(output, "relaybox: error: ").empty()) << relaybox_.Output();
    std::sort(logged.begin(), logged.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(logged, told);
    EXPECT_FALSE(synctest::Exists(machine_, "C/ProgramData/Kestrix/bugreport.txt"))
        << machine_.ReadFile("C/ProgramData/Kestrix/bugreport.txt");
    EXPECT_EQ(machine_.ReadFile("C/temp/unmount.log"), "unmounted\n");
}
