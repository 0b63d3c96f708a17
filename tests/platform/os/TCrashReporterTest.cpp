/*
 * Runs the crash reporter inside child processes and then reads, from the parent, the
 * bugreport.txt it leaves in the sandboxed C folder. A fault, a signal sent by another process, an
 * unhandled exception and explicitly reported exceptions each produce their own "reason:" line. A
 * fault or unhandled exception still ends the child with its usual signal, while ReportException
 * lets it run on. MachineFolder is resolved inside the sandbox and created there.
 */
#include "platform/os/TCrashReporter.h"

#include "platform/os/TSandboxMachine.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class TCrashReporterTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"C"};
    std::string folder = machine.Native("C");
};

// volatile stops the compiler from seeing through the store, so a real write to address 0 takes
// place.
int* volatile nowhere = nullptr;

// A real fault at address 0, not one the undefined-behaviour checks report first.
__attribute__((no_sanitize("null"))) void WriteToAddressZero() {
    *nowhere = 1;
}

TEST_F(TCrashReporterTest, AFaultWritesAReportAndTheProcessDiesOfIt) {
    // The body runs in a child process. The report file survives the child's death, so the parent
    // can read it afterwards.
    EXPECT_EXIT(
        {
            TCrashReporter::Install(folder);
            WriteToAddressZero();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string report = machine.ReadFile("C/bugreport.txt");
    EXPECT_NE(report.find("==== bug report ===="), std::string::npos);
    EXPECT_NE(report.find("reason: signal 11 SIGSEGV"), std::string::npos) << report;
    // The address is printed as 16 hex digits.
    EXPECT_NE(report.find("at address 0x0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("program: /"), std::string::npos) << report;
    EXPECT_NE(report.find("stack:\n"), std::string::npos) << report;
}

// A signal another process sends (kill -SEGV) is no fault of the program: the
// report names the sender and gives no address.
TEST_F(TCrashReporterTest, ASignalSentByAnotherProcessNamesTheSender) {
    // The pipe makes the parent wait until the child has installed its handler. A SIGSEGV sent
    // earlier would kill the child with no report written.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCrashReporter::Install(folder);
        const char installed = 1;
        if (write(ready[1], &installed, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    // With its own write end closed, the parent's read returns 0 instead of blocking forever if
    // the child dies before writing.
    close(ready[1]);
    char installed = 0;
    ASSERT_EQ(read(ready[0], &installed, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGSEGV), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const std::string report = machine.ReadFile("C/bugreport.txt");
    // The sender named is this test process, since it sent the kill.
    EXPECT_NE(report.find("reason: signal 11 sent by process " + std::to_string(getpid()) +
                          " (SIGSEGV)\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("address"), std::string::npos) << report;
    EXPECT_EQ(report.find("invalid memory access"), std::string::npos) << report;
}

TEST_F(TCrashReporterTest, AnUnhandledExceptionIsReportedOnce) {
    EXPECT_EXIT(
        {
            TCrashReporter::Install(folder);
            // Thrown in a thread of its own, where nothing catches it.
            std::thread([] { throw std::runtime_error("table RAWDATA.DB is corrupt"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::string report = machine.ReadFile("C/bugreport.txt");
    EXPECT_NE(
        report.find("reason: unhandled exception std::runtime_error: table RAWDATA.DB is corrupt"),
        std::string::npos)
        << report;
    // The abort that ends the process must not add a second signal report.
    EXPECT_EQ(report.find("SIGABRT"), std::string::npos) << report;
}

TEST_F(TCrashReporterTest, ReportsCaughtExceptionsAndGoesOn) {
    // Exit code 7 shows that the process kept running after both reports.
    EXPECT_EXIT(
        {
            TCrashReporter::Install(folder);
            TCrashReporter::ReportException(std::logic_error("first"), "CopyBugReports");
            TCrashReporter::ReportException(std::logic_error("second"));
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    std::string report = machine.ReadFile("C/bugreport.txt");
    auto first = report.find("reason: exception std::logic_error: first (in CopyBugReports)");
    // Without a context, the line ends right after the message. With one, the context follows in
    // parentheses, and the reports appear in the order made.
    auto second = report.find("reason: exception std::logic_error: second\n");
    EXPECT_NE(first, std::string::npos) << report;
    EXPECT_NE(second, std::string::npos) << report;
    EXPECT_LT(first, second);
}

} // namespace

TEST(TCrashReporterFolder, ReportsStayOnTheMachineNotBesideTheProgram) {
    TSandboxMachine machine{"CD"};
    EXPECT_EQ(TCrashReporter::MachineFolder(), machine.Native("C/ProgramData/Kestrix"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Native("C/ProgramData/Kestrix")));
}
