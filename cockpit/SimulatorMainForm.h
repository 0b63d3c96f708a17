#pragma once

// The navigation program's (skyrow's) flight simulator window. The class is
// called TFormMain because the cockpit code knows it by that name; it has
// nothing to do with the synchroniser's TFormMain in sync/ (the relaybox
// program's step window) and the two never link into one program.

#include "cockpit/TSimulatorWindow.h"
#include "core/TTimedPosition.h"
#include "display/TDirectionVector.h"
#include "display/TGeoPoint.h"
#include "platform/gui/TForm.h"
#include "platform/joystick/TJoystick.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class TCheckBox;
class TCoordConvert;
class TEdit;
class TFilePipe;
class TFormFlight_Bag;
class TFormMap;
class TImage;
class TJoystick;
class TLabel;
class TMainMenu;
class TMenuItem;
class TPanel;
class TStatusBar;
class TTerminationThread;
class TTimer;
class TButton;

// "Flight Simulation Output": flies a simulated aircraft from a joystick
// (throttle = speed, stick X = turn), shows it on the moving-map window as its
// MDI child, and writes NovAtel OEM4 logs (#BESTPOS and #BESTVELA, and
// #CHANCONFIGLISTA on request) into a text buffer that the receiver link reads
// in place of a serial port. Joystick buttons become the cockpit's keys.
//
// The program entry makes it before the navigation form and hands it over;
// outside simulator mode the navigation form frees it at once. In simulator
// mode the form calls StartForm at its creation, AddMapWindow in its second
// start-up stage and CycleStep on every running cycle; the window's own
// 20 ms timer runs the same step, and master-timer slot 10 steps the flight.
//
// Main thread only (window timers, the master timer, the cockpit's cycle).
class TFormMain : public TForm, public TSimulatorWindow {
public:
    static constexpr double StartLatitude = 49.21;
    static constexpr double StartLongitude = -122.69;
    // The own buffer is emptied before a line when it holds more than this.
    static constexpr size_t OutputTrimLength = 800;
    static constexpr int32_t WatchdogTimeOutMs = 30000;
    static constexpr int32_t SimCheckIntervalMs = 25;
    static constexpr int32_t ErrorShowMs = 5000;
    // The fixed channel-configuration report, checksum included.
    static const std::string& ChannelConfigLine();

    explicit TFormMain(TComponent* owner);
    ~TFormMain() override;

    // --- what the cockpit calls (TSimulatorWindow)
    void StartForm() override;
    void AddMapWindow() override; // AddMap
    std::string* OutputBuffer() override { return FOutputBuffer; }
    void SetOnOutputBufferChanged(std::function<void()> handler) override;
    void CycleStep() override { StartSimulator(); }
    void TakeKeyFocus() override;
    std::string JoystickWhereInScript() const override;

    // Forwards keys, the close request, the joystick's presence and the GPF
    // button to the navigation form.
    void LinkToCockpit(TFormFlight_Bag& cockpit);

    // --- the simulation
    void StartSimulator();
    void initTimers();
    void SimTimerTick();
    void SimCheck();
    void GetJoystickInfo();
    void ProcessButtonPush(uint32_t Buttons);
    void MarkTophatAs(WORD Key, const char* Text);
    // Whole weeks since 6 Jan 1980 and the seconds into the week of a GPS time.
    static void GiveNewWeekSeconds(double GPSTime, int32_t& Week, double& Seconds);
    // The two logs of the current state, each with its checksum.
    std::string getOutStringForNovatelBESTPOS() const;
    std::string getOutStringForNovatelBESTVEL() const;
    // The map window's view-centre event.
    void SetSimPosition(const TGeoPoint& Position);
    // Shows "Error: %s" for 5 s (the main thread waits) and logs it.
    void ShowError(TObject* Sender, const std::exception& E);
    // Ctrl+P: the recorded file replaces the simulator's own logs, or no longer.
    void ToggleReplay();

    // --- event handlers
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormResize(TObject* Sender);
    void FormShow(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void TimerCheckTermThreadTimer(TObject* Sender);
    void ChangeTurnRate(TMenuItem* Item);
    void IncRFID1Click(TObject* Sender);
    void ToolButtonZeroRFIDClick(TObject* Sender);
    void SendChannelMessages1Click(TObject* Sender);
    void CheckBoxSetSprayingClick(TObject* Sender);
    void CheckBoxStallExtrapClick(TObject* Sender);
    void ButtonGPFClick(TObject* Sender);
    void Edit1KeyPress(TObject* Sender, char& Key);

    // --- links to the navigation form (set by LinkToCockpit, or by a test)
    TKeyEvent OnCockpitKeyDown;
    TKeyEvent OnCockpitKeyUp;
    std::function<void()> OnCloseRequest;    // starts the cockpit's close sequence
    std::function<void()> OnJoystickPresent; // the pad takes the joystick's keys
    TJoystickCueHandler OnJoystickCue;       // a scripted joystick's cues
    std::function<void()> OnDelayedCheck;    // the GPF button

    // Where the recorded receiver output for Ctrl+P lies.
    std::string ReplayFileName = "d:\\Kestrix\\swath.asc";

    // --- state
    TTimedPosition SimPosition{StartLatitude, StartLongitude, 0, 0};
    float SimHeight = 0;        // metres
    double SimHeading = 0;      // degrees
    double SimSpeed = 0;        // metres per second, 0..100
    double SimTurnLoad = 0;     // metres per second squared, signed
    TDirectionVector Direction; // east (X) and north (Y) of the last step
    double LastStepTime = 0;    // GPS time of the last step
    int32_t MaxTurnSetting = 25;
    std::string ExtensionText = "EF";
    bool OutputTaken = false;
    bool ChannelRequest = false;
    bool StallExtrapolation = false;
    int JoystickId = 0;
    bool JoystickPresent = false;
    bool JoystickFailed = false;
    bool MapHooked = false;
    bool MapMenusSet = false;
    int32_t RFIDCount = 0;
    uint32_t LastButtons = 0;
    bool Replaying = false;

    std::unique_ptr<TCoordConvert> Converter;
    std::unique_ptr<TJoystick> Joystick;
    std::unique_ptr<TTerminationThread> Watchdog;
    TFilePipe* Replay = nullptr; // frees itself once stopped
    TFormMap* MapWindow = nullptr;
    std::string OwnBuffer;

    // --- controls
    TMainMenu* MainMenu = nullptr;
    TMenuItem* MaxTurnRate = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TImage* Image1 = nullptr;
    TEdit* Edit1 = nullptr;
    TPanel* ToolBarExtras = nullptr;
    TLabel* LabelRFID = nullptr;
    TButton *ToolButtonInc = nullptr, *ToolButtonZeroRFID = nullptr, *ButtonGPF = nullptr;
    TCheckBox *CheckBoxDifferential = nullptr, *CheckBoxBadGPS = nullptr,
              *CheckBoxSpraying = nullptr, *CheckBoxStallExtrap = nullptr;
    std::unique_ptr<TTimer> Timer1;
    std::unique_ptr<TTimer> TimerCheckTermThread;

private:
    void BuildWindow();
    void BuildMenu();
    void BuildToolBar();
    void CaptureJoystick();
    bool TryJoystick(int id);
    void HookMapWindow();
    void FeedMapWindow();
    // Drops the map window after it failed: the flight goes on without it.
    void DropMapWindow(const std::exception& E);
    void AppendLine(const std::string& line);
    void SwitchOutputBuffer(std::string* buffer);
    void ShowRFID();
    // "SOL_COMPUTED,PSRDIFF", or the failed solution while "BadGPS" is checked.
    std::string SolutionText() const;

    std::string* FOutputBuffer = nullptr;
    std::function<void()> OutputBufferChanged;
    bool SimulatorBusy = false;
    bool SimCheckBusy = false;
};
