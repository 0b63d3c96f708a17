// Simulator mode end to end: a fresh card with the marker yokesim.exe beside
// the program and a scripted joystick route as JOY1. The simulator window
// flies, its NovAtel logs are identified and recorded by the cockpit, and the
// map window follows. Screenshots go to "screenshots" in the test's working
// folder. Also the card tool's frames tables, which the map window needs.

#include "Static/TWinIo.h"
#include "cockpit/SimulatorMainForm.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/TCoordConvert.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/TFormMap.h"
#include "display/TNavInstruments.h"
#include "display/Tframeserver.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TScreen.h"
#include "platform/portio/TFakePortIO.h"
#include "tests/cockpit/CockpitCard.h"
#include "tests/cockpit/RunSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using F = TFormFlight_Bag;
using namespace std::chrono;

// North at 50 m/s for three seconds, then a gentle right turn.
constexpr const char* Route = "# time-ms  X      Y      Z      R      buttons\n"
                              "0          32512  32767  32640  32767  0\n"
                              "3000       32512  32767  32640  32767  0\n"
                              "4000       40000  32767  32640  32767  0\n";

class SimulatorRun : public ::testing::Test {
protected:
    SimulatorRun() {
        TCockpitCard::Make(sandbox);
        // The cockpit's moving map reads the simulator desk's maps on C:.
        RunCardTool({"--card", DataFolder, sandbox.Native("C"), "--root", "kestsim"});
        sandbox.MakeFile("D/prog/yokesim.exe");
        sandbox.MakeFile("route.txt", Route);
        std::filesystem::create_directories(ShotFolder);
    }

    static void RunCardTool(const std::vector<std::string>& args) {
        TChildProgram tool(SCHEMATABLES_PROGRAM, args);
        ASSERT_EQ(tool.Wait(seconds(60)), std::optional<int>(0));
    }

    std::string Shot(TForm& window, const std::string& name) {
        return SaveShot(window, ShotFolder, name);
    }

    std::string Report(const std::string& file) const {
        try {
            return sandbox.ReadFile(file);
        } catch (...) {
            return "(no " + file + ")";
        }
    }

    const std::string DataFolder = std::string(SKYROW_SOURCE_DIR) + "/data";
    const std::filesystem::path ShotFolder = std::filesystem::current_path() / "screenshots";
    TSandboxMachine sandbox{"CD"};
};

// The program's own windows in this process, as the program entry makes them.
class SimulatorDesk : public SimulatorRun {
protected:
    SimulatorDesk() {
        previousApp = Application;
        Application = &app;
        TWinIo::Instance().LoadWith(std::make_shared<TFakePortIO>());
        TMachineConfig config = sandbox.Config();
        config.Set("JOY1", sandbox.Native("route.txt"));
        TMachineConfig::SetCurrent(config);
    }
    ~SimulatorDesk() override {
        form.reset();
        TWinIo::Instance().Unload();
        Application = previousApp;
    }

    TApplication app;
    TGlobalsScope globals;
    TDataModuleAg jobData{nullptr};
    TDataModuleReccy reccyData{nullptr};
    std::unique_ptr<F> form;

private:
    TApplication* previousApp = nullptr;
};

TEST_F(SimulatorDesk, FliesTheCockpitFromTheJoystickAndRecordsTheFlight) {
    auto window = std::make_unique<TFormMain>(nullptr);
    TFormMain* sim = window.get();
    form = std::make_unique<F>(nullptr);
    form->ProgramFile = "D:\\prog\\skyrow32.exe";
    form->DataModuleAg = &jobData;
    form->DataModuleReccy = &reccyData;
    sim->LinkToCockpit(*form);
    Screen().SetMainForm(sim);
    form->SimulatorWindow = std::move(window);
    form->FormCreate();
    ASSERT_TRUE(globals->SimulatorMode);
    ASSERT_TRUE(globals->CardMode);

    std::vector<int> states;
    steady_clock::time_point runningSince{};
    bool closing = false;
    struct TSeen {
        bool Novatel4 = false, MapLinked = false, JoystickPresent = false;
        uint8_t InputSource = 0;
        double Speed = 0;
        TTimedPosition Sim, Fix;
        TGeoPoint MapCentre;
        TRect MapBounds, MapRoom;
        std::string Feed;
        int FeedRight = 0, StatusLineWidth = 0;
    } seen;
    TTimer watch(nullptr);
    watch.SetInterval(10);
    watch.OnTimer = [&](TObject*) {
        if (states.empty() || states.back() != globals->CycleState)
            states.push_back(globals->CycleState);
        if (globals->CycleState == F::csRunning && runningSince == steady_clock::time_point{})
            runningSince = steady_clock::now();
        if (closing || runningSince == steady_clock::time_point{} ||
            steady_clock::now() - runningSince < seconds(5))
            return;
        closing = true;
        seen.Novatel4 = dynamic_cast<TNovatel4Com*>(form->ReceiverCom()) != nullptr;
        seen.JoystickPresent = sim->JoystickPresent;
        seen.InputSource = form->InputSource;
        seen.Speed = sim->SimSpeed;
        seen.Sim = sim->SimPosition;
        seen.Fix = form->Instruments->Converter->CurrentFix;
        ASSERT_NE(sim->MapWindow, nullptr);
        seen.MapLinked = sim->MapWindow->SimulatorLinked;
        seen.MapCentre = sim->MapWindow->ViewCenter;
        seen.MapBounds = sim->MapWindow->BoundsRect();
        seen.MapRoom = sim->BandFreeRect();
        const TLabel* feed = sim->MapWindow->LabelVideoFeed;
        seen.Feed = feed->Caption();
        seen.FeedRight = feed->Left() + feed->Width();
        seen.StatusLineWidth = sim->MapWindow->PanelBottom->ClientWidth();
        Shot(*sim, "simulator-window");
        Shot(*sim->MapWindow, "simulator-map-window");
        Shot(*form, "simulator-cockpit");
        sim->Close(); // the window's close asks the cockpit to close
    };
    RunApplicationWithin(app, 90000, [] { return "the cockpit did not get through in time"; });
    watch.SetEnabled(false);

    // State 4 lasts one cycle from the close request; the watch may miss it.
    std::erase(states, F::csClosing);
    EXPECT_EQ(states, (std::vector<int>{1, 2, 6, 7, 8, 11, 9})) << Report("D/Kestrix/error.txt");
    EXPECT_EQ(form->SimulatorWindow, nullptr) << "the close frees the simulator window";
    EXPECT_TRUE(seen.Novatel4) << "the logs identify an OEM4 receiver";
    EXPECT_TRUE(seen.JoystickPresent);
    EXPECT_EQ(seen.InputSource, F::srcJoystick) << "the pad takes the joystick's keys";
    EXPECT_NEAR(seen.Speed, 50, 1e-9);
    EXPECT_TRUE(seen.MapLinked);
    // The cockpit and the map follow the simulated aircraft (the cockpit one
    // fix behind at most: 5 m at 50 m/s).
    EXPECT_NEAR(seen.Fix.Latitude, seen.Sim.Latitude, 1e-4);
    EXPECT_NEAR(seen.Fix.Longitude, seen.Sim.Longitude, 1e-4);
    EXPECT_NEAR(seen.MapCentre.Lati, seen.Sim.Latitude, 1e-9);
    EXPECT_NEAR(seen.MapCentre.Longi, seen.Sim.Longitude, 1e-9);
    EXPECT_GT(seen.Sim.Longitude, TFormMain::StartLongitude) << "the route turned right";
    // The maximised map window takes the whole window above the status bar,
    // and its status line shows whole.
    EXPECT_EQ(seen.MapBounds, seen.MapRoom);
    EXPECT_NE(seen.Feed.find("Longi: -122.6"), std::string::npos) << seen.Feed;
    EXPECT_LE(seen.FeedRight, seen.StatusLineWidth) << seen.Feed;
    EXPECT_EQ(globals->LiveObjects, 0);
    form.reset();

    // The flight went into the raw store of the card, thinned to its fitted
    // points: north at 50 m/s from the start position, in time order.
    const auto rows = TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    ASSERT_GE(rows.size(), 2u);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_GT(rows[i].GPSNow, rows[i - 1].GPSNow);
        EXPECT_GE(rows[i].Lati, rows[i - 1].Lati);
        EXPECT_NE(rows[i].Status, 0);
    }
    // It flew during the start-up too, unrecorded.
    EXPECT_NEAR(rows.front().Lati, TFormMain::StartLatitude, 0.01);
    EXPECT_NEAR(rows.front().Longi, TFormMain::StartLongitude, 0.01);
    const auto& [before, last] = std::tie(rows[rows.size() - 2], rows.back());
    const double flown = (last.GPSNow - before.GPSNow) * 86400;
    const double metres = (last.Lati - before.Lati) * 111200;
    EXPECT_NEAR(metres / flown, 50, 5);
    EXPECT_NE(Report("D/Kestrix/error.txt").find("In Sim Receiver"), std::string::npos);
}

// The program itself, with the marker beside it: the entry makes the
// simulator window and hands it to the cockpit. Its pilot flies north and
// waits at a cue the cockpit never meets; ended from outside, the program
// says where the pilot waited and what the screen showed.
TEST_F(SimulatorRun, TheProgramFliesInSimulatorModeAndEndsInOrderOnSigterm) {
    std::filesystem::copy_file(SKYROW_PROGRAM, sandbox.Native("D/prog/skyrow32.exe"));
    sandbox.MakeFile("route.txt", "# north at 50 m/s\n"
                                  "0          32512  32767  32640  32767  0\n"
                                  "cue panel 99   # no such panel\n");
    sandbox.MakeFile("drives.conf", "C=" + sandbox.Native("C") + "\nD=" + sandbox.Native("D") +
                                        "\nJOY1=" + sandbox.Native("route.txt") + "\n");
    ::setenv("SKYROW_CONFIG", sandbox.Native("drives.conf").c_str(), 1);
    TChildProgram skyrow(sandbox.Native("D/prog/skyrow32.exe"), {}, sandbox.Native("D/prog"),
                         sandbox.Native("errors.txt"));
    ::unsetenv("SKYROW_CONFIG");
    ASSERT_TRUE(skyrow.Started());
    const auto giveUp = steady_clock::now() + seconds(60);
    while (Report("D/Kestrix/error.txt").find("Got a valid GPS time") == std::string::npos &&
           steady_clock::now() < giveUp && !skyrow.Wait(milliseconds(100)))
        ;
    ASSERT_NE(Report("D/Kestrix/error.txt").find("Got a valid GPS time"), std::string::npos)
        << Report("D/Kestrix/error.txt");
    std::this_thread::sleep_for(seconds(2));
    skyrow.Signal(SIGTERM);
    EXPECT_EQ(skyrow.Wait(seconds(30)), std::optional<int>(0))
        << Report("C/ProgramData/Kestrix/bugreport.txt");
    EXPECT_NE(Report("errors.txt")
                  .find("skyrow: pilot: ended at " + sandbox.Native("route.txt") +
                        " line 3: waiting at cue panel 99; the screen: panel "),
              std::string::npos)
        << Report("errors.txt");

    const auto rows = TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back().Lati, TFormMain::StartLatitude, 0.01);
    EXPECT_NEAR(rows.back().Longi, TFormMain::StartLongitude, 0.01);
    EXPECT_GT(rows.back().Lati, rows.front().Lati);
    // Simulated time does not set the PC clock.
    EXPECT_EQ(Report("C/system-actions.log").find("SetClock"), std::string::npos);
}

// The card tool gives the card and the simulator desk (the fixture made both)
// each an empty frames table, and leaves one that holds a map as it is.
TEST_F(SimulatorRun, TheCardToolMakesEmptyFramesTablesAndKeepsAMap) {
    for (const char* folder : {"D:\\Kestrix\\map", "C:\\kestsim\\map"}) {
        Tframeserver frames(nullptr, folder);
        EXPECT_TRUE(frames.HasIsRLEField()) << folder;
    }

    TTable table(nullptr);
    table.SetDatabaseName("D:\\Kestrix\\map");
    table.SetTableName("frames.db");
    table.Open();
    table.Append();
    table.FieldByName("scale").SetAsInteger(3);
    table.FieldByName("LatIndex").SetAsInteger(7);
    table.FieldByName("LongIndex").SetAsInteger(9);
    table.Post();
    table.Close();
    RunCardTool({"--card", DataFolder, sandbox.Native("D")});
    table.Open();
    EXPECT_EQ(table.RecordCount(), 1);
}

} // namespace
