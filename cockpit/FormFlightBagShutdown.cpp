// The end of the navigation program: a close request only starts the close
// sequence of the cycle; a 100 ms timer keeps asking until the sequence is
// through and every thread has ended. Then the form frees what it made and,
// on the aircraft computer, powers the machine down.

#include "Static/TWinIo.h"
#include "cockpit/TAppIdleThread.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TButtonPanel.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TInstrumentThread.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/TBAGConstantReader.h"
#include "core/TBDE32.h"
#include "core/TCheckDatabase.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "core/Tlzrw1.h"
#include "devices/TDataPipe.h"
#include "devices/TFlowCom.h"
#include "devices/TLaserComm.h"
#include "devices/TPelletFlowComm.h"
#include "devices/TScanLaserCom.h"
#include "devices/TcompassHandler.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TProcess.h"
#include "platform/os/TSystemActions.h"

namespace {

constexpr int ShowNormal = 1;

bool Terminating() {
    return Application != nullptr && Application->Terminated();
}

} // namespace

void TFormFlight_Bag::FormCloseQuery(TObject*, bool& CanClose) {
    TSkyrowGlobals& g = Globals();
    CanClose = false;
    if (g.CycleState < csClosing) {
        SetCycleState(csClosing);
        TimerCloseApp->SetEnabled(true);
        return;
    }
    if (g.CycleState != csReadyToEnd)
        return; // the close waits for the cycle
    if (!IdleThreadTold) {
        IdleThreadTold = true;
        if (AppIdleThread != nullptr)
            AppIdleThread->Stop(); // its end clears the idle thread's live bit
        return;
    }
    CanClose = g.LiveObjects == 0;
    if (CanClose && !Terminating()) {
        TimerCloseApp->SetEnabled(false);
        if (Application != nullptr)
            Application->Terminate();
    }
}

void TFormFlight_Bag::TimerCloseAppTimer(TObject*) {
    Close();
}

void TFormFlight_Bag::QuitCancelledOnHide(TObject*) {
    // A quit question that timed out on the warning form cancels the quit.
    QuitPrompt = 0;
    TSkyrowGlobals& g = Globals();
    if (g.CycleState == csQuitPending)
        SetCycleState(SavedCycleState);
}

void TFormFlight_Bag::FormDestroy() {
    TSkyrowGlobals& g = Globals();
    BackupRawHandler.reset();
    AltitudeLaser.reset();
    ShutdownWinIo();
    if (!g.SimulatorMode) {
        const uint8_t version = g.WindowsVersionCode;
        if (version == 2 || version == 3 || version == 5) {
            TSystemActions::Shutdown(true);
        } else if (FileExists(ProgramFolder + "ShutDown.bat")) {
            ShellExecute("Open", ProgramFolder + "ShutDown.bat", "", ProgramFolder, ShowNormal);
        }
    }
    g.DebugHook = nullptr;
    if (Application != nullptr) {
        Application->OnException = nullptr;
        Application->OnIdle = nullptr;
    }
    if (TimerCloseApp != nullptr)
        TimerCloseApp->SetEnabled(false);
    // Threads still running after an aborted start end before what they use goes.
    EndThreads();
    AppIdleThread.reset();
    MasterTimer.reset();
    g.MasterTimer = nullptr;
    if (ButtonLoader != nullptr)
        ButtonLoader->StopPortThread();
    ButtonLoader.reset();
    Instruments.reset();
    Checker.reset();
    if (FlowLink != nullptr)
        FlowLink->Close();
    FlowLink.reset();
    if (PelletPort != nullptr)
        PelletPort->Close();
    PelletPort.reset();
    PanelHandler.reset();
    SimulatorWindow.reset();
    IdentLink.reset();
    ReceiverLink.reset();
    DisposedLink.reset();
    MainRawHandler.reset();
    ScanLaser.reset();
    Compass.reset();
    ConstantReader.reset();
    TableCheckReport.reset();
    RawQueue.clear();
    LaserReplay.reset();
    g.CloseNavigationForm = nullptr;
    if (GPSClock != nullptr) {
        GPSClock->StopSynchThread();
        if (g.GPSClock == GPSClock.get())
            g.GPSClock = nullptr;
        GPSClock.reset();
    }
    WarningForm.reset();
    Compressor.reset();
    EngineLocator.reset();
}
