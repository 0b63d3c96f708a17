// The OEM4 receiver's report files and the diagnostics block, written by the
// running cockpit from what a receiver simulated by gpssim on a
// pseudo-terminal answers: the form runs with its main loop on the real clock
// on a fresh card, and the pilot opens the statistics list and its service
// items.

#include "Static/TWinIo.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/TListPanel.h"
#include "display/TVisPanelHandler.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TScreen.h"
#include "platform/portio/TFakePortIO.h"
#include "tests/cockpit/CockpitCard.h"
#include "tests/cockpit/CockpitRunFixture.h"
#include "tests/cockpit/RunSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace {

using F = TFormFlight_Bag;
using namespace std::chrono;

class ReceiverReportsRun : public TCockpitRunTest {
protected:
    ReceiverReportsRun() {
        StartReceiver();
        MakeForm();
    }

    // Runs the cockpit until it is running, then each step in turn: a step is
    // done when it returns true and is polled every 10 ms until then. The form
    // closes after the last step.
    void RunSteps(std::vector<std::function<bool()>> steps) {
        Screen().SetMainForm(form.get());
        form->FormCreate();
        size_t next = 0;
        bool closing = false;
        TTimer watch(nullptr);
        watch.SetInterval(10);
        watch.OnTimer = [&](TObject*) {
            if (closing || globals->CycleState != F::csRunning)
                return;
            while (next < steps.size() && steps[next]())
                ++next;
            if (next == steps.size()) {
                closing = true;
                form->Close();
            }
        };
        RunApplicationWithin(app, 60000,
                             [&] { return "the cockpit stopped at step " + std::to_string(next); });
        watch.SetEnabled(false);
    }

    // Chooses an item of the shared list as fire on it would.
    void Choose(int index) {
        form->ListPanel->SetSelectedIndex(index);
        form->ListPanel->DoSelectItem();
    }

    size_t Count(const std::string& file, const std::string& part) const {
        const std::string text = Card(file);
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    static std::string WithoutTimes(const std::string& text) {
        static const std::regex time("[A-Z][a-z]{2} \\d{2},\\d{4}  \\d{2}:\\d{2}:\\d{2}");
        return std::regex_replace(text, time, "<time>");
    }
};

TEST_F(ReceiverReportsRun, ReportsGoIntoTheirFilesWhileTheStatisticsAreShown) {
    // The L-band information of an earlier run is replaced, not added to.
    sandbox.MakeFile("D/Kestrix/LBandInfo.txt", "L-Band Info: earlier\r\n");
    std::string info, lbandStat, rxStatus; // as they were before the diagnostics
    RunSteps({
        // The receiver has been set up: it has said its channel configuration.
        [this] { return form->ChannelConfigKnown; },
        // Reports that come while another panel is shown: no L-band
        // information, an empty L-band status line, the status words in full.
        [this] {
            form->Novatel4Com()->RequestLBandStatus();
            form->Novatel4Com()->RequestReceiverStatus();
            return true;
        },
        [this] { return Count("RXStatus.txt", "LNA Voltage at OEM Card") == 1; },
        // The statistics list asks for the reports itself.
        [this] {
            form->HandleStatsRequest();
            return true;
        },
        [&] {
            if (Count("LBandStat.txt", "NOTUSED") < 1 ||
                Count("RXStatus.txt", "LNA Voltage at OEM Card") < 2)
                return false;
            info = Card("LBandInfo.txt");
            lbandStat = Card("LBandStat.txt");
            rxStatus = Card("RXStatus.txt");
            return true;
        },
        // The service item saves the diagnostics; the receiver's answer follows.
        [this] {
            Choose(3);
            Choose(2);
            return true;
        },
        [this] { return Card("Diagnostic.txt").find("#BESTPOSA") != std::string::npos; },
    });

    EXPECT_EQ(info,
              "L-Band Info: Frequency: 1547547, ServiceID c685, Serial No: 738, VBS Subscription "
              "Type: COMMERCIAL, VBS Expiry: Apr 06,2020, HP Subscription Type: UNASSIGNED, HP "
              "Expiry: Unassigned,\r\n");
    const std::string stat =
        "LBand Stats for: <time>\r\n"
        "Measured Frequency: 1547547.0000, Carrier-to-Noise Density Ratio: 43.60\r\n"
        "Lock Time (s): -122.00, Tracking Status of L-Band signal: LOCK, Omni-Star VBS Tracking "
        "Status: OK,\r\n"
        "Bytes fed to standard process: 12, Number standard updates: 3, missed updates: 0,\r\n"
        "Status from the HP or XP process: FAIL, Bytes fed to HP or XP process: 1, hp Status: "
        "NOTUSED\r\n";
    EXPECT_EQ(WithoutTimes(lbandStat), "\r\n" + stat);
    const std::string status = "RX Status Words for: <time>\r\n"
                               "Error: 00000000 Status 00040000\r\n"
                               "RX Receiver Levels for: <time>\r\n"
                               "Board Temp: 42.5C Antenna Current: 3.300A  \r\n"
                               "CPU Core Voltage: 5.01V  Supply Voltage: 1.8V\r\n"
                               "RF Voltage: 0.00V  Internal LNA Voltage: 0.0V\r\n"
                               "General Purpose Analog Voltage: 0.0V  LNA Voltage at OEM Card: "
                               "1.0V\r\n";
    EXPECT_EQ(WithoutTimes(rxStatus), status + status);

    const std::string text = Card("Diagnostic.txt");
    static const std::regex block("\\d{2}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} \r\n"
                                  "Software Version: \\d+\\.\\d+\\.\\d+\\.\\d+\r\n"
                                  "Novatel 4 receiver info is being written:"
                                  "SVs: \\d+ GPS, 0 Glonass \r\n"
                                  "Diff Status: Differential\\.\r\n\r\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, block)) << text;
    // What the receiver sent during the capture follows the block.
    EXPECT_NE(text.find("#BESTPOSA", static_cast<size_t>(found.position(0) + found.length(0))),
              std::string::npos);
}

} // namespace
