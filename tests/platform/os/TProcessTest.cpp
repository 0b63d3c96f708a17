/*
 * Tests TProcess, which starts programs named by Windows paths in a sandbox, waits on them with or
 * without a time limit, kills them and reports exit codes, along with ShellExecute and the
 * command-line splitter. Batch files run through the shell; other programs need execute
 * permission, which MakeProgram grants. Start throws EProcessError carrying an errno code and a
 * message that names the path.
 */
#include "platform/os/TProcess.h"

#include "platform/os/TSandboxMachine.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class TProcessTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"CD"};

    void MakeProgram(const char* relative, const char* body) {
        machine.MakeFile(relative, body);
        std::filesystem::permissions(machine.Native(relative), std::filesystem::perms::owner_all);
    }
};

TEST_F(TProcessTest, ABatchFileRunsWithTheShellAndReportsItsExitCode) {
    machine.MakeFile("D/prog/Exit3.bat", "exit 3\n");
    // The path's case differs from the file on disk and is still found.
    auto process = TProcess::Start("d:\\PROG\\exit3.BAT");
    EXPECT_TRUE(process.WaitFor(-1));
    EXPECT_FALSE(process.Running());
    EXPECT_EQ(process.ExitCode(), 3u);
}

TEST_F(TProcessTest, PassesArgumentsFolderAndEnvironment) {
    MakeProgram(
        "D/prog/skyrow32.exe",
        "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$1\" \"$2\" \"$(pwd)\" \"$SKYROW_PROBE\" > out.txt\n");
    machine.MakeFolder("D/Kestrix");
    setenv("SKYROW_PROBE", "inherited", 1);
    // The argument string is split Windows-style: the quoted pair becomes one argument and
    // backslash-quote gives a literal quote. The working folder resolves to its sandbox folder,
    // and the environment is taken at Start, so unsetting the variable afterwards does not reach
    // the child.
    auto process =
        TProcess::Start("d:\\prog\\SKYROW32.EXE", "\"two words\" x\\\"y", "d:\\kestrix", SW_HIDE);
    unsetenv("SKYROW_PROBE");
    EXPECT_EQ(process.ShowMode(), SW_HIDE);
    ASSERT_TRUE(process.WaitFor(-1));
    EXPECT_EQ(process.ExitCode(), 0u);
    EXPECT_EQ(machine.ReadFile("D/Kestrix/out.txt"),
              "two words|x\"y|" + machine.Native("D/Kestrix") + "|inherited");
}

TEST_F(TProcessTest, WaitsWithATimeLimitAndKills) {
    machine.MakeFile("C/temp/Unmount.bat", "exec sleep 30\n");
    auto process = TProcess::Start("c:\\temp\\Unmount.bat", "", "c:\\temp", SW_HIDE);
    // WaitFor(0) answers at once and WaitFor(20) gives up after its limit; both return false while
    // the process runs, and -1 waits without limit.
    EXPECT_FALSE(process.WaitFor(0));
    EXPECT_FALSE(process.WaitFor(20));
    EXPECT_TRUE(process.Running());
    EXPECT_EQ(process.ExitCode(), STILL_ACTIVE);
    process.Kill();
    EXPECT_TRUE(process.WaitFor(-1));
    // A killed process reports 128 plus the signal number, here 9.
    EXPECT_EQ(process.ExitCode(), 128u + 9u);
}

TEST_F(TProcessTest, RefusesWhatItCannotRun) {
    machine.MakeFile("D/readme.txt", "not a program");
    struct Case {
        const char* file;
        int code;
    };
    // A missing program and an unmapped drive both give ENOENT; a file that is not a program gives
    // ENOEXEC.
    const Case cases[] = {{"d:\\prog\\missing.exe", ENOENT},
                          {"e:\\prog\\skyrow32.exe", ENOENT},
                          {"d:\\readme.txt", ENOEXEC}};
    for (const auto& c : cases) {
        try {
            TProcess::Start(c.file);
            ADD_FAILURE() << c.file;
        } catch (const EProcessError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << e.Message();
            EXPECT_NE(e.Message().find(c.file), std::string::npos) << e.Message();
        }
    }
    machine.MakeFile("D/ok.bat", "exit 0\n");
    // A working folder that does not exist also makes Start throw.
    EXPECT_THROW(TProcess::Start("d:\\ok.bat", "", "d:\\no-such-folder"), EProcessError);
}

TEST_F(TProcessTest, ShellExecuteAnswersLikeTheShell) {
    machine.MakeFile("D/prog/ShutDown.bat", "exit 0\n");
    machine.MakeFile("D/prog/notes.txt", "x");
    // As with Windows ShellExecute, a result above 32 means the program started, and smaller
    // values are error codes: here 2 for a missing file, 3 for a missing folder and 31 for a file
    // with nothing to open it.
    EXPECT_GT(ShellExecute("Open", "d:\\prog\\ShutDown.bat", "", "d:\\prog", SW_SHOWNORMAL), 32);
    EXPECT_EQ(ShellExecute("", "d:\\prog\\gone.bat", "", "d:\\prog", SW_SHOWNORMAL), 2);
    EXPECT_EQ(ShellExecute("", "d:\\nowhere\\gone.bat", "", "", SW_SHOWNORMAL), 3);
    EXPECT_EQ(ShellExecute("open", "d:\\prog\\notes.txt", "", "", SW_SHOWNORMAL), 31);
    // The refused open of a text file is written to the system-actions log as unsupported.
    EXPECT_NE(machine.ReadFile("C/system-actions.log")
                  .find("ShellExecute\td:\\prog\\notes.txt\tunsupported"),
              std::string::npos);
}

TEST(TProcessCommandLine, SplitsLikeWindowsPrograms) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TProcess::SplitCommandLine("/F /IM pelicore.exe"), (V{"/F", "/IM", "pelicore.exe"}));
    EXPECT_EQ(TProcess::SplitCommandLine("  \"c:\\Program Files\\x\"  y "),
              (V{"c:\\Program Files\\x", "y"}));
    // Two backslashes before a quote become one backslash, and the quote then opens a quoted part,
    // so "b c" joins the first argument.
    EXPECT_EQ(TProcess::SplitCommandLine("a\\\\\"b c\" d"), (V{"a\\b c", "d"}));
    // A backslash not before a quote is kept as it is, and a bare pair of quotes gives one empty
    // argument.
    EXPECT_EQ(TProcess::SplitCommandLine("a\\b \"\""), (V{"a\\b", ""}));
    EXPECT_EQ(TProcess::SplitCommandLine(""), V{});
}

} // namespace
