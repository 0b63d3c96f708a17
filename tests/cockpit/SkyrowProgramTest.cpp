// The skyrow program itself, started from the card of a sandbox machine with
// a receiver simulated by gpssim on COM1, and asked to close by SIGTERM.

#include "platform/os/TSandboxMachine.h"
#include "tests/cockpit/CockpitCard.h"
#include "tests/platform/os/TSmallDrive.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <strings.h>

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

    // Runs the program on the simulated receiver until it records, then
    // closes it with SIGTERM; the card's raw store holds fixes.
    void FlyAndRecord() {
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
        EXPECT_FALSE(TCockpitCard::FixRows("D:\\Kestrix\\RAW").empty());
    }

    // Every raw table on the card (the templates, the ring's stores and those
    // set aside) reads whole: none was left cut off.
    void ExpectNoRawTableCutOff() const {
        for (const auto& folder :
             std::filesystem::directory_iterator(sandbox.Native("D/Kestrix"))) {
            const std::string name = folder.path().filename().string();
            if (!folder.is_directory() || strncasecmp(name.c_str(), "raw", 3) != 0)
                continue;
            for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
                if (strcasecmp(file.path().extension().c_str(), ".db") != 0)
                    continue;
                TTable t(nullptr);
                t.SetDatabaseName("D:\\Kestrix\\" + name);
                t.SetTableName(file.path().filename().string());
                t.SetReadOnly(true);
                EXPECT_NO_THROW({
                    t.Open();
                    for (t.First(); !t.Eof(); t.Next())
                        t.FieldByName("RawID").AsInteger();
                }) << file.path();
            }
        }
    }

    TSandboxMachine sandbox{"CD"};
};

TEST_F(SkyrowProgram, RunsOnTheSimulatedReceiverAndEndsInOrderOnSigterm) {
    FlyAndRecord();
    const auto rows = TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back().Lati, -33.9, 0.1);
    EXPECT_NEAR(rows.back().Longi, 151.2, 0.1);
    // The program starts its shutdown script on its way out and does not wait for it.
    const auto giveUp = steady_clock::now() + seconds(20);
    while (Report("D/prog/ran.txt").find("shutdown script ran") == std::string::npos &&
           steady_clock::now() < giveUp)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_NE(Report("D/prog/ran.txt").find("shutdown script ran"), std::string::npos);
}

// A card that fills while the cockpit starts (here no file may grow past
// 100 KB, so the first copy of the raw store's 210 KB template cannot be
// finished): the start stops with the reason on standard error and a failure
// status, no raw table is left cut off, and the next start with room records.
TEST_F(SkyrowProgram, OnACardThatFillsDuringStartUpItStopsSayingWhyAndTheNextStartRecords) {
    constexpr int Rows = 3000;
    TCockpitCard::MakeDataSafe(sandbox, Rows);
    TCockpitCard::PreallocateRawTemplate(Rows);

    const std::string errors = sandbox.Native("skyrow.err");
    TChildProgram skyrow(sandbox.Native("D/prog/skyrow32.exe"), {}, sandbox.Native("D/prog"),
                         errors, 100 * 1024);
    ASSERT_TRUE(skyrow.Started());
    EXPECT_EQ(skyrow.Wait(seconds(60)), std::optional<int>(1)) << "still running after 60 s";
    const std::string said = sandbox.ReadFile("skyrow.err");
    EXPECT_NE(said.find("skyrow: Failed to initialize Raw Data recording. Contact Kestrix!!!\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("skyrow: Raw Data Failure: Cannot write to d:\\Kestrix\\rawempty\\"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    ExpectNoRawTableCutOff();

    FlyAndRecord();
    ExpectNoRawTableCutOff();
}

TEST_F(SkyrowProgram, OnACardWithNoFreeSpaceItStopsSayingWhyAndTheNextStartRecords) {
    // The card's data folder moves onto a small file system of its own.
    const std::string data = sandbox.Native("D/Kestrix");
    const std::string aside = sandbox.Native("KestrixAside");
    std::filesystem::rename(data, aside);
    std::filesystem::create_directory(data);
    TSmallDrive card(data, 8 * 1024 * 1024);
    if (!card.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    std::filesystem::copy(aside, data, std::filesystem::copy_options::recursive);
    card.Fill();

    const std::string errors = sandbox.Native("skyrow.err");
    TChildProgram skyrow(sandbox.Native("D/prog/skyrow32.exe"), {}, sandbox.Native("D/prog"),
                         errors);
    ASSERT_TRUE(skyrow.Started());
    EXPECT_EQ(skyrow.Wait(seconds(30)), std::optional<int>(1)) << "still running after 30 s";
    const std::string said = sandbox.ReadFile("skyrow.err");
    EXPECT_NE(said.find("skyrow: The data card cannot be written: "), std::string::npos) << said;
    EXPECT_NE(said.find("d:\\Kestrix\\"), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    // No table file (.DB, .PX, .MB, .Xnn, .Ynn) is left empty.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool table = extension == ".DB" || extension == ".PX" || extension == ".MB" ||
                           (extension.size() == 4 && (extension[1] == 'X' || extension[1] == 'Y'));
        if (entry.is_regular_file() && table) {
            EXPECT_GT(entry.file_size(), 0u) << entry.path();
        }
    }

    card.Unfill();
    FlyAndRecord();
}

} // namespace
