// Receiver identification at start-up and the receiver links: the probe
// passes on the identification link, the link of the identified class with the
// form's handlers bound to it, and the switch to the next kind when a receiver
// stops answering during start-up. All in the main thread; link events only
// raise ReceiverEvents bits that the cycle handles on its next tick.

#include "cockpit/TComLinkControl.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/ReceiverClasses.h"
#include "devices/TAshtecCom.h"
#include "devices/TMsgDecoding.h"
#include "devices/TNovatel4Com.h"
#include "devices/TRecIdentCom.h"
#include "platform/rtl/Format.h"

#include <iterator>
#include <span>

namespace {

// Finds out which receiver is attached and keeps a link to it. At start-up, IdentificationStep
// probes through IdentLink at both baud rates on a timed schedule. ReceiverIdentified matches the
// identified class against ReceiverKinds, builds that receiver's link through InitReceiver and
// ends the probing. TryReceiverKind instead walks ReceiverKinds in order. A receiver that stops
// answering during start-up is closed and parked in DisposedLink; over later ticks,
// ReceiverDisposalStep closes it, frees it once no poll is running, and only then starts the next
// kind.
constexpr int64_t ProbeWindowMs = 4000;
constexpr int64_t CaptureWaitMs = 1000;
// Outputs of the OEM4 receiver that carry corrections on its second port.
constexpr bool RtcmOnCom2 = true;

// The text keeps a %s for the receiver name, which Format fills in at each use.
std::string ReceiverFailedText() {
    return "%s " + Translate(0, "Receiver Failed to Open") + "!!!  " +
           Translate(0, "Shutting down system") + "!";
}

// Null when the link is empty or not a TComLinkControl, so IdentCom and ReceiverCom return null
// rather than a link of the wrong type.
TGeneralCom* ComOf(const std::shared_ptr<TLinkControl>& link) {
    auto* control = dynamic_cast<TComLinkControl*>(link.get());
    return control != nullptr ? &control->Link() : nullptr;
}

} // namespace

TRecIdentCom* TFormFlight_Bag::IdentCom() const {
    return dynamic_cast<TRecIdentCom*>(ComOf(IdentLink));
}

TGeneralCom* TFormFlight_Bag::ReceiverCom() const {
    return ComOf(ReceiverLink);
}

// ---------------------------------------------------------------- identification

void TFormFlight_Bag::IdentificationStep() {
    if (IdentStep == isDone)
        return;
    // Releasing IdentLink waits until PollDepth is zero so the link is not freed inside its own
    // poll; isDone then makes every later call return at once.
    if (IdentStep == isFinished) {
        if (PollDepth != 0)
            return; // the link is still in its own poll
        IdentStep = isDone;
        IdentLink.reset();
        return;
    }
    TRecIdentCom* ident = IdentCom();
    if (ident == nullptr || Clock().IsInWindow(IdentWindow))
        return;
    // Each call after the window closes advances one step. The first probing call probes at both
    // rates; 4 s later the second probes at the final rate again and waits 4 s. Capture then runs
    // for 1 s, and the initial rate is probed and captured for 4 s more. Unidentified, that is
    // about 13 s from the first probe to the fatal error.
    switch (IdentStep) {
    case isProbing:
        ident->ProbeAtFinalBaudrate();
        // IdentProbeStarted tells the first visit from the second, so the pass-through handler is
        // bound only once.
        if (IdentProbeStarted) {
            IdentStep = isWaitBeforeCapture;
        } else {
            ident->OnPassThrough = [this](const char* text) { LogReceiverText(text); };
            ident->ProbeAtInitialBaudrate();
            IdentProbeStarted = true;
        }
        IdentWindow = Clock().MakeTimeWindow(ProbeWindowMs);
        break;
    case isWaitBeforeCapture:
        IdentStep = isCaptureFinal;
        IdentWindow = Clock().MakeTimeWindow(CaptureWaitMs);
        ident->SetCaptureMode(true);
        break;
    case isCaptureFinal:
        DebugMessage(std::string("At Final Baudrate, output is: \r\n") + ident->TakeCapturedText());
        IdentStep = isCaptureInitial;
        ident->ProbeAtInitialBaudrate();
        // Capturing empties the line buffer and purges the port; switched off
        // at once, the decoder still reads the answers to this last probe.
        ident->SetCaptureMode(true);
        IdentWindow = Clock().MakeTimeWindow(ProbeWindowMs);
        ident->SetCaptureMode(false);
        break;
    case isCaptureInitial:
        DebugMessage(std::string("At Initial Baudrate, output is: \r\n") +
                     ident->TakeCapturedText());
        ident->SetCaptureMode(false);
        ident->Close();
        IdentStep = isFinished;
        // Reaching this step means no class was matched while the probes ran, and start-up ends
        // with a fatal error naming GPS.
        FatalError(Format(ReceiverFailedText(), "GPS"));
        break;
    default:
        break;
    }
}

void TFormFlight_Bag::ReceiverIdentified(TObject*) {
    TRecIdentCom* ident = IdentCom();
    if (ident == nullptr)
        return;
    const std::span<const TReceiverKind> kinds = ReceiverKinds();
    // The first kind whose class equals the identified class wins; with no match nothing changes
    // and the probing schedule runs on.
    for (int32_t kind = 0; kind < std::ssize(kinds); ++kind) {
        if (kinds[kind].Class != ident->ResultClass)
            continue;
        ReceiverKind = kind;
        if (InitReceiver(kind, true) && ReceiverCom() != nullptr)
            QualityPtr = ReceiverCom()->QualityPtr;
        IdentStep = isFinished;
        return;
    }
}

// ---------------------------------------------------------------- receiver links

bool TFormFlight_Bag::InitReceiver(int32_t Kind, bool Open) {
    TSkyrowGlobals& g = Globals();
    const TReceiverKind& kind = ReceiverKinds()[Kind];
    // `link` stays valid after the move: ownership of the object passes to the control, but the
    // object itself does not move.
    std::unique_ptr<TGeneralCom> created = kind.Create(nullptr);
    TGeneralCom& link = *created;
    ReceiverLink = std::make_shared<TComLinkControl>(std::move(created));
    DebugMessage(Format("Initing %s after %d Milliseconds+", kind.Name,
                        Clock().GetRawMilliseconds() - ReceiverTiming[rtStart]));
    // Sim-class links take the second fitter settings, and all others the first.
    link.FitterSettings = FitterSettings[kind.Class == TReceiverClass::Sim ? 1 : 0];
    // In simulator mode, Novatel4 and Javad links read the simulator's output buffer instead of
    // their port and are relinked whenever that buffer changes.
    if (g.SimulatorMode &&
        (kind.Class == TReceiverClass::Novatel4 || kind.Class == TReceiverClass::Javad)) {
        link.ExternalInput = SimulatorWindow->OutputBuffer();
        SimulatorWindow->SetOnOutputBufferChanged([this] { RelinkSimulatorInput(); });
        DebugMessage("In Sim Receiver");
    }
    const TBagConstants& k = BagConstants();
    link.WaasSet1 = k.TRYING_EGNOS;
    link.WaasSet2 = k.TRYING_WAAS;
    link.SatDiffDisabled = Settings.DIFFERENTIAL_IS_DISABLED;
    link.SetName(kind.Name);
    link.OnLinesReceived = [this](TObject* sender) { ReceiverSentData(sender); };
    link.OnNotResponding = [this](TObject* sender) { ReceiverNotResponding(sender); };
    link.OnOpenFailed = [this](TObject* sender) { ReceiverFailedToOpen(sender); };
    // The receiver is started before its port is opened and purged; its handlers are bound after
    // both.
    link.StartReceiver();
    if (Open)
        link.OpenPortAndPurge();
    BindReceiverHandlers(kind.Class);
    DebugMessage(Format("Looking For a %s Receiver.", link.Name()));
    ShowMessageFmt(Translate(0, "Looking For a %s Receiver."), link.Name());
    // Every path that reaches the end returns true.
    return true;
}

void TFormFlight_Bag::BindReceiverHandlers(TReceiverClass Class) {
    TGeneralCom* link = ReceiverCom();
    if (link == nullptr)
        return;
    // OnInitialized is cleared first so that only a Novatel4 link gets one again, through
    // BindReportHandlers; a class missing from the kind table leaves the link with no handlers.
    link->OnInitialized = nullptr;
    const TReceiverKind* kind = FindReceiverKind(Class);
    if (kind == nullptr)
        return;
    Clock().SetSynchronizing(kind->LocksToPps(Globals().SimulatorMode));
    for (uint8_t message : kind->FixMessages)
        kind->FixDecoder(*link)->AddHandler(
            message, [this](TObject* sender) { ThreadOnReceiverDecode(sender); });
    if (Class == TReceiverClass::Novatel4) {
        // The static_cast assumes the link was created for this class, which holds when Class is
        // the class of the kind InitReceiver just built.
        auto& oem4 = static_cast<TNovatel4Com&>(*link);
        oem4.RtcmOnCom2 = RtcmOnCom2;
        BindReportHandlers(oem4);
    } else if (Class == TReceiverClass::Ashtec) {
        static_cast<TAshtecCom&>(*link).OnNack = [this](const std::string& command) {
            AshtechNackReceived(command);
        };
    }
}

bool TFormFlight_Bag::TryReceiverKind(bool Open) {
    // Clears at most seven timing slots after rtStart, never past the end of ReceiverTiming, so
    // timings from the last try do not mix with this one.
    for (size_t i = rtStart + 1; i < rtStart + 8 && i < ReceiverTiming.size(); ++i) {
        ReceiverTiming[i] = 0;
        ReceiverTimingWritten[i] = false;
    }
    bool started = false;
    if (ReceiverKind == -1) {
        // On the first try the setting picks kind 0 or kind 1; later tries step on, e.g. with four
        // kinds ReceiverKind 1 moves to 2, and ReceiverKind 3 takes the fatal branch.
        ReceiverKind = BagConstants().STARTING_RECEIVER_IS_SIM ? 0 : 1;
        ReceiverTiming[rtStart] = Clock().GetRawMilliseconds();
        DebugMessage(Format("Initing next receiver: %s", ReceiverKinds()[ReceiverKind].Name));
        started = InitReceiver(ReceiverKind, Open);
    } else if (ReceiverKind >= std::ssize(ReceiverKinds()) - 1) {
        // Once the last kind has been tried, the link is disposed and start-up ends with a fatal
        // error.
        DisposeReceiver(ReceiverLink);
        FatalError("All known receivers failed to be identified!!!  Shutting Down!");
        return false;
    } else {
        QualityPtr = nullptr;
        ++ReceiverKind;
        ReceiverTiming[rtStart] = Clock().GetRawMilliseconds();
        DebugMessage(Format("Initing next receiver: %s", ReceiverKinds()[ReceiverKind].Name));
        started = InitReceiver(ReceiverKind, Open);
    }
    if (started && ReceiverCom() != nullptr)
        QualityPtr = ReceiverCom()->QualityPtr;
    return started;
}

void TFormFlight_Bag::DisposeReceiver(std::shared_ptr<TLinkControl>& Link) {
    if (!Link)
        return;
    Link->ClosePort();
    // The link is parked rather than freed, since a poll may still be running inside it;
    // ReceiverDisposalStep frees it later.
    DisposedLink = Link;
    Link.reset();
}

void TFormFlight_Bag::ReceiverDisposalStep() {
    // Takes one step per call: it closes the parked link if still open, frees it once no poll
    // runs, and only when nothing is parked acts on a pending switch to the next kind.
    if (DisposedLink) {
        if (DisposedLink->PortIsOpen()) {
            DebugMessage("Closing receiver to dispose");
            DisposedLink->ClosePort();
            DebugMessage("Receiver is Closed");
        } else if (PollDepth == 0) {
            DebugMessage("Disposing receiver");
            DisposedLink.reset();
            DebugMessage("Receiver is Disposed");
        }
    } else if (ReceiverSwitchRequested) {
        TryReceiverKind(true);
        ReceiverSwitchRequested = false;
    }
}

void TFormFlight_Bag::ReceiverNotRespondingStep() {
    if (StartUpFinished || !ReceiverLink)
        return; // a silent receiver in flight is the status display's business
    // The message names the kind that failed, because the switch that moves ReceiverKind on
    // happens in a later ReceiverDisposalStep.
    ReceiverLink->ClosePort();
    DisposeReceiver(ReceiverLink);
    QualityPtr = nullptr;
    ShowMessageFmt(Translate(0, "Did not find a %s Receiver."), ReceiverKinds()[ReceiverKind].Name);
    ReceiverSwitchRequested = true;
}

void TFormFlight_Bag::ReceiverFailedToOpenStep() {
    TGeneralCom* link = ReceiverCom();
    if (link == nullptr)
        return;
    FatalError(Format(ReceiverFailedText(), link->Name()));
}

// ---------------------------------------------------------------- link events

void TFormFlight_Bag::ReceiverSentData(TObject*) {
    ReceiverEvents |= reReceived;
}

void TFormFlight_Bag::ReceiverNotResponding(TObject*) {
    ReceiverEvents |= reNotResponding;
}

void TFormFlight_Bag::ReceiverFailedToOpen(TObject*) {
    ReceiverEvents |= reFailedToOpen;
}

void TFormFlight_Bag::LogReceiverText(const char* Text) {
    DebugMessage(Text != nullptr ? Text : "");
}

void TFormFlight_Bag::AshtechNackReceived(const std::string& Command) {
    LogException(nullptr, "NACK from Ashtech received for command:" + Command);
}

// Also while the simulator window goes (SimulatorWindow is then already
// empty): the links must not keep reading a buffer that is freed.
void TFormFlight_Bag::RelinkSimulatorInput() {
    std::string* buffer = SimulatorWindow != nullptr ? SimulatorWindow->OutputBuffer() : nullptr;
    // Only links already fed from the simulator are repointed; once the window is gone, both get
    // null.
    for (TGeneralCom* link : {static_cast<TGeneralCom*>(IdentCom()), ReceiverCom()})
        if (link != nullptr && link->ExternalInput != nullptr)
            link->ExternalInput = buffer;
}
