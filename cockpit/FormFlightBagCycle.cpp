// The cockpit's 100 ms idle cycle: receiver events, status display, master
// timer and the cycle state machine from start-up to an orderly close.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TInstrumentThread.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TDataPipe.h"
#include "devices/TScanLaserCom.h"
#include "display/TNavInstruments.h"
#include "platform/app/TApplication.h"
#include "platform/gui/TLabel.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InvariantChecks.h"
#include "platform/rtl/TScopeGuard.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Line break placed between the sentences of the operator messages in ServeJobError and
// CheckMasterTimer.
const char* const CRLF = "\r\n";
// Length of the pellet time window that StepRunning renews. The window is shorter than the 100 ms
// cycle, so it has normally run out by the next cycle and the pellet step runs about once a cycle.
constexpr int64_t PelletWindowMs = 50;

using F = TFormFlight_Bag;

// One allowed change of Globals().CycleState, from From to To. A From of 0 lets csStarting or
// csClosing be set while the state still holds the value 0.
struct TCycleMove {
    uint8_t From, To;
};

// The moves listed beside the state values in TFormFlight_Bag.h.
constexpr TCycleMove CycleMoves[] = {
    {0, F::csStarting},
    {F::csStarting, F::csStartupFinished},
    {F::csRunning, F::csStartupFinished},
    {F::csQuitPending, F::csStartupFinished},
    {F::csClosing, F::csStartupFinished},
    {F::csStartupFinished, F::csRunning},
    {F::csStarting, F::csQuitPending},
    {F::csRunning, F::csQuitPending},
    {F::csQuitPending, F::csRunning},
    {F::csQuitPending, F::csStarting},
    {0, F::csClosing},
    {F::csStarting, F::csClosing},
    {F::csRunning, F::csClosing},
    {F::csQuitPending, F::csClosing},
    {F::csClosing, F::csClosingPorts},
    {F::csClosingPorts, F::csClosingRawTables},
    {F::csClosingRawTables, F::csStoppingThreads},
    {F::csStoppingThreads, F::csWaitingForThreads},
    {F::csWaitingForThreads, F::csReadyToEnd},
};

// A move outside the list is a fault of the cycle: stop where it happens.
void CheckCycleMove(uint8_t from, uint8_t to) {
    // Linear scan over the 19 listed moves. For example, csRunning to csClosingPorts is not
    // listed, because closing must pass through csClosing first, so that move aborts.
    for (const TCycleMove& move : CycleMoves)
        if (move.From == from && move.To == to)
            return;
    // The program aborts instead of throwing, so the catch blocks in ApplicationIdle cannot
    // swallow a broken move.
    std::fprintf(stderr, "CycleState %d -> %d is not a move of the cycle\n", from, to);
    std::abort();
}

} // namespace

// Every state change in this file goes through here. The move is checked only while
// InvariantChecks are enabled; the new state is stored either way, so with checks off any move is
// accepted.
void TFormFlight_Bag::SetCycleState(uint8_t State) {
    uint8_t& state = Globals().CycleState;
    if (InvariantChecks::Enabled())
        CheckCycleMove(state, State);
    state = State;
}

// Runs one cycle in this order: identification, then the pad action and trigger events (only when
// both the pad and the button loader exist), then receiver events. After that comes the
// termination check, and only then the status display and the state step. Any exception is passed
// to fApplicationException, so none leaves the idle handler.
void TFormFlight_Bag::ApplicationIdle(TObject* /*Sender*/, bool& Done) {
    if (IdleBusy != 0 || Destroying)
        return;
    IdleBusy = 1;
    // Resets IdleBusy on every exit: the early return at termination, normal completion, and after
    // a caught exception. Without it, a single failure would stop every later cycle.
    const TScopeGuard notBusy([this] { IdleBusy = 0; });
    try {
        IdentificationStep();
        if (Pad != nullptr && ButtonLoader != nullptr) {
            RunPendingPadAction();
            HandleTriggerEvents();
        }
        HandleReceiverEvents();
        // Once termination is requested or the form is being destroyed, the debug hook is cleared
        // and Done is set. The status display and the state step are skipped from then on.
        if ((Application != nullptr && Application->Terminated()) || Destroying) {
            Globals().DebugHook = nullptr;
            Done = true;
            return;
        }
        AppendCapturedInfo();
        UpdateStatusDisplay();
        RunStateStep();
    } catch (const std::exception& e) {
        fApplicationException(this, e);
    } catch (...) {
        fApplicationException(this, Exception("Unknown exception"));
    }
}

// Records each timing entry once: the GPS clock's milliseconds from the rtStart entry to now. For
// example, a start of 1000 and a now of 4500 store 3500 and log it through text's %d. Later calls
// for the same entry do nothing. Without a clock, now is 0.
void TFormFlight_Bag::NoteReceiverTiming(int entry, const char* text) {
    if (ReceiverTimingWritten[entry])
        return;
    TGPSClock* clock = Globals().GPSClock;
    const int64_t now = clock != nullptr ? clock->GetRawMilliseconds() : 0;
    ReceiverTiming[entry] = now - ReceiverTiming[rtStart];
    ReceiverTimingWritten[entry] = true;
    DebugMessage(Format(text, ReceiverTiming[entry]));
}

void TFormFlight_Bag::HandleReceiverEvents() {
    // Clears one event bit atomically and reports whether it was set. A bit that another thread
    // sets after its take stays set and is handled on the next cycle.
    auto take = [this](uint8_t bit) { return (ReceiverEvents.fetch_and(~bit) & bit) != 0; };
    if (take(reValidPosition))
        NoteReceiverTiming(rtValidPosition,
                           "Receiver received a valid GPS position at: %d milliseconds");
    if (take(reReceived))
        NoteReceiverTiming(rtReceived, "Receiver received something at: %d milliseconds");
    if (take(reNotResponding)) {
        NoteReceiverTiming(rtNotResponding, "Receiver not responding at: %d milliseconds");
        ReceiverNotRespondingStep();
    }
    if (take(reFailedToOpen)) {
        NoteReceiverTiming(rtFailedToOpen, "Receiver failed to open at: %d milliseconds");
        ReceiverFailedToOpenStep();
    }
    if (take(reGPSMessage)) {
        NoteReceiverTiming(rtGPSTypeMessage,
                           "Receiver received a  GPS type message at: %d milliseconds");
        ResetReceiverOnRequest();
        NoteReceiverTiming(rtFirstGPSMessage, "Receiver first Receives at: %d milliseconds");
        // The label blinks with the GPS messages; "+" while scan lines arrive.
        TGPSClock* clock = Globals().GPSClock;
        // "+" is shown while the scan-laser window is still open; ScanLaserReceived reopens that
        // window for 300 ms on each scan line. Toggling the visibility makes the label blink once
        // per GPS message.
        const bool scanning =
            ScanLaser != nullptr && clock != nullptr && clock->IsInWindow(ScanLaserWindow);
        LabelSignal->SetCaption(scanning ? "+" : "--");
        if (Instruments != nullptr)
            Instruments->ScanReceived = scanning;
        LabelSignal->SetVisible(!LabelSignal->Visible());
    }
    // Checked last, so the timings and events above are already noted when start-up finishes.
    if (take(reFirstValidTime))
        FinishStartUp();
}

// Closing runs one step per cycle: csClosing, csClosingPorts, csClosingRawTables,
// csStoppingThreads, csWaitingForThreads, csReadyToEnd. A step that is not ready leaves the state
// as it is and is tried again on the next cycle.
void TFormFlight_Bag::RunStateStep() {
    TSkyrowGlobals& g = Globals();
    switch (g.CycleState) {
    case csStarting:
        CheckMasterTimer();
        ReceiverDisposalStep();
        break;
    case csRunning:
    case csQuitPending:
        StepRunning();
        break;
    case csClosing:
        // In simulator mode the simulator window is freed before the ports are touched. The move
        // to csClosingPorts takes effect on the next cycle.
        if (g.SimulatorMode)
            SimulatorWindow.reset();
        SetCycleState(csClosingPorts);
        break;
    case csClosingPorts:
        StepClosingPorts();
        break;
    case csClosingRawTables:
        // Waits until the 1000 ms CloseWaitWindow set by StepClosingPorts has run out; without a
        // clock it goes on at once.
        if (g.GPSClock == nullptr || !g.GPSClock->IsInWindow(CloseWaitWindow))
            CloseRawTables();
        break;
    case csStoppingThreads:
        StepStoppingThreads();
        break;
    case csStartupFinished:
        SetCycleState(csRunning);
        break;
    case csWaitingForThreads:
        // Ends when no live objects remain, or when the idle thread is the only one left.
        if (g.LiveObjects == 0 || g.LiveObjects == loIdleThread)
            SetCycleState(csReadyToEnd);
        break;
    default: // 9 ready to end: the close request ends the program
        break;
    }
}

// Runs in both csRunning and csQuitPending. Receiver reports are served only in csRunning, so they
// pause while the quit question is shown.
void TFormFlight_Bag::StepRunning() {
    if (JobErrorPending)
        ServeJobError();
    TSkyrowGlobals& g = Globals();
    if (g.SimulatorMode && SimulatorWindow != nullptr)
        SimulatorWindow->CycleStep();
    TGPSClock* clock = g.GPSClock;
    if (clock != nullptr)
        LabelBadCondition->SetVisible(clock->StopwatchError());
    // The pellet step needs the controller on, a positive time constant and an expired window. In
    // jobs in state 1 or 2, the elapsed time is integrated before the controller regulates; in
    // other states the last rate is just sent again.
    if (clock != nullptr && PelletControllerOn && Pellet.TimeConstant > 0 &&
        !clock->IsInWindow(Pellet.Window)) {
        clock->MakeTimeWindow(PelletWindowMs, Pellet.Window);
        if (g.JobState == 1 || g.JobState == 2) {
            PelletIntegrate();
            PelletControlStep();
        } else {
            SendPelletRate();
        }
    }
    CheckMasterTimer();
    ReceiverDisposalStep();
    if (g.CycleState == csRunning)
        ServeReceiverReports();
    FollowClockLock();
}

// The flag is cleared first, so the message shows once per reported error. The panels are rebuilt
// before the message appears, and the 2000 ms clock delay follows it.
void TFormFlight_Bag::ServeJobError() {
    JobErrorPending = false;
    if (PanelHandler != nullptr) {
        RebuildPanelCycle();
        ShowPadPage();
    }
    ShowMessageFmt("%s", Translate(0, "There was a serious program error, so the job was closed") +
                             ". " + CRLF + Translate(0, "You can now try re-opening the job") +
                             ".");
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Delay(2000, false);
}

// LabelSynch is visible while the clock is not locked. The log line is written only when that
// visibility changes, so losing the lock logs "Lost Lock at:" once, with the GPS time.
void TFormFlight_Bag::FollowClockLock() {
    TGPSClock* clock = Globals().GPSClock;
    if (clock == nullptr)
        return;
    const bool visible = !clock->Locked;
    if (visible == LabelSynch->Visible())
        return;
    LabelSynch->SetVisible(visible);
    DebugMessage((visible ? std::string("Lost Lock at:") : std::string("Locked at:")) +
                 FormatDateTime("dd/mm/yy hh:nn:ss", clock->GetGPSNow()));
}

// Skipped while a tick is already in progress. A failed tick then takes one of three paths,
// checked in this order: a tolerated error is logged silently; an error that is not critical is
// rethrown as EMasterTimerException for ApplicationIdle's handler; a critical error is logged and
// ends in FatalError, which names the failing slot.
void TFormFlight_Bag::CheckMasterTimer() {
    TSkyrowGlobals& g = Globals();
    TMasterTimer* timer = g.MasterTimer;
    if (timer == nullptr || timer->InsideHit())
        return;
    try {
        timer->Tick();
    } catch (const std::exception& e) {
        if (timer->LastErrorTolerated) {
            fApplicationSilentException(this, e);
        } else if (!timer->LastErrorCritical) {
            throw EMasterTimerException(PlacedMessage(e.what(), "CheckMasterTimer"));
        } else {
            fApplicationSilentException(this, e);
            FatalError(Translate(0, "Fatal Error in system timing loop") +
                       Format(": %s !!!!", TMasterTimer::SlotName(timer->LastErrorSlot)) + CRLF +
                       Translate(0, "SHUTTING DOWN SYSTEM") + "!!!" + CRLF +
                       Translate(0, "After automatic shutdown completes, you can try "
                                    "restarting the system."));
        }
    }
}

void TFormFlight_Bag::AppIdle(TObject* /*Sender*/, bool& Done) {
    // The shared message counter behind the "Messages Acknowledged" report is
    // never created in this system, so the report has nothing to say.
    Done = true;
}

// Suspends the worker threads and keeps only the idle thread in ResumeMask. A cycle that finds a
// link open closes it and returns, so the links are freed and the 1000 ms wait is started on a
// later cycle. A nonzero PollDepth also delays the freeing.
void TFormFlight_Bag::StepClosingPorts() {
    TSkyrowGlobals& g = Globals();
    SuspendThreads(loInstrumentThread | loExtrapThread | loComThread | loPortThread);
    g.ResumeMask &= loIdleThread;
    try {
        // Links are closed on one cycle and freed on a later one, never inside
        // their own events.
        bool open = false;
        for (const auto& link : {ReceiverLink, DisposedLink}) {
            if (link && link->PortIsOpen()) {
                link->ClosePort();
                open = true;
            }
        }
        if (open || PollDepth != 0)
            return; // freed on a later cycle
        ReceiverLink.reset();
        DisposedLink.reset();
        if (g.GPSClock != nullptr)
            g.GPSClock->MakeTimeWindow(1000, CloseWaitWindow);
        SetCycleState(csClosingRawTables);
    } catch (...) {
        // Closing is tried again on the next cycle.
    }
}

// Posts the remaining raw data to the jobs at the current GPS time. The state moves to
// csStoppingThreads whether or not the post fails, so a failing store cannot hold up closing.
void TFormFlight_Bag::CloseRawTables() {
    TSkyrowGlobals& g = Globals();
    try {
        if (MainRawHandler && g.GPSClock != nullptr)
            MainRawHandler->PostRawDataToJobs(g.GPSClock->GetGPSNow(), false, false);
    } catch (const std::exception& e) {
        SetCycleState(csStoppingThreads);
        fApplicationSilentException(this, e);
        return;
    }
    SetCycleState(csStoppingThreads);
}

// ResumeMask 0 keeps any thread from being resumed. The file-check threads and the port and synch
// threads are stopped before the pacing threads.
void TFormFlight_Bag::StepStoppingThreads() {
    TSkyrowGlobals& g = Globals();
    g.ResumeMask = 0;
    // The store stops its file-check thread as it goes; the thread's end still
    // has to find the store it belongs to.
    StoreBeingFreed = MainRawHandler.get();
    MainRawHandler.reset();
    StoreBeingFreed = nullptr;
    if (BackupRawHandler)
        BackupRawHandler->StopFileCheckThread();
    if (ButtonLoader != nullptr)
        ButtonLoader->StopPortThread();
    if (g.GPSClock != nullptr)
        g.GPSClock->StopSynchThread();
    // The cast to TPacingThread lets one loop stop all three thread types; missing threads are
    // skipped.
    for (TPacingThread* thread : {static_cast<TPacingThread*>(InstrumentThread.get()),
                                  static_cast<TPacingThread*>(ExtrapThread.get()),
                                  static_cast<TPacingThread*>(ComThread.get())}) {
        if (thread != nullptr) {
            thread->Stop();
            thread->Begin(); // a suspended thread must run to see its stop
        }
    }
    SetCycleState(csWaitingForThreads);
}

// Marking the clock unlocked lets FollowClockLock show LabelSynch on the next cycle until the
// receiver locks again. The comm thread is resumed after the port is reopened.
void TFormFlight_Bag::RestartReceiverLink() {
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Locked = false;
    if (ReceiverLink)
        ReceiverLink->ReopenPort();
    if (ComThread)
        ComThread->Begin();
}

void TFormFlight_Bag::InitFormState() {
    // The status and settings lists are set up here by their own theme.
    SetDeployMode(true);
    PendingPadAction = paNone;
    {
        // The key-repeat state is shared with other threads through KeyLock. It is reset only when
        // a GPS clock exists.
        std::lock_guard<std::mutex> hold(KeyLock);
        if (Globals().GPSClock != nullptr)
            ResetKeyRepeat();
    }
    StopBagSearch();
    AreaBagCount = 0;
    LineBagCount = 0;
    CurrentBagID = -1;
    LaserReplay.reset();
    ScanLaserWindow = TTimeWindow{};
    StartUpFinished = false;
    JobErrorPending = false;
    RawFeed.WriteToDiskPending = 0;
    RawFeed.Queue.clear();
    // Translated in place into ChoiceTexts, each index keeping its text.
    static const char* const Choices[6] = {
        "TopHat Right\r\nStarts\r\nSpot Spray.\r\n\r\nAnthing Else\r\nCancels.",
        "NO GPS at Present:\r\n\r\nTopHat Right\r\nStarts\r\nSpraying Anyway\r\nAt No GPS "
        "Rate.\r\n\r\nAnthing Else\r\nCancels",
        "TopHat Right\r\nStarts\r\nReset of Receiver.\r\n\r\nAnthing Else\r\nCancels.\r\nAllow 20 "
        "minutes\r\nfor completion.",
        "Enter Button\r\nErases\r\nthis bound\r\nand starts over.\r\nThe 'Window' "
        "Button\r\nresumes.",
        "Enter Button\r\nSaves\r\nthis bound.\r\nThe 'Window' Button\r\nresumes marking.",
        "This product is NOT for IFR or VFR navigation.\r\nThis is a SPECIAL USE ONLY GPS "
        "SYSTEM.\r\nPress the 'ENTER' to accept, or 'Window' button to reject.",
    };
    for (size_t i = 0; i < ChoiceTexts.size(); ++i)
        ChoiceTexts[i] = Translate(0, Choices[i]);
    SetBaselineMode(0);
    ShownStatusFlags = 0;
    // The simulator link's fitter is looser: the last three values ten times.
    const TFitterSettings receiver{1e-07, 0.0007, 0.001, 1000, 4.5e-06, 4.5e-06, 1.0};
    TFitterSettings sim = receiver;
    sim.XTolerance *= 10;
    sim.YTolerance *= 10;
    sim.ZTolerance *= 10;
    // Stored with the receiver's settings first and the simulator's second.
    FitterSettings = {receiver, sim};
    ReceiverLink.reset();
    DisposedLink.reset();
    ReceiverSwitchRequested = false;
    Globals().JobState = 0;
    // Start-up begins with no position, no date and nothing sent; the receiver events are expected
    // to clear these flags later.
    StatusFlags = sfNoPosition | sfWaitingForDate | sfNotSending;
}
