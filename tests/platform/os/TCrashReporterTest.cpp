#include "platform/os/TCrashReporter.h"

#include "platform/os/TSandboxMachine.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

class TCrashReporterTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"C"};
    std::string folder = machine.Native("C");
};

int* volatile nowhere = nullptr;

// A real fault at address 0, not one the undefined-behaviour checks report first.
__attribute__((no_sanitize("null"))) void WriteToAddressZero() {
    *nowhere = 1;
}

TEST_F(TCrashReporterTest, AFaultWritesAReportAndTheProcessDiesOfIt) {
    EXPECT_EXIT(
        {
            TCrashReporter::Install(folder);
            WriteToAddressZero();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string report = machine.ReadFile("C/bugreport.txt");
    EXPECT_NE(report.find("==== bug report ===="), std::string::npos);
    EXPECT_NE(report.find("reason: signal 11 SIGSEGV"), std::string::npos) << report;
    EXPECT_NE(report.find("at address 0x0000000000000000"), std::string::npos) << report;
    EXPECT_NE(report.find("program: /"), std::string::npos) << report;
    EXPECT_NE(report.find("stack:\n"), std::string::npos) << report;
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
    EXPECT_EQ(report.find("SIGABRT"), std::string::npos) << report;
}

TEST_F(TCrashReporterTest, ReportsCaughtExceptionsAndGoesOn) {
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
