/*
 * Checks StartAndWait, which starts a program or batch file in a given working folder and waits
 * for it, against scripts placed on the sandbox machine's C and D drives. The result holds the
 * program's exit code once it ends. It is empty when nothing could be started, and holds
 * STILL_ACTIVE when the wait ends first, either through the application's termination or a time
 * limit of zero. In those last cases the test kills the left-over process itself.
 */
#include "sync/StartAndWait.h"

#include "platform/os/TProcess.h"
#include "tests/sync/SyncTestUtil.h"

#include <csignal>
#include <string>

namespace {

class StartAndWaitTest : public ::testing::Test {
protected:
    TSandboxMachine machine_{"CD"};
    synctest::TTestApplication app_;
};

} // namespace

TEST_F(StartAndWaitTest, WaitsForTheProgramAndGivesItsExitCode) {
    synctest::MakeScript(machine_, "D/prog/tool.exe", "pwd > ran.txt\nexit 3");
    machine_.MakeFile("C/temp/script.bat", "echo batch > done.txt\n");

    EXPECT_EQ(StartAndWait("d:\\prog\\tool.exe", "", "d:\\prog\\", SW_SHOWNORMAL, -1), 3u);
    // The script's pwd shows it ran in the working folder d:\prog\, which the sandbox maps to its
    // native D/prog.
    EXPECT_EQ(machine_.ReadFile("D/prog/ran.txt"), machine_.Native("D/prog") + "\n");
    // A batch file runs too, with a working folder given without a trailing backslash.
    EXPECT_EQ(StartAndWait("c:\\temp\\script.bat", "", "c:\\temp", SW_HIDE, -1), 0u);
    EXPECT_EQ(machine_.ReadFile("C/temp/done.txt"), "batch\n");
}

TEST_F(StartAndWaitTest, AProgramThatCannotStartEndsTheWaitAtOnce) {
    machine_.MakeFile("D/prog/notes.txt", "not a program");
    EXPECT_EQ(StartAndWait("d:\\prog\\missing.exe", "", "d:\\prog\\", SW_SHOWNORMAL, -1),
              std::nullopt);
    EXPECT_EQ(StartAndWait("d:\\prog\\notes.txt", "", "d:\\prog\\", SW_SHOWNORMAL, -1),
              std::nullopt);
}

TEST_F(StartAndWaitTest, TerminatingTheApplicationEndsTheWaitButNotTheProgram) {
    synctest::MakeScript(machine_, "D/prog/long.exe", "echo $$ > pid.txt\nexec sleep 30");
    // Handled by the wait's message processing, once the program runs.
    app_->Post([this] { app_->Terminate(); });

    EXPECT_EQ(StartAndWait("d:\\prog\\long.exe", "", "d:\\prog\\", SW_SHOWNORMAL, -1),
              STILL_ACTIVE);

    // The script writes its pid before exec, and exec keeps that pid, so this is the sleeping
    // program itself; signal 0 only probes whether it still exists.
    const int pid = synctest::ReadPid(machine_, "D/prog/pid.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the program was stopped";
    kill(pid, SIGKILL);
}

TEST_F(StartAndWaitTest, ATimeLimitOfZeroLooksOnce) {
    synctest::MakeScript(machine_, "D/prog/long.exe", "echo $$ > pid.txt\nexec sleep 30");
    EXPECT_EQ(StartAndWait("d:\\prog\\long.exe", "", "d:\\prog\\", SW_SHOWNORMAL, 0), STILL_ACTIVE);
    const int pid = synctest::ReadPid(machine_, "D/prog/pid.txt");
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
}
