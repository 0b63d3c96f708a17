// The instruments beside the GPS receiver: altitude and scanning lasers, the
// compass, the flow controller and the pellet controller with its rate
// control. A device that fails degrades the cockpit to working without it: its
// switch goes off, a message shows, the cycle goes on. Main thread only.

#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/OperatorText.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TDataPipe.h"
#include "devices/TFlowCom.h"
#include "devices/TLaserComm.h"
#include "devices/TPelletFlowComm.h"
#include "devices/TScanLaserCom.h"
#include "devices/TcompassHandler.h"
#include "display/TNavInstruments.h"
#include "platform/gui/TLabel.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>

namespace {

// Both lasers are set to this port. Starting the scanning laser switches off the altitude laser's
// switch and setting.
constexpr uint8_t LaserPort = 3;
// Each scan line reopens a window of this length, and the GPS signal label shows "+" while it is
// open.
constexpr int64_t ScanLaserWindowMs = 300;
// Clock delay after each flow-controller failure message, so the operator can read it.
constexpr int64_t FlowFailureWaitMs = 5000;
// The flow rate a pellet controller starts with, kg/hectare.
constexpr double PelletStartFlowRate = 250;

// Builds the message as the translated reason, then "!!!  ", then the translated advice to use the
// manual controls.
std::string FlowFailureText(const char* what) {
    return Translate(0, what) + "!!!  " +
           Translate(0, "Turn off the Flow Controller and use Manual Controls");
}

} // namespace

// Does nothing unless both the switch and the LASER_ALTI_HOLD_ENABLED setting are on. A missing
// replay file in simulator mode, or a port that will not open, clears the setting, and the laser
// object is then freed at the end.
void TFormFlight_Bag::StartAltitudeLaser() {
    TSkyrowGlobals& g = Globals();
    if (!AltitudeLaserOn || !Settings.LASER_ALTI_HOLD_ENABLED)
        return;
    // In simulator mode any earlier replay is freed before a new one is made.
    if (g.SimulatorMode)
        LaserReplay.reset();
    AltitudeLaser = std::make_unique<TLaserComm>(nullptr);
    AltitudeLaser->SetPort(LaserPort);
    if (g.SimulatorMode) {
        const std::string replay = std::string(1, ProgramDrive) + ":\\kests_ag\\Ag Laser Data.txt";
        if (FileExists(replay)) {
            LaserReplay = std::make_unique<TDataPipe>(100, replay, 10);
            LaserReplay->Start();
            AltitudeLaser->ExternalInput = &LaserReplay->OutputBuffer;
        } else {
            Settings.LASER_ALTI_HOLD_ENABLED = false;
        }
    } else if (!AltitudeLaser->OpenPortAndPurge()) {
        Settings.LASER_ALTI_HOLD_ENABLED = false;
        ShowMessageFmt("%s", Translate(0, "Laser Comport will not open!!!"));
    }
    if (Settings.LASER_ALTI_HOLD_ENABLED) {
        DebugMessage("Activating altitude laser");
    } else {
        DebugMessage("de-Activating altitude laser");
        AltitudeLaser.reset();
    }
}

// In simulator mode a missing replay file leaves ScanningLaserOn set, so the receiver still starts
// but gets no input. A real port that will not open switches the laser off and frees it.
void TFormFlight_Bag::StartScanningLaser() {
    TSkyrowGlobals& g = Globals();
    if (!ScanningLaserOn)
        return;
    AltitudeLaserOn = false;
    Settings.LASER_ALTI_HOLD_ENABLED = false;
    ScanLaser = std::make_unique<TScanLaserCom>(nullptr);
    ScanLaser->SetPort(LaserPort);
    if (g.SimulatorMode) {
        const std::string replay =
            std::string(1, ProgramDrive) + ":\\kests_ag\\Scan Laser Data.txt";
        if (FileExists(replay)) {
            LaserReplay = std::make_unique<TDataPipe>(4200, replay, 60);
            LaserReplay->Start();
            ScanLaser->ExternalInput = &LaserReplay->OutputBuffer;
        }
    } else if (!ScanLaser->OpenPortAndPurge()) {
        ShowMessageFmt("%s", Translate(0, "Laser Comport will not open!!!"));
        ScanningLaserOn = false;
    }
    if (ScanningLaserOn) {
        DebugMessage("Activating Scanning laser");
        ScanLaser->StartReceiver();
        // Each decoded scan line calls ScanLaserReceived on this form.
        ScanLaser->Decoder()->AddHandler(TScanLaserDecoding::ScanLine,
                                         [this](TObject* sender) { ScanLaserReceived(sender); });
    } else {
        DebugMessage("de-Activating altitude laser");
        ScanLaser.reset();
    }
}

// Copies the time and every scan value into the instruments' record. It then marks the scan as
// received and reopens the 300 ms window that HandleReceiverEvents checks for the "+" label.
void TFormFlight_Bag::ScanLaserReceived(TObject*) {
    if (Instruments == nullptr || ScanLaser == nullptr)
        return;
    const TScanRecord& scan = ScanLaser->Decoder()->ScanRecord;
    TLaserScanRecord record;
    record.Time = scan.Time;
    std::copy(std::begin(scan.ScanValues), std::end(scan.ScanValues),
              std::begin(record.ScanValues));
    Instruments->SetLaserScan(record);
    Instruments->ScanReceived = true;
    ScanLaserWindow = Clock().MakeTimeWindow(ScanLaserWindowMs);
}

// Tries the configured port first and port 2 if that fails. The result becomes COMPASS_IS_ENABLED
// and also switches the converter's compass calibration.
void TFormFlight_Bag::StartCompass() {
    TBagConstants& k = BagConstants();
    // The compass is tried at every start, whatever the configuration says.
    k.COMPASS_IS_ENABLED = true;
    ShowMessageFmt("%s", Translate(0, "Loading Compass"));
    Compass = std::make_unique<TcompassHandler>(nullptr);
    Compass->Port = k.COMPASS_COMPORT;
    Compass->UsingRawData = k.USING_RAW_COMPASS_DATA;
    k.COMPASS_IS_ENABLED = Compass->Activate();
    if (!k.COMPASS_IS_ENABLED) {
        Compass->Port = 2;
        k.COMPASS_IS_ENABLED = Compass->Activate();
    }
    if (!k.COMPASS_IS_ENABLED)
        LabelCompass->SetCaption("NO Compass");
    if (Instruments != nullptr && Instruments->Converter != nullptr)
        Instruments->Converter->CompassCalibrationEnabled = k.COMPASS_IS_ENABLED;
}

// A new reading is passed to the converter. It counts as valid only when the compass has neither
// failed nor gone silent. The label then shows the corrected compass heading, for example "C:183"
// for 182.6, or the GPS track heading otherwise.
void TFormFlight_Bag::PollCompass() {
    TBagConstants& k = BagConstants();
    if (Compass == nullptr || !k.COMPASS_IS_ENABLED || Instruments == nullptr ||
        Instruments->Converter == nullptr)
        return;
    TCoordConvert& converter = *Instruments->Converter;
    if (Compass->PollCompass()) {
        converter.SetCompassReading(static_cast<float>(Compass->CompassHeading));
        Instruments->CompassValid = !Compass->CompassFailed() && !Compass->CheckOldCompassSilent();
        LabelCompass->SetCaption(
            Instruments->CompassValid
                ? Format("C:%.0f", static_cast<double>(converter.CorrectedCompassHeading))
                : Format("GPS:%.0f", static_cast<double>(converter.CurrentTrack.Heading)));
    } else if (Compass->CompassFailed()) {
        LabelCompass->SetCaption("C.F.");
    } else if (Compass->CheckOldCompassSilent()) {
        // A silent old compass is switched to the new one. If it still reports the old compass,
        // the compass is disabled and later polls return at once.
        if (Compass->UsingOldCompass()) {
            Compass->SetUsingOldCompass(false);
            if (Compass->UsingOldCompass()) {
                LabelCompass->SetCaption("C.F.");
                k.COMPASS_IS_ENABLED = false;
                return;
            }
        }
        LabelCompass->SetCaption("New Compass");
    }
}

void TFormFlight_Bag::StartFlowController() {
    DebugMessage("Initing Frog");
    FlowLink = std::make_unique<TFlowCom>(nullptr);
    // The handlers are set before the receiver starts and the port opens, so a failure during
    // opening already reaches FlowFailedToOpen.
    FlowLink->OnNotResponding = [this](TObject* sender) { FlowNotResponding(sender); };
    FlowLink->OnOpenFailed = [this](TObject* sender) { FlowFailedToOpen(sender); };
    FlowLink->StartReceiver();
    FlowLink->OpenPortAndPurge();
    FlowControllerOn = FlowLink->IsOpened;
    if (!FlowControllerOn) {
        ShowMessageFmt("%s", FlowFailureText("Flow Control Failed to Open.  You are working "
                                             "WITHOUT automatic Flow Control"));
        Clock().Delay(FlowFailureWaitMs, false);
    }
}

// Switches flow control off, shows the failure and waits, then the cycle goes on without automatic
// flow control.
void TFormFlight_Bag::FlowNotResponding(TObject*) {
    FlowControllerOn = false;
    ShowMessageFmt("%s", FlowFailureText("Flow Control Not Responding.  You are working WITHOUT "
                                         "automatic Flow Control"));
    Clock().Delay(FlowFailureWaitMs, false);
}

void TFormFlight_Bag::FlowFailedToOpen(TObject*) {
    FlowControllerOn = false;
    ShowMessageFmt("%s", FlowFailureText("Flow Control Failed to Open.  You are working WITHOUT "
                                         "automatic Flow Control"));
    Clock().Delay(FlowFailureWaitMs, false);
}

// The selected flow rate is set to 250 kg/hectare whether or not the port opened.
void TFormFlight_Bag::StartPelletController() {
    DebugMessage("Initing Frog");
    PelletPort = std::make_unique<TPelletFlowComm>(nullptr);
    PelletControllerOn = PelletPort->OpenPort();
    if (!PelletControllerOn) {
        ShowMessageFmt("%s", FlowFailureText("Flow Control Failed to Open.  You are working "
                                             "WITHOUT automatic Flow Control"));
        Clock().Delay(FlowFailureWaitMs, false);
    }
    Settings.FLOWRATE_SELECTED = PelletStartFlowRate;
}

// ---------------------------------------------------------------- pellet control

void TFormFlight_Bag::PelletSettings() {
    // In simulator mode the controller follows the selected flow rate after its constants are set.
    Pellet.SetConstants();
    if (Globals().SimulatorMode)
        Pellet.FollowFlowRate(Settings.FLOWRATE_SELECTED);
}

// While the instruments accumulate, starts the stopwatch that the next PelletIntegrate reads, then
// regulates. Otherwise the controller is stopped. The rate is sent in both cases.
void TFormFlight_Bag::PelletControlStep() {
    if (Instruments != nullptr && Instruments->Accumulating) {
        Pellet.Stopwatch = Clock().StartTimerAndGiveID();
        Pellet.Regulate();
    } else {
        Pellet.Stop();
    }
    SendPelletRate();
}

void TFormFlight_Bag::PelletIntegrate() {
    // A zero stopwatch means no control step has started timing, so there is nothing to integrate.
    if (Pellet.Stopwatch == 0)
        return;
    const double e = static_cast<double>(Clock().StopTimerAndGiveElapsed(Pellet.Stopwatch));
    // Clearing the stopwatch makes each elapsed span count once. StepRunning integrates before the
    // next control step starts a new span.
    Pellet.Stopwatch = 0;
    const double loaded = Pellet.Integrate(e);
    if (Instruments != nullptr)
        Instruments->SetLoadFraction(static_cast<float>(loaded));
}

// LastRate is updated even when there is no pellet port to write to.
void TFormFlight_Bag::SendPelletRate() {
    const std::string command = TPelletFlowComm::RateCommand(Pellet.Rate);
    if (PelletPort != nullptr)
        PelletPort->Write(command.data(), static_cast<int32_t>(command.size()));
    Pellet.LastRate = Pellet.Rate;
}
