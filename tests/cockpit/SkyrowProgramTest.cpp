// The skyrow program itself, started from the card of a sandbox machine with
// a receiver simulated by gpssim on COM1, and asked to close by SIGTERM.

#include "platform/os/TSandboxMachine.h"
#include "tests/cockpit/CockpitCard.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

class SkyrowProgram : public ::testing::Test {
protected:
    SkyrowProgram() {
        TCockpitCard::Make(sandbox);
        std::filesystem::copy_file(SKYROW_PROGRAM, sandbox.Native("D/prog/skyrow32.exe"));
        // The shutdown script the program runs at its end outside simulator mode.
        sandbox.MakeFile("D/prog/ShutDown.bat", "echo shutdown script ran > ran.txt\n");
        sandbox.MakeFile("drives.conf", "C=" + sandbox.Native("C") + "\nD=" + sandbox.Native("D") +
                                            "\nCOM1=" + sandbox.Native("gps") + "\n");
        ::setenv("SKYROW_CONFIG", sandbox.Native("drives.conf").c_str(), 1);
    }
    ~SkyrowProgram() override { ::unsetenv("SKYROW_CONFIG"); }

    std::string ErrorLog() const { return Report("D/Kestrix/error.txt"); }

    std::string Report(const std::string& file) const {
        try {
            return sandbox.ReadFile(file);
        } catch (...) {
            return "(no " + file + ")";
        }
    }

    TSandboxMachine sandbox{"CD"};
};

TEST_F(SkyrowProgram, RunsOnTheSimulatedReceiverAndEndsInOrderOnSigterm) {
    TChildProgram receiver(GPSSIM_PROGRAM, {"--dialect", "novatel4", "--baud", "9600", "--link",
                                            sandbox.Native("gps"), "--hz", "5", "--start",
                                            "-33.9,151.2", "--turn", "6"});
    ASSERT_TRUE(receiver.Started());
    for (int i = 0; i < 500 && !std::filesystem::exists(sandbox.Native("gps")); ++i)
        std::this_thread::sleep_for(milliseconds(10));

    TChildProgram skyrow(sandbox.Native("D/prog/skyrow32.exe"), {}, sandbox.Native("D/prog"));
    ASSERT_TRUE(skyrow.Started());
    // Running once a valid position came in, then a few seconds of recording.
    const auto giveUp = steady_clock::now() + seconds(60);
    while (ErrorLog().find("Got a valid GPS time") == std::string::npos &&
           steady_clock::now() < giveUp && !skyrow.Wait(milliseconds(100)))
        ;
    ASSERT_NE(ErrorLog().find("Got a valid GPS time"), std::string::npos) << ErrorLog();
    std::this_thread::sleep_for(seconds(3));

    skyrow.Signal(SIGTERM);
    const std::optional<int> status = skyrow.Wait(seconds(30));
    EXPECT_EQ(status, std::optional<int>(0)) << Report("C/ProgramData/Kestrix/bugreport.txt");

    const auto rows = TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back().Lati, -33.9, 0.1);
    EXPECT_NEAR(rows.back().Longi, 151.2, 0.1);
    EXPECT_NE(sandbox.ReadFile("D/prog/ran.txt").find("shutdown script ran"), std::string::npos);
}

} // namespace
