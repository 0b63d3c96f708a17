// The flight simulator window on a test machine: a virtual clock, the
// cockpit's GPS clock and master timer in simulator mode, and a scripted
// joystick given as JOY1.

#include "cockpit/CockpitErrors.h"
#include "cockpit/SimulatorMainForm.h"
#include "cockpit/TFilePipe.h"
#include "core/TCoordConvert.h"
#include "devices/Chcksum.h"
#include "platform/gui/TCheckBox.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TStatusBar.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/rtl/TDateTime.h"
#include "tests/cockpit/CockpitFixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// A timeline row: throttle at half (50 m/s), stick centred (no turn).
constexpr const char* Cruise = "0 32512 32767 32640 32767 0\n";

class SimulatorWindow : public CockpitTest {
protected:
    // Sets simulator mode in the constructor body, so the flag is already on when a test's Start
    // builds the window.
    SimulatorWindow() { globals->SimulatorMode = true; }
    // Freeing the window in the destructor body makes it go before the CockpitTest base and its
    // clock, timer and sandbox are torn down.
    ~SimulatorWindow() override { sim.reset(); }

    // Starts the window as the cockpit does, with `timeline` as joystick 1
    // (none at all when empty), and runs its first step.
    void Start(const std::string& timeline, const std::string& joy1 = "joy1.txt") {
        TMachineConfig config = sandbox.Config();
        // With an empty timeline no file is made, yet JOY1 still names it, so the window is
        // pointed at a file that does not exist; the missing-joystick test relies on this.
        if (!timeline.empty())
            sandbox.MakeFile(joy1, timeline);
        config.Set("JOY1", sandbox.Native(joy1));
        TMachineConfig::SetCurrent(config);
        sim = std::make_unique<TFormMain>(nullptr);
        // Keys the window would hand to the cockpit are recorded here with their shift state
        // instead, so tests can compare exactly what was forwarded.
        sim->OnCockpitKeyDown = [this](TObject*, WORD& key, TShiftState shift) {
            Keys.push_back({key, shift});
        };
        // Tests that answer cues set OnCue before calling Start.
        sim->OnJoystickCue = OnCue;
        sim->StartForm();
        sim->StartSimulator();
    }

    // One flight step `ms` after the last, the cockpit having run meanwhile.
    void Step(int64_t ms) {
        // The clock moves first so that SimCheck sees `ms` of elapsed time. StartSimulator stands
        // in for a cockpit cycle: without it SimCheck writes nothing and shows "blocked".
        clock.Advance(ms);
        sim->StartSimulator();
        sim->SimCheck();
    }

    // Splits OwnBuffer at each "\r\n". A trailing piece with no line end is dropped, and an empty
    // buffer gives no lines.
    std::vector<std::string> BufferLines() const {
        std::vector<std::string> lines;
        const std::string& text = sim->OwnBuffer;
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    struct TKey {
        WORD Key;
        TShiftState Shift;
        // The defaulted equality lets whole vectors of keys be compared in one EXPECT_EQ.
        bool operator==(const TKey&) const = default;
    };
    std::vector<TKey> Keys;
    TJoystickCueHandler OnCue;
    std::unique_ptr<TFormMain> sim;
};

// GPS time starts at week 0, second 0 on 6 January 1980. 17 May 2024 is a Friday, five days into
// week 2314, so 5 × 86400 + 10 × 3600 = 468000 s.
TEST_F(SimulatorWindow, WeekAndSecondsCountFromTheStartOfGPSTime) {
    int32_t week = -1;
    double seconds = -1;
    TFormMain::GiveNewWeekSeconds(EncodeDate(1980, 1, 6), week, seconds);
    EXPECT_EQ(week, 0);
    EXPECT_NEAR(seconds, 0, 1e-6);
    TFormMain::GiveNewWeekSeconds(EncodeDateTime(2024, 5, 17, 10, 0, 0, 0), week, seconds);
    EXPECT_EQ(week, 2314);
    EXPECT_NEAR(seconds, 468000, 1e-3);
}

// The header's 2314,468000.100 is that same instant plus the 100 ms step. Expected text is
// compared only up to '*', because the checksum after it is checked separately below.
TEST_F(SimulatorWindow, WritesBothLogsWithTheirChecksumsAndTheFailedSolutionOnRequest) {
    Start(Cruise);
    Step(100);
    const std::string position = sim->getOutStringForNovatelBESTPOS();
    EXPECT_EQ(position.substr(0, position.find('*')),
              "#BESTPOS,COM1,0,31.0,FINESTEERING,2314,468000.100,00040000,5615,1541;"
              "SOL_COMPUTED,PSRDIFF,49.21000000,-122.69000000,0.0000,-16.2712,WGS84,0.5,0.5,0.5,"
              "\"AAAA\",1.000,0.000,8,8,8,8,0,01,0,EF");
    const std::string velocity = sim->getOutStringForNovatelBESTVEL();
    EXPECT_EQ(velocity.substr(0, velocity.find('*')),
              "#BESTVELA,COM1,0,61.0,FINESTEERING,2314,468000.100,00040000,827b,1984;"
              "SOL_COMPUTED,PSRDIFF,0.250,4.000,50.0000,360.000000,0.1000,0.0");
    // The channel report line is checked along with the two fix logs, each needing a '*' and a
    // valid CRC.
    for (const std::string& line : {position, velocity, TFormMain::ChannelConfigLine()}) {
        const size_t star = line.find('*');
        ASSERT_NE(star, std::string::npos) << line;
        EXPECT_TRUE(CheckNovatelCrc(line.c_str(), line.c_str() + star + 1)) << line;
    }
    // One step appends exactly one position line and then one velocity line.
    EXPECT_EQ(BufferLines(), (std::vector<std::string>{position, velocity}));

    // While "bad GPS" is checked, both logs report the V_H_LIMIT,NONE solution instead of
    // SOL_COMPUTED,PSRDIFF.
    sim->CheckBoxBadGPS->SetChecked(true);
    for (const std::string& line :
         {sim->getOutStringForNovatelBESTPOS(), sim->getOutStringForNovatelBESTVEL()})
        EXPECT_NE(line.find(";V_H_LIMIT,NONE,"), std::string::npos) << line;
}

TEST_F(SimulatorWindow, ThrottleGivesTheSpeedAndTheStickATurnLimitedByTheSpeed) {
    struct TCase {
        uint32_t X, Z;
        double Speed, TurnLoad;
    };
    // Full stick: d = 65535 / 32512 - 1; the load limit is the smaller of
    // 25 (2.5 g) and half the speed.
    const double full = 65535 / 32512.0 - 1;
    // X = 32512 centres the stick. Throttle Z of 0, 32640, 58752 and 65535 gives 100, 50, 10 and 0
    // m/s. Full right at 50 m/s gives full² × 25 ≈ 1.0157² × 25 ≈ 25.79. Full left keeps the sign,
    // giving -25 for d = -1. At 10 m/s the limit is 5.
    for (const TCase c : {TCase{32512, 0, 100, 0}, TCase{32512, 32640, 50, 0},
                          TCase{32512, 65535, 0, 0}, TCase{65535, 32640, 50, full * full * 25},
                          TCase{0, 32640, 50, -25}, TCase{65535, 58752, 10, full * full * 5}}) {
        Start(Format("0 %d 32767 %d 32767 0\n", c.X, c.Z));
        EXPECT_NEAR(sim->SimSpeed, c.Speed, 1e-9) << c.X << " " << c.Z;
        EXPECT_NEAR(sim->SimTurnLoad, c.TurnLoad, 1e-9) << c.X << " " << c.Z;
    }
    // These panels show the last case: 10 m/s is 19.4 knots, and a load of full² × 5 ≈ 5.16 is
    // shown divided by ten as 0.5 g.
    EXPECT_EQ(sim->StatusBar1->Panels(0).Text(), "19.4 Kts");
    EXPECT_EQ(sim->StatusBar1->Panels(1).Text(), Format("%.1F g", full * full * 0.5));
}

TEST_F(SimulatorWindow, FliesOnTheStepsAndStandsStillOverAGapOfMoreThanHalfASecond) {
    Start(Cruise);
    // The steps that follow cover 1 s at 50 m/s heading north: 50 m of latitude, turned into
    // degrees with the metres per degree at the start point.
    Step(100); // the first step after the window was shown does not move
    const TTimedPosition start = sim->SimPosition;
    EXPECT_DOUBLE_EQ(start.Latitude, TFormMain::StartLatitude);
    for (int i = 0; i < 10; ++i)
        Step(100);
    // Heading north (360) at 50 m/s for one second: 50 m of latitude.
    TCoordConvert converter;
    converter.SetOrigin(start);
    EXPECT_NEAR(sim->SimPosition.Latitude - start.Latitude,
                50.0 / converter.UpdateMetersPerDegree(), 1e-9);
    EXPECT_NEAR(sim->SimPosition.Longitude, start.Longitude, 1e-12);
    // North is reported as 360, not 0.
    EXPECT_DOUBLE_EQ(sim->SimHeading, 360);
    EXPECT_DOUBLE_EQ(sim->SimPosition.Time, gps->GetGPSNow());

    const TTimedPosition before = sim->SimPosition;
    // A 600 ms gap is over half a second, so the aircraft does not move but its time still
    // advances.
    Step(600);
    EXPECT_DOUBLE_EQ(sim->SimPosition.Latitude, before.Latitude);
    EXPECT_GT(sim->SimPosition.Time, before.Time);
}

TEST_F(SimulatorWindow, TurnsKeepTheHeadingAboveZeroAndUpToThreeSixty) {
    // Full right (65535) gives a positive load and full left (0) a negative one.
    for (const auto& [x, after] : {std::pair{65535u, 1.0}, std::pair{0u, -1.0}}) {
        Start(Format("0 %d 32767 32640 32767 0\n", x));
        Step(100);
        Step(100);
        // 0.1 s at the turn rate load / speed, in degrees per second.
        const double rate = sim->SimTurnLoad * 180 / (std::numbers::pi * sim->SimSpeed);
        const double expected = after > 0 ? 0.1 * rate : 360 + 0.1 * rate;
        EXPECT_NEAR(sim->SimHeading, expected, 1e-4) << x; // steps timed in days
        EXPECT_GT(sim->SimHeading, 0);
        EXPECT_LE(sim->SimHeading, 360);
        // The aircraft moves along the heading of the step before.
        Step(100);
        // The third step flies along the turned heading, so longitude grows east of the start only
        // on a right turn.
        EXPECT_EQ(sim->SimPosition.Longitude > TFormMain::StartLongitude, after > 0) << x;
    }
}

TEST_F(SimulatorWindow, WritesNothingWhileTheCockpitHasNotRunAndKeepsItsBufferShort) {
    Start(Cruise);
    Step(100);
    const std::string written = sim->OwnBuffer;
    // A second SimCheck with no StartSimulator in between leaves the buffer as it was.
    sim->SimCheck(); // no cockpit cycle in between
    EXPECT_EQ(sim->OwnBuffer, written);
    EXPECT_EQ(sim->StatusBar1->Panels(2).Text(), "blocked");
    Step(100);
    EXPECT_EQ(sim->StatusBar1->Panels(2).Text(), "");

    // The buffer may exceed OutputTrimLength by at most one step's output plus 8 characters, over
    // 50 steps.
    const size_t twoLines = written.size() + 8;
    for (int i = 0; i < 50; ++i) {
        Step(100);
        ASSERT_LE(sim->OwnBuffer.size(), TFormMain::OutputTrimLength + twoLines);
    }
}

TEST_F(SimulatorWindow, AChannelRequestWritesTheChannelReportOnceInPlaceOfAFix) {
    Start(Cruise);
    sim->SendChannelMessages1Click(nullptr);
    // The step after a channel request writes only the channel report and clears the request. The
    // following step adds the usual two logs, giving three lines.
    Step(100);
    EXPECT_EQ(BufferLines(), std::vector<std::string>{TFormMain::ChannelConfigLine()});
    EXPECT_FALSE(sim->ChannelRequest);
    Step(100);
    EXPECT_EQ(BufferLines().size(), 3u);
}

TEST_F(SimulatorWindow, JoystickButtonsBecomeCockpitKeysOncePerChange) {
    Start(Cruise);
    struct TCase {
        uint32_t Buttons;
        std::vector<WORD> Keys;
        const char* Panel;
    };
    // A key is sent only when the button mask changes. Button 1 sends Enter (13), adding 4 to a
    // held 1 sends 'W', 8 sends 'D' and 2 sends 'R'. Letting go sends key 0. Panel 3 keeps the
    // last named action.
    for (const TCase& c :
         {TCase{1, {13}, "KEY FIRED"}, TCase{1, {}, "KEY FIRED"}, TCase{5, {'W'}, "Windowed"},
          TCase{0, {0}, "Windowed"}, TCase{8, {'D'}, "SPRAY TOGGLE"}, TCase{2, {'R'}, "RETRIEVE"},
          // The hat buttons send no key of their own: a change to them alone
          // is a change to none of the four, key 0; holding them sends nothing.
          TCase{16, {0}, "RETRIEVE"}, TCase{16, {}, "RETRIEVE"}, TCase{32, {0}, "RETRIEVE"},
          TCase{64, {0}, "RETRIEVE"}, TCase{128, {0}, "RETRIEVE"}, TCase{0, {0}, "RETRIEVE"},
          TCase{128 | 1, {13}, "KEY FIRED"}}) {
        Keys.clear();
        sim->ProcessButtonPush(c.Buttons);
        std::vector<WORD> keys;
        for (const TKey& k : Keys) {
            keys.push_back(k.Key);
            // Every key from a button is sent with no shift.
            EXPECT_EQ(k.Shift, 0u);
        }
        EXPECT_EQ(keys, c.Keys) << c.Buttons;
        EXPECT_EQ(sim->StatusBar1->Panels(3).Text(), c.Panel) << c.Buttons;
    }
    // The scripted joystick's buttons take the same road.
    Keys.clear();
    // The row at 1000 ms presses button 1, so a 1000 ms step reaches it and sends Enter once.
    Start("0 32512 32767 32640 32767 0\n1000 32512 32767 32640 32767 1\n");
    Step(1000);
    EXPECT_EQ(Keys, (std::vector<TKey>{{13, 0}}));
}

TEST_F(SimulatorWindow, AScriptedJoystickWaitsAtACueUntilTheCockpitAnswersIt) {
    bool met = false;
    std::vector<std::string> asked;
    OnCue = [&](const std::string& cue) {
        asked.push_back(cue);
        return met;
    };
    // The "cue panel 10" line stops the script before the button row. OnCue is asked with the text
    // after "cue", and while it returns false even 5 s does not get past it.
    Start("0 32512 32767 32640 32767 0\ncue panel 10\n0 32512 32767 32640 32767 1\n");
    Step(5000);
    EXPECT_TRUE(Keys.empty()) << "fire waits for the area list, however long it takes";
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "panel 10");
    met = true;
    // Once the cue is answered, the next step goes on to the button row and fires Enter.
    Step(100);
    EXPECT_EQ(Keys, (std::vector<TKey>{{13, 0}}));
}

TEST_F(SimulatorWindow, ControlKeysWorkTheWindowAndEveryOtherKeyGoesToTheCockpit) {
    Start(Cruise);
    struct TCase {
        WORD Key;
        TShiftState Shift;
        float Height;
        bool Forwarded;
    };
    const TShiftState both = ssShift | ssCtrl;
    // Ctrl+D/U moves the height by 0.2 and Ctrl+Shift+D/U by 10. Ctrl+Shift+Insert is kept by the
    // window. Any other key, including Ctrl+Alt+U, is forwarded. SimHeight is reset each case so
    // that each change is measured from zero.
    for (const TCase& c :
         {TCase{'D', ssCtrl, -0.2f, false}, TCase{'U', ssCtrl, 0.2f, false},
          TCase{'D', both, -10, false}, TCase{'U', both, 10, false},
          TCase{VK_INSERT, both, 0, false}, TCase{'D', 0, 0, true}, TCase{'X', ssCtrl, 0, true},
          TCase{'U', ssAlt | ssCtrl, 0, true}, TCase{VK_RETURN, 0, 0, true}}) {
        Keys.clear();
        sim->SimHeight = 0;
        WORD key = c.Key;
        sim->FormKeyDown(sim.get(), key, c.Shift);
        EXPECT_FLOAT_EQ(sim->SimHeight, c.Height) << c.Key << "/" << c.Shift;
        EXPECT_EQ(Keys.size(), c.Forwarded ? 1u : 0u) << c.Key << "/" << c.Shift;
    }
    EXPECT_FALSE(sim->ToolBarExtras->Visible());

    // Ctrl+Insert shows the test switches and marks the position "EE"; again
    // hides them ("EF"). "Spraying" marks it "FF" while checked.
    WORD insert = VK_INSERT;
    sim->FormKeyDown(sim.get(), insert, ssCtrl);
    EXPECT_TRUE(sim->ToolBarExtras->Visible());
    EXPECT_EQ(sim->ExtensionText, "EE");
    sim->CheckBoxSpraying->SetChecked(true);
    EXPECT_EQ(sim->ExtensionText, "FF");
    sim->FormKeyDown(sim.get(), insert, ssCtrl);
    EXPECT_FALSE(sim->ToolBarExtras->Visible());
    EXPECT_FALSE(sim->CheckBoxSpraying->Checked());
    EXPECT_EQ(sim->ExtensionText, "EF");
    // The extension text ends the BESTPOS log just before its '*'.
    EXPECT_NE(sim->getOutStringForNovatelBESTPOS().find(",EF*"), std::string::npos);
}

TEST_F(SimulatorWindow, ReplaySwitchesTheLinksToTheRecordedFileAndBack) {
    Start(Cruise);
    int changes = 0;
    sim->SetOnOutputBufferChanged([&] { ++changes; });
    sim->ReplayFileName = "D:\\replay\\swath.asc";
    WORD p = 'P';
    // Ctrl+P with no file on disk throws, and the links stay on the window's own buffer.
    EXPECT_THROW(sim->FormKeyDown(sim.get(), p, ssCtrl), EMainFormError) << "no file yet";
    EXPECT_EQ(sim->OutputBuffer(), &sim->OwnBuffer);

    sandbox.MakeFile("D/replay/swath.asc", "#BESTPOSA,recorded\r\n");
    sim->FormKeyDown(sim.get(), p, ssCtrl);
    ASSERT_NE(sim->Replay, nullptr);
    EXPECT_EQ(sim->OutputBuffer(), &sim->Replay->OutputBuffer);
    TFilePipe* pipe = sim->Replay;
    // The simulator's own lines go on meanwhile, unread.
    sim->StartSimulator();
    sim->SimCheck();
    EXPECT_EQ(BufferLines().size(), 2u);
    sim->FormKeyDown(sim.get(), p, ssCtrl);
    EXPECT_EQ(sim->OutputBuffer(), &sim->OwnBuffer);
    sim->FormKeyDown(sim.get(), p, ssCtrl);
    EXPECT_EQ(sim->Replay, pipe) << "the same pipe plays on";
    EXPECT_EQ(sim->OutputBuffer(), &pipe->OutputBuffer);
    sim->FormKeyDown(sim.get(), p, ssCtrl);
    // Each Ctrl+P switch fires the change handler, four in all.
    EXPECT_EQ(changes, 4);
    // The pipe frees itself once stopped: the test's clock and files must
    // outlive its last wait.
    bool pipeEnded = false;
    pipe->OnTerminate = [&](TObject*) { pipeEnded = true; };
    sim.reset(); // stops the pipe
    EXPECT_EQ(changes, 5);
    // The pipe's termination is delivered through the application's synchronize queue, so it is
    // served here until the pipe has ended.
    app.ServeSynchronizeUntil([&] { return pipeEnded; });
}

TEST_F(SimulatorWindow, GoingAwayLetsTheLinksGoAndStopsItsTimerSlot) {
    Start(Cruise);
    // Start enabled the SimCheck slot. One tick after a cockpit cycle writes a fix, as Step does.
    timer->SetRunning(true);
    EXPECT_TRUE(timer->GetSlotEnabled(TMasterTimer::SimCheckSlot));
    clock.Advance(100);
    sim->StartSimulator();
    timer->Tick();
    EXPECT_EQ(BufferLines().size(), 2u) << "slot 10 steps the flight";

    std::vector<std::string*> relinked;
    TFormMain* window = sim.get();
    sim->SetOnOutputBufferChanged([&] { relinked.push_back(window->OutputBuffer()); });
    sim.reset();
    // Destroying the window reports the change once, with no buffer left to read.
    EXPECT_EQ(relinked, std::vector<std::string*>{nullptr});
    EXPECT_FALSE(timer->GetSlotEnabled(TMasterTimer::SimCheckSlot));
    // A tick after the window is gone must not reach it, because its slot is off.
    clock.Advance(100);
    timer->Tick();
}

TEST_F(SimulatorWindow, WithoutAJoystickTheProgramEnds) {
    bool closed = false;
    globals->CloseNavigationForm = [&] { closed = true; };
    // The fatal error waits 10 s on the GPS clock before it closes.
    std::thread waiter([this] {
        clock.WaitForTimedWaiters(1);
        clock.Advance(10000);
    });
    Start("", "missing-timeline.txt");
    waiter.join();
    EXPECT_TRUE(sim->JoystickFailed);
    EXPECT_FALSE(sim->JoystickPresent);
    EXPECT_TRUE(closed);
    bool logged = false;
    // The error log must hold the no-joystick message on some line.
    for (const std::string& line : ErrorLogLines())
        logged |= line.find("There is no joystick attached to the computer.") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
