// The navigation form as the program runs it: a fresh card, the main loop on
// the real clock, and a receiver simulated by gpssim on a pseudo-terminal that
// the machine maps as COM1. Screenshots of the cockpit go to "screenshots"
// in the test's working folder.

#include "Static/TWinIo.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TScreen.h"
#include "platform/portio/TFakePortIO.h"
#include "tests/cockpit/CockpitCard.h"
#include "tests/cockpit/CockpitRunFixture.h"
#include "tests/cockpit/RunSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using F = TFormFlight_Bag;
using namespace std::chrono;

class CockpitRun : public TCockpitRunTest {
protected:
    CockpitRun() { std::filesystem::create_directories(ShotFolder); }

    std::string Shot(const std::string& name) { return SaveShot(*form, ShotFolder, name); }

    bool ErrorLogSays(const std::string& part) const {
        return Card("error.txt").find(part) != std::string::npos;
    }

    const std::filesystem::path ShotFolder = std::filesystem::current_path() / "screenshots";
};

TEST_F(CockpitRun, IdentifiesTheReceiverRecordsItsFixesAndClosesThroughTheCloseStates) {
    StartReceiver({"--turn", "6"});
    ASSERT_TRUE(receiver->Started());
    MakeForm();
    Screen().SetMainForm(form.get());
    form->FormCreate();

    // Follows the cycle state on a 10 ms timer (a state lasts at least one
    // 100 ms cycle) and drives the test's steps from it.
    std::vector<int> states;
    bool identifying = false, closing = false;
    steady_clock::time_point runningSince{};
    struct TSeen {
        bool Novatel4 = false, IdentGone = false, ClockSet = false;
        uint8_t GPSStatus = 0;
        double Latitude = 0;
    } seen;
    auto note = [&] {
        if (states.empty() || states.back() != globals->CycleState)
            states.push_back(globals->CycleState);
    };
    TTimer watch(nullptr);
    watch.SetInterval(10);
    watch.OnTimer = [&](TObject*) {
        note();
        const uint8_t state = globals->CycleState;
        if (!identifying && form->IdentStep == F::isProbing) {
            identifying = true;
            Shot("cockpit-identifying");
        }
        if (state == F::csRunning && runningSince == steady_clock::time_point{})
            runningSince = steady_clock::now();
        if (closing || runningSince == steady_clock::time_point{} ||
            steady_clock::now() - runningSince < seconds(4))
            return;
        closing = true;
        seen.Novatel4 = dynamic_cast<TNovatel4Com*>(form->ReceiverCom()) != nullptr;
        seen.IdentGone = form->IdentLink == nullptr;
        seen.ClockSet = globals->GPSClock->ClockSetFromReceiver;
        seen.GPSStatus = form->Instruments->GPSStatus;
        seen.Latitude = form->Instruments->Converter->CurrentFix.Latitude;
        Shot("cockpit-running");
        for (const auto& [panel, name] :
             {std::pair{12, "cockpit-point-navigation"}, std::pair{1, "cockpit-moving-map"}}) {
            form->PanelHandler->ShowPanel(static_cast<uint8_t>(panel));
            form->fRunInstruments();
            Shot(name);
        }
        form->Close();
        note();
    };
    RunApplicationWithin(app, 90000, [] { return "the cockpit did not get through in time"; });
    watch.SetEnabled(false);

    // State 10 (start-up finished) gives way to 2 within the cycle that finished the start.
    EXPECT_EQ(states, (std::vector<int>{1, 2, 4, 6, 7, 8, 11, 9}));
    EXPECT_TRUE(seen.Novatel4) << "identified as an OEM4 receiver";
    EXPECT_TRUE(seen.IdentGone);
    EXPECT_TRUE(seen.ClockSet);
    EXPECT_NE(seen.GPSStatus, 0);
    EXPECT_NEAR(seen.Latitude, 49.2, 0.1);
    EXPECT_EQ(globals->LiveObjects, 0);
    EXPECT_EQ(form->LabelEditingNavPtInstructs->Caption(), "Enter Button Quits\r\nUp/Down Changes");
    form.reset();

    EXPECT_TRUE(ErrorLogSays("Looking For a Novatel4 Receiver."));
    const std::string actions = sandbox.ReadFile("C/system-actions.log");
    EXPECT_NE(actions.find("SetClock"), std::string::npos) << "the PC clock follows GPS time";
    EXPECT_NE(actions.find("SetTimeZone\tbias 0 name UTC"), std::string::npos);
    EXPECT_NE(sandbox.ReadFile("D/Kestrix/TblCheck.txt").find("RawData"), std::string::npos);

    // The fixes went into the raw store's current table, in time order.
    const auto rows = TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].Lati, 49.2, 0.1);
        EXPECT_NEAR(rows[i].Longi, -122.7, 0.1);
        EXPECT_NE(rows[i].Status, 0);
        if (i > 0) {
            EXPECT_GT(rows[i].GPSNow, rows[i - 1].GPSNow);
        }
    }
}

} // namespace
