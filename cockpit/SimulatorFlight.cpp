// The simulator window's flight: the joystick read into speed, turn load and
// cockpit keys, the step that moves the aircraft on the GPS clock, and the
// NovAtel OEM4 logs it writes for the receiver link.

#include "cockpit/CockpitErrors.h"
#include "cockpit/SimulatorMainForm.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "devices/Chcksum.h"
#include "display/TFormMap.h"
#include "platform/app/TApplication.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/TCheckBox.h"
#include "platform/gui/TStatusBar.h"
#include "platform/joystick/TJoystick.h"
#include "platform/joystick/TJoysticks.h"
#include "platform/os/TClock.h"
#include "platform/os/TMachineConfig.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TDateTime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// GPS times here are counted in days, as EncodeDate's values are; multiplying by this gives
// seconds.
constexpr double SecondsPerDay = 86400.0;
// A step longer than this, or a backward one, moves nothing: SimCheck sets its dt to 0.
constexpr double MaxStepSeconds = 0.5;
constexpr double TurnRateLimit = 40.0; // degrees per second
constexpr double KnotsPerMetrePerSecond = 1.9438445;
constexpr int MapScaleIndex = 3;

// Status bar panel indices: speed, turn load, output state and last button.
enum : int { spSpeed = 0, spTurnLoad = 1, spOutput = 2, spButton = 3 };

// Fixed with `decimals` decimals and a decimal point whatever the locale.
std::string Fixed(double value, int decimals) {
    std::string text = Format("%.*f", decimals, value);
    // Format may use the locale's decimal comma, so 49,21 becomes 49.21; the logs are
    // comma-separated, and a comma inside a number would split the field.
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// Clears a flag when the scope ends, also by an exception.
class TBusyFlag {
public:
    explicit TBusyFlag(bool& flag) : Flag(flag) { Flag = true; }
    ~TBusyFlag() { Flag = false; }
    TBusyFlag(const TBusyFlag&) = delete;
    TBusyFlag& operator=(const TBusyFlag&) = delete;

private:
    bool& Flag;
};

} // namespace

const std::string& TFormMain::ChannelConfigLine() {
    // Five channel configurations; the receiver uses number 5.
    static const std::string line = [] {
        const std::string text =
            "#CHANCONFIGLISTA,COM1,0,76.0,FINESTEERING,1629,83964.322,00000000,d1c0,6576;"
            "5,8,1,14,GPSL1,2,12,GPSL1,2,SBASL1,1,12,GPSL1L2,2,12,GPSL1L2,1,SBASL1,"
            "2,10,GPSL1L2,2,SBASL1";
        // Built once, on the first call; the checksum FormatNovatelCrc computes over the line is
        // appended to it.
        return text + FormatNovatelCrc(text.c_str());
    }();
    return line;
}

// ---------------------------------------------------------------- the step

void TFormMain::StartSimulator() {
    // A call made while one is still running returns at once, and a terminating application gets
    // no further step.
    if (SimulatorBusy || (Application != nullptr && Application->Terminated()))
        return;
    TBusyFlag busy(SimulatorBusy);
    try {
        // JoystickFailed stops further capture attempts once no joystick was found or a read
        // failed.
        if (!JoystickPresent && !JoystickFailed)
            CaptureJoystick();
        // Marks the output as taken so the next SimCheck writes logs; SimCheck clears it after
        // writing, so log output is paced by calls to this method, not by the master-timer slot.
        OutputTaken = true;
        // The map is linked only once, on the first call after AddMapWindow made it.
        if (MapWindow != nullptr && !MapMenusSet) {
            MapWindow->LinkToSimulator();
            MapMenusSet = true;
        }
        if (JoystickPresent)
            GetJoystickInfo();
        // MapHooked is set only by HookMapWindow, so while there is no map window the master-timer
        // slot is set up again on each call.
        if (!MapHooked) {
            if (MapWindow != nullptr)
                HookMapWindow();
            initTimers();
        }
    } catch (const std::exception& e) {
        // Errors are shown here and not passed on, so the window timer and the cockpit's cycle
        // keep calling.
        ShowError(this, e);
    }
}

void TFormMain::CaptureJoystick() {
    // Device 0 is tried first, then device 1; JoystickId keeps the one that opened.
    if (TryJoystick(0)) {
        JoystickId = 0;
    } else if (TryJoystick(1)) {
        JoystickId = 1;
    } else {
        // Both flags are set so StartSimulator does not try again and never calls GetJoystickInfo.
        JoystickFailed = true;
        JoystickPresent = false;
        FatalError(Translate(0, "There is no joystick attached to the computer.  This program "
                                "will terminate."));
        return;
    }
    const TJoystickCaps caps = Joystick->Caps();
    DebugMessage(Format("Joystick %d: %s, %d axes, %d buttons", JoystickId + 1, caps.Name,
                        caps.NumAxes, caps.NumButtons));
    JoystickPresent = true;
    // Scripted cues and the cockpit's joystick input are wired only after a joystick opened.
    Joystick->SetCueHandler(OnJoystickCue);
    if (OnJoystickPresent)
        OnJoystickPresent();
}

// A configured joystick that cannot be opened counts as none; why is logged.
bool TFormMain::TryJoystick(int id) {
    try {
        // Only the platform's Exception is caught here; any other exception propagates to the
        // caller.
        Joystick = TJoysticks::Open(id, *TMachineConfig::Current(), TClock::Current());
    } catch (const Exception& e) {
        DebugMessage(e.Message());
        Joystick.reset();
    }
    return Joystick != nullptr;
}

void TFormMain::HookMapWindow() {
    // Hooked before the map is made: a map that fails is reported once and
    // the flight goes on without it.
    MapHooked = true;
    // The map's view centre moves the aircraft, and map keys go through FormKeyDown so cockpit
    // keys work while the map has focus.
    MapWindow->OnViewCenterChanged = [this](TObject*, const TGeoPoint& centre) {
        SetSimPosition(centre);
    };
    MapWindow->OnMapKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
    try {
        MapWindow->SetWindowState(wsMaximized);
        MapWindow->SetMapScale(MapScaleIndex);
    } catch (const std::exception& e) {
        DropMapWindow(e);
    }
}

void TFormMain::DropMapWindow(const std::exception& E) {
    // MapWindow is cleared and the events are detached before the map is freed, so no step or
    // callback reaches a freed map.
    TFormMap* map = MapWindow;
    MapWindow = nullptr;
    map->OnViewCenterChanged = nullptr;
    map->OnMapKeyDown = nullptr;
    FreeComponent(map);
    ShowError(this, E);
}

void TFormMain::initTimers() {
    try {
        TMasterTimer* timer = Globals().MasterTimer;
        if (timer == nullptr)
            throw EMainFormError("The master timer does not exist");
        // The slot calls SimTimerTick every SimCheckIntervalMs (25 ms).
        timer->SetSlotInterval(TMasterTimer::SimCheckSlot, SimCheckIntervalMs);
        timer->SetSlotCallback(TMasterTimer::SimCheckSlot, [this] { SimTimerTick(); });
        timer->SetSlotEnabled(TMasterTimer::SimCheckSlot, true);
    } catch (...) {
        ReRaise<EMainFormError>("initTimers");
    }
}

void TFormMain::SimTimerTick() {
    // The destructor clears the slot's busy mark on every way out, thrown or not, so an error does
    // not leave the slot held.
    struct TReleaseSlot {
        ~TReleaseSlot() {
            if (TMasterTimer* timer = Globals().MasterTimer)
                timer->SetSlotBusy(TMasterTimer::SimCheckSlot, false);
        }
    } release;
    try {
        // SimCheckBusy skips a tick that arrives while a step is still running.
        if (!SimCheckBusy)
            SimCheck();
    } catch (const std::exception& e) {
        ShowError(this, e);
    }
}

void TFormMain::SimCheck() {
    TBusyFlag busy(SimCheckBusy);
    try {
        TGPSClock* clock = Globals().GPSClock;
        if (clock == nullptr)
            throw EMainFormError("The GPS clock does not exist");
        const double t = clock->GetGPSNow();
        // GPS times 25 ms apart give dt = 0.025; after FormShow sets LastStepTime to 0, dt is huge
        // and becomes 0, so the aircraft does not jump.
        double dt = (t - LastStepTime) * SecondsPerDay;
        if (dt > MaxStepSeconds || dt < 0)
            dt = 0;
        LastStepTime = t;

        // Turn rate is load over speed in radians per second, converted to degrees: load 10 m/s²
        // at 50 m/s gives 0.2 rad/s, about 11.5 degrees per second; at standstill it is 0.
        double rate = SimSpeed != 0 ? SimTurnLoad * 180.0 / (std::numbers::pi * SimSpeed) : 0;
        rate = std::clamp(rate, -TurnRateLimit, TurnRateLimit);
        SimHeading += dt * rate;
        if (SimHeading < 360)
            SimHeading += 360;
        if (SimHeading > 360)
            SimHeading -= 360;

        // Metres per degree of latitude at the current position; the longitude step is also
        // divided by the longitude ratio for that position.
        Converter->SetOrigin(SimPosition);
        const double m = Converter->UpdateMetersPerDegree();
        const double k = Converter->LongitudeScaleRatio(SimPosition);
        // The position moves along Direction as the previous step left it; the new heading's
        // direction is taken afterwards, for the map and the next step.
        SimPosition.Latitude += Direction.Y * SimSpeed * dt / m;
        SimPosition.Longitude += Direction.X * SimSpeed * dt / (k * m);
        SimPosition.Time = t;
        Direction = TDirectionVector::FromAngle(SimHeading);
        FeedMapWindow();

        // Both logs are built from the moved position before the taken check, even when they are
        // not written.
        const std::string position = getOutStringForNovatelBESTPOS();
        const std::string velocity = getOutStringForNovatelBESTVEL();
        // Nothing is written until StartSimulator has run since the last write; the output panel
        // then reads blocked.
        if (!OutputTaken) {
            StatusBar1->Panels(spOutput).SetText("blocked");
            return;
        }
        OutputTaken = false;
        // A channel request replaces one pair of position and velocity logs with the
        // channel-configuration line, and is then cleared.
        if (ChannelRequest) {
            AppendLine(ChannelConfigLine());
            ChannelRequest = false;
        } else {
            AppendLine(position);
            AppendLine(velocity);
            StatusBar1->Panels(spOutput).SetText("");
        }
    } catch (...) {
        ReRaise<EMainFormError>("SimCheck");
    }
}

void TFormMain::FeedMapWindow() {
    if (MapWindow == nullptr)
        return;
    try {
        MapWindow->SetAircraftVector(Direction);
        MapWindow->SetAircraftPosition(
            {SimPosition.Latitude, SimPosition.Longitude, SimHeight, SimPosition.Time});
        MapWindow->SetAircraftCursor(true);
    } catch (const std::exception& e) {
        // A failing map is dropped so the flight continues without it.
        DropMapWindow(e);
    }
}

void TFormMain::AppendLine(const std::string& line) {
    // The trim is all or nothing: with 850 characters held, the buffer is emptied and then holds
    // only the new line, so lines the reader has not taken by then are lost.
    if (OwnBuffer.size() > OutputTrimLength)
        OwnBuffer.clear();
    OwnBuffer += line;
    OwnBuffer += "\r\n";
}

void TFormMain::SetSimPosition(const TGeoPoint& Position) {
    // Only latitude and longitude are taken; time and height stay as they are.
    SimPosition.Latitude = Position.Lati;
    SimPosition.Longitude = Position.Longi;
}

// ---------------------------------------------------------------- the joystick

void TFormMain::GetJoystickInfo() {
    try {
        // A missing joystick and a failed read both set the flags that stop further reads and
        // capture attempts.
        if (Joystick == nullptr) {
            JoystickPresent = false;
            JoystickFailed = true;
            MessageDlg("There are no joysticks on this machine", mtInformation, mbOK);
            return;
        }
        TJoystickState state;
        if (Joystick->Read(state) != TJoystickResult::Ok) {
            JoystickPresent = false;
            JoystickFailed = true;
            ShowMessage("The joystick has failed or there is none attached");
            return;
        }
        ProcessButtonPush(state.Buttons);
        // Throttle Z from 0 to 65280 maps to 100 down to 0 m/s: Z = 32640 gives 50. Any result
        // outside 0..100 becomes 0.
        SimSpeed = (1.0 - state.Z / 65280.0) * 100.0;
        if (SimSpeed < 0 || SimSpeed > 100)
            SimSpeed = 0;
        // X of 32512 is centre (d = 0); 0 gives -1 and 65024 gives +1.
        const double d = state.X / 32512.0 - 1.0;
        // The load cap is the menu's setting or half the speed, whichever is less: at 30 m/s with
        // setting 25 it is 15.
        const double c = std::min<double>(MaxTurnSetting, SimSpeed * 0.5);
        // Squaring while keeping the sign makes the stick gentle near centre: d = 0.5 with cap 20
        // gives 5 m/s².
        SimTurnLoad = d * std::fabs(d) * c;
        StatusBar1->Panels(spSpeed).SetText(Format("%.1F Kts", SimSpeed * KnotsPerMetrePerSecond));
        // Load is divided by 10 for display in g, so 25 shows as 2.5 g.
        StatusBar1->Panels(spTurnLoad).SetText(Format("%.1F g", SimTurnLoad * 0.1));
    } catch (...) {
        ReRaise<EMainFormError>("GetJoystickInfo");
    }
}

void TFormMain::ProcessButtonPush(uint32_t Buttons) {
    try {
        // Only a change of buttons sends a key, so a held button fires once.
        if (Buttons == LastButtons)
            return;
        // Only the first set bit in this order counts: 6 (bits 2 and 4) sends W alone. Releasing
        // every button sends key 0 and leaves the panel text unchanged.
        if (Buttons & 4)
            MarkTophatAs('W', "Windowed");
        else if (Buttons & 8)
            MarkTophatAs('D', "SPRAY TOGGLE");
        else if (Buttons & 2)
            MarkTophatAs('R', "RETRIEVE");
        else if (Buttons & 1)
            MarkTophatAs(13, "KEY FIRED");
        else
            MarkTophatAs(0, nullptr);
        // Stored only after the key went through; if sending it threw, the same buttons are sent
        // again on the next read.
        LastButtons = Buttons;
    } catch (...) {
        ReRaise<EMainFormError>("ProcessButtonPush");
    }
}

void TFormMain::MarkTophatAs(WORD Key, const char* Text) {
    // A local copy, because FormKeyDown takes the key by reference and may change it.
    WORD key = Key;
    FormKeyDown(this, key, 0);
    if (Text != nullptr)
        StatusBar1->Panels(spButton).SetText(Text);
}

// ---------------------------------------------------------------- the logs

void TFormMain::GiveNewWeekSeconds(double GPSTime, int32_t& Week, double& Seconds) {
    // Days since the GPS epoch: an epoch plus 10.5 days gives week 1 and 3.5 days, which is 302400
    // seconds.
    const double days = GPSTime - EncodeDate(1980, 1, 6);
    Week = static_cast<int32_t>(std::floor(days / 7));
    Seconds = (days - Week * 7.0) * SecondsPerDay;
}

std::string TFormMain::SolutionText() const {
    return CheckBoxBadGPS->Checked() ? "V_H_LIMIT,NONE" : "SOL_COMPUTED,PSRDIFF";
}

std::string TFormMain::getOutStringForNovatelBESTPOS() const {
    int32_t week = 0;
    double seconds = 0;
    GiveNewWeekSeconds(SimPosition.Time, week, seconds);
    // Week, seconds into the week with 3 decimals, solution, latitude and longitude with 8
    // decimals, height with 4, and ExtensionText as the last field before the checksum.
    const std::string line =
        Format("#BESTPOS,COM1,0,31.0,FINESTEERING,%D,%s,00040000,5615,1541;%s,%s,%s,%s,-16.2712,"
               "WGS84,0.5,0.5,0.5,\"AAAA\",1.000,0.000,8,8,8,8,0,01,0,%s",
               week, Fixed(seconds, 3), SolutionText(), Fixed(SimPosition.Latitude, 8),
               Fixed(SimPosition.Longitude, 8), Fixed(SimHeight, 4), ExtensionText);
    return line + FormatNovatelCrc(line.c_str());
}

std::string TFormMain::getOutStringForNovatelBESTVEL() const {
    int32_t week = 0;
    double seconds = 0;
    GiveNewWeekSeconds(SimPosition.Time, week, seconds);
    // Speed is written in metres per second with 4 decimals and heading with 6.
    const std::string line =
        Format("#BESTVELA,COM1,0,61.0,FINESTEERING,%D,%s,00040000,827b,1984;%s,0.250,4.000,%s,%s,"
               "%s,0.0",
               week, Fixed(seconds, 3), SolutionText(), Fixed(SimSpeed, 4), Fixed(SimHeading, 6),
               "0.1000");
    return line + FormatNovatelCrc(line.c_str());
}
