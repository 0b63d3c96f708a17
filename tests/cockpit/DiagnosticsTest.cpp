// The diagnostics block, the receiver reset the pilot asks for and the OEM4
// link's differential source, on the virtual clock with receiver links that
// have no port.

#include "CockpitFixture.h"
#include "cockpit/TComLinkControl.h"
#include "devices/ReceiverClasses.h"
#include "devices/TNovatel4Com.h"

#include <filesystem>

namespace {

using F = TFormFlight_Bag;

class DiagnosticsTest : public CockpitTest {
protected:
    // Reads the diagnostic file from the sandbox's C/Kestrix folder. A missing or unreadable file
    // reads as empty, so a failed expectation shows the text difference instead of throwing.
    std::string Diagnostics() const {
        try {
            return sandbox.ReadFile("C/Kestrix/Diagnostic.txt");
        } catch (...) {
            return {};
        }
    }
};

TEST_F(DiagnosticsTest, TheBlockNamesTheReceiverAndItsStateAndStartsTheInformationQuery) {
    struct TCase {
        TReceiverClass Kind;
        uint8_t Status;
        int32_t Gps, Glonass;
        double PositionTime;
        const char* Shown;
        const char* Written;
    };
    // Each case pairs a receiver class, the GPS status, the satellite counts and the position time
    // with the message shown and the text written. The None case has no link, shows nothing and
    // writes only the header. Status 0 with time 0 gives "No Valid GPS Time yet", while the sim
    // case, with status 0 and a time, gives "No Service, but Valid Time".
    const TCase cases[] = {
        {TReceiverClass::Ashtec, 0, 0, 0, 0, "Astech receiver is being written:",
         "Astech receiver info is being written:SVs: 0 GPS, 0 Glonass \r\n"
         "Diff Status: No Valid GPS Time yet.\r\n"},
        {TReceiverClass::Javad, 4, 9, 3, 45000, "Javad receiver info is being written:",
         "Javad receiver info is being written:SVs: 9 GPS, 3 Glonass \r\n"
         "Diff Status: RTK Floating.\r\n"},
        {TReceiverClass::Novatel4, 2, 7, 0, 45000, "Novatel 4 receiver is being written:",
         "Novatel 4 receiver info is being written:SVs: 7 GPS, 0 Glonass \r\n"
         "Diff Status: Differential.\r\n"},
        {TReceiverClass::Novatel, 1, 5, 0, 45000, "Novatel receiver is being written:",
         "Novatel receiver info is being written:SVs: 5 GPS, 0 Glonass \r\n"
         "Diff Status: Non-differential Service.\r\n"},
        {TReceiverClass::Sim, 0, 4, 0, 45000, "Is sim receiver.  Terminating Diagnostic Info.",
         "Is sim receiver.\r\nSVs: 4 GPS, 0 Glonass \r\n"
         "Diff Status: No Service, but Valid Time.\r\nTerminating Diagnostic Info."},
        {TReceiverClass::None, 0, 0, 0, 0, nullptr, ""},
    };
    std::string version;
    form->GetSoftwareVersion(version);
    EXPECT_FALSE(version.empty());
    // The expected block starts with the GPS time from the fixture's clock as year/month/day
    // hours:minutes:seconds, followed by the software version line.
    const std::string head = FormatDateTime("yy/mm/dd hh:nn:ss ", gps->GetGPSNow()) +
                             "\r\nSoftware Version: " + version + "\r\n";
    for (const TCase& c : cases) {
        // The file is emptied before each case, so each block is compared on its own.
        sandbox.MakeFile("C/Kestrix/Diagnostic.txt", "");
        Shown.clear();
        form->ReceiverLink.reset();
        TGeneralCom* link = nullptr;
        if (c.Kind != TReceiverClass::None) {
            link = &UseReceiver(c.Kind);
            link->Position.GpsSatellites = c.Gps;
            link->Position.GlonassSatellites = c.Glonass;
            link->Position.PositionTime = c.PositionTime;
        }
        form->GPSStatus = c.Status;
        form->SaveDiagnostics();
        // The written block always ends with one more CRLF after the case's text.
        EXPECT_EQ(Diagnostics(), head + c.Written + "\r\n") << c.Shown;
        EXPECT_EQ(Shown, c.Shown != nullptr ? std::vector<std::string>{c.Shown}
                                            : std::vector<std::string>{});
        // Every case that has a link must leave its information capture running.
        EXPECT_TRUE(link == nullptr || link->CaptureActive) << c.Shown;
    }
}

TEST_F(DiagnosticsTest, TheReceiversAnswerIsAppendedOnceTheCaptureWindowHasPassed) {
    TGeneralCom& link = UseReceiver(TReceiverClass::Ashtec);
    form->SaveDiagnostics();
    const std::string block = Diagnostics();
    bool done = false;
    // The capture window is TGeneralCom::CaptureMs long. An idle pass 100 ms before its end leaves
    // the file unchanged. An idle pass 100 ms past its end ends the capture and appends the link's
    // info header plus CRLF.
    clock.Advance(TGeneralCom::CaptureMs - 100);
    form->ApplicationIdle(nullptr, done);
    EXPECT_EQ(Diagnostics(), block);
    clock.Advance(200);
    form->ApplicationIdle(nullptr, done);
    EXPECT_FALSE(link.CaptureActive);
    EXPECT_EQ(Diagnostics(), block + link.GetInfoHeader() + "\r\n");
}

TEST_F(DiagnosticsTest, ADiagnosticFileThatCannotBeOpenedIsReportedInTheErrorLogOnly) {
    // A folder at the file's path makes the open fail. AppendDiagnostic then writes one error-log
    // line naming the file and shows the pilot nothing.
    sandbox.MakeFolder("C/Kestrix/Diagnostic.txt");
    form->AppendDiagnostic("a line");
    const auto lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Diagnostic.txt"), std::string::npos) << lines[0];
    EXPECT_TRUE(Shown.empty());
}

TEST_F(DiagnosticsTest, AConfirmedResetRunsAtTheNextGPSMessageUnlessAnInformationQueryRuns) {
    TGeneralCom& link = UseReceiver(TReceiverClass::Novatel4);
    form->Settings.BUTTON_RESET_RECEIVER_ONESHOT = true;
    link.StartInfoCapture();
    bool done = false;
    // With the reset confirmed and an info capture still running, a GPS message seen on the idle
    // pass leaves the one-shot set and sends no command.
    form->ReceiverEvents |= F::reGPSMessage;
    form->ApplicationIdle(nullptr, done);
    EXPECT_TRUE(form->Settings.BUTTON_RESET_RECEIVER_ONESHOT) << "waits for the query's end";
    EXPECT_EQ(link.CommandCount(), 0u);

    clock.Advance(TGeneralCom::CaptureMs + 100);
    form->ApplicationIdle(nullptr, done); // the query ends
    // Lock is set here so that the reset can be seen clearing it. The capture has now ended, so
    // this GPS message sends one reset command, clears the one-shot and sets the
    // resetting-receiver status flag.
    gps->Locked = true;
    form->ReceiverEvents |= F::reGPSMessage;
    form->ApplicationIdle(nullptr, done);
    EXPECT_FALSE(form->Settings.BUTTON_RESET_RECEIVER_ONESHOT);
    EXPECT_EQ(link.CommandCount(), 1u) << "the receiver's reset command";
    EXPECT_FALSE(gps->Locked);
    EXPECT_NE(form->StatusFlags & F::sfResettingReceiver, 0);
}

TEST_F(DiagnosticsTest, TheDifferentialSourceFollowsTheSettingsWhenTheReceiverIsSetUp) {
    struct TCase {
        bool Disabled, Omnistar;
        int32_t Omni, Cdgps;
        const char* Shown;
        size_t Commands;
        int OmnistarBeam, CdgpsBeam;
    };
    // When differential is disabled, nothing is sent. With Omnistar default 2, two commands go out
    // and Omnistar beam 2 is chosen. With CDGPS default 1, two commands go out and CDGPS beam 1 is
    // chosen. With CDGPS default -1, nothing is sent and no message is shown.
    const TCase cases[] = {
        {true, true, 2, 1, "Satellite Differential is DISABLED", 0, 0, 0},
        {false, true, 2, 1, "Selecting Omnistar Station", 2, 2, 0},
        {false, false, 2, 1, "Selecting CDGPS Station", 2, 0, 1},
        // Standard WAAS: the receiver keeps its satellite-based corrections.
        {false, false, 2, -1, nullptr, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        auto& link = static_cast<TNovatel4Com&>(UseReceiver(TReceiverClass::Novatel4));
        // The report handlers are bound so that messages raised during set-up reach Shown.
        form->BindReportHandlers(link);
        form->Settings.DIFFERENTIAL_IS_DISABLED = c.Disabled;
        BagConstants().USING_OMNISTAR = c.Omnistar;
        BagConstants().DEFAULT_OMNISTAR = c.Omni;
        BagConstants().DEFAULT_CDGPS = c.Cdgps;
        Shown.clear();
        // The link's set-up end is invoked directly; this is where the differential source is
        // chosen.
        link.OnInitialized(&link);
        EXPECT_EQ(Shown, c.Shown != nullptr ? std::vector<std::string>{c.Shown}
                                            : std::vector<std::string>{});
        EXPECT_EQ(link.CommandCount(), c.Commands);
        EXPECT_EQ(link.OmnistarBeam, c.OmnistarBeam);
        EXPECT_EQ(link.CdgpsBeam, c.CdgpsBeam);
    }
}

TEST_F(DiagnosticsTest, ReportsNeedAnOEM4LinkAndAFailedWriteIsOnlyLogged) {
    UseReceiver(TReceiverClass::Javad);
    // Four report flags are raised on a Javad link. Serving them clears all the flags without
    // writing any of the three report files.
    form->ReportFlags = 0x0F;
    form->ServeReceiverReports();
    EXPECT_EQ(form->ReportFlags, 0);
    for (const char* file : {"LBandInfo.txt", "LBandStat.txt", "RXStatus.txt"})
        EXPECT_FALSE(std::filesystem::exists(sandbox.Native(std::string("C/Kestrix/") + file)))
            << file;

    UseReceiver(TReceiverClass::Novatel4);
    // A folder at RXStatus.txt makes the receiver-status report's write fail. This gives exactly
    // one error-log line naming the file.
    sandbox.MakeFolder("C/Kestrix/RXStatus.txt");
    form->ReportFlags = F::rfReceiverStatus;
    form->ServeReceiverReports();
    const auto lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("RXStatus.txt"), std::string::npos) << lines[0];
}

} // namespace
