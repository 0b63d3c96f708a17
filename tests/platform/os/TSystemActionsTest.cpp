/*
 * Tests TSystemActions. In the default record mode each action only appends one line to
 * C/system-actions.log and returns true, without touching the machine. In real mode, chosen by
 * SYSTEM_ACTIONS=real in the sandbox settings, it tries what the host can do and logs the rest as
 * unsupported or failed. A log line begins with the date and time, then tab-separated action name,
 * arguments and outcome.
 */
#include "platform/os/TSystemActions.h"

#include "platform/os/TProcess.h"
#include "platform/os/TSandboxMachine.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(TSystemActions, ByDefaultOnlyRecordsAndLeavesTheMachineAlone) {
    TSandboxMachine machine{"CD"};
    machine.MakeFile("D/prog/Sleeper.bat", "exec sleep 30\n");
    // A real process that KillTask("sleep") would end if it ran for real; the test checks it is
    // still running afterwards.
    auto sleeper = TProcess::Start("d:\\prog\\sleeper.bat");
    const time_t before = time(nullptr);

    EXPECT_TRUE(TSystemActions::SetClock(36892.5)); // 2001-01-01 12:00 UTC
    EXPECT_TRUE(TSystemActions::SetTimeZone(0, "UTC"));
    EXPECT_TRUE(TSystemActions::Shutdown(true));
    EXPECT_TRUE(TSystemActions::LockVolume('D'));
    EXPECT_TRUE(TSystemActions::UnmountVolume('D'));
    EXPECT_TRUE(TSystemActions::KillTask("sleep", true));
    EXPECT_TRUE(TSystemActions::SetKeyboardRepeat(0, 31));

    EXPECT_GE(time(nullptr), before); // the clock did not go back to 2001
    EXPECT_TRUE(sleeper.Running());
    sleeper.Kill();
    sleeper.WaitFor(-1);

    auto lines = Lines(machine.ReadFile("C/system-actions.log"));
    const char* expected[] = {"\tSetClock\t2001-01-01 12:00:00 UTC\trecorded only",
                              "\tSetTimeZone\tbias 0 name UTC\trecorded only",
                              "\tShutdown\tforce\trecorded only",
                              "\tLockVolume\tD:\trecorded only",
                              "\tUnmountVolume\tD:\trecorded only",
                              "\tKillTask\tsleep force\trecorded only",
                              "\tSetKeyboardRepeat\tdelay 0 speed 31\trecorded only"};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first 19 characters hold the timestamp, whose fifth character is the dash after a
        // four-digit year.
        EXPECT_EQ(lines[i].substr(19), expected[i]);
        EXPECT_EQ(lines[i][4], '-'); // starts with the date
    }
}

TEST(TSystemActions, RealModeRunsOnlyWhatLinuxCanDo) {
    // Only actions that cannot change the machine are run for real here.
    TSandboxMachine machine{"CD", "SYSTEM_ACTIONS=real"};
    EXPECT_TRUE(TSystemActions::Real());
    // An action Linux cannot do returns false and is logged as unsupported.
    EXPECT_FALSE(TSystemActions::SetKeyboardRepeat(1, 30));
    EXPECT_TRUE(TSystemActions::UnlockVolume('D'));
    // D in the sandbox is a plain folder, so unmounting is unsupported and returns false.
    EXPECT_FALSE(TSystemActions::UnmountVolume('D')); // a plain folder, not a mount point
    EXPECT_FALSE(TSystemActions::LockVolume('Q'));
    auto log = machine.ReadFile("C/system-actions.log");
    EXPECT_NE(log.find("SetKeyboardRepeat\tdelay 1 speed 30\tunsupported"), std::string::npos)
        << log;
    EXPECT_NE(log.find("UnmountVolume\tD:\tunsupported: "), std::string::npos) << log;
    EXPECT_NE(log.find("LockVolume\tQ:\tfailed: the drive does not exist"), std::string::npos)
        << log;
}

TEST(TSystemActions, FailsWhenNothingCanBeRecorded) {
    TSandboxMachine machine{"D"};
    // With no drive C there is nowhere to write the log, so even a recorded action returns false.
    EXPECT_FALSE(TSystemActions::LockVolume('D'));
}

} // namespace
