// The navigation form's creation and the start-up chain: two stages run by
// master-timer slot 0 ("Startup timer"), the table check, and the finish once
// the first position with a valid GPS time has come in. Everything here runs
// in the main thread; the stages run inside the idle cycle's master-timer tick.

#include "Static/TWinIo.h"
#include "cockpit/CockpitErrors.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TButtonPanel.h"
#include "cockpit/TComLinkControl.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TInstrumentThread.h"
#include "cockpit/TSimulatorWindow.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/FileHelpers.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TBAGConstantReader.h"
#include "core/TBDE32.h"
#include "core/TCheckDatabase.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TFixedDataTableHandler.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "core/Tlzrw1.h"
#include "devices/TLaserComm.h"
#include "devices/TRecIdentCom.h"
#include "devices/TlptCtrl.h"
#include "display/DisplayLayout.h"
#include "display/TCurveNav.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TCanvas.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TMemo.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileStream.h"
#include "platform/os/TRegistry.h"
#include "platform/paradox/TSession.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TScopeGuard.h"

namespace {

// A file of this name in the program folder switches simulator mode on.
constexpr const char* SimulatorMarker = "yokesim.exe";
// Data root used in simulator mode when the program does not run from the card drive.
constexpr const char* SimulatorDataRoot = "c:\\kestsim";
// Interval of the startup slot set when the first stage hands over to the second.
constexpr int32_t SecondStageIntervalMs = 2000;
// Length of the first time window that StartIdentification gives the receiver to identify.
constexpr int32_t IdentFirstWindowMs = 4000;

// How long the reason a start stopped on a card that takes no writes stays on
// the screen before the program ends.
constexpr int64_t CardStopShowMs = 3000;

// A file of the card could not be made or written: the card is full or
// write-protected, and nothing the program records would be kept.
bool IsCardWriteFailure(const EOSError& e) {
    // Only a failed write or a failed create counts as a card failure; any other EOSError is
    // raised again as a form error.
    return dynamic_cast<const EWriteError*>(&e) != nullptr ||
           dynamic_cast<const EFCreateError*>(&e) != nullptr;
}

// The report list as a text file (lines ended by CR LF).
void SaveLines(const TStrings& lines, const std::string& fileName) {
    // fmCreate replaces any earlier report, so the file holds only the latest table check.
    const std::string text = lines.Text();
    TFileStream file(fileName, fmCreate);
    file.Write(text.data(), static_cast<int64_t>(text.size()));
}

// Declares a standard Paradox alias, replacing one of the same name.
void DeclareAlias(const std::string& name, const std::string& folder) {
    // Deleting an existing alias first lets each start point the alias at the current folder.
    TSession& session = TSession::Default();
    if (session.IsAlias(name))
        session.DeleteAlias(name);
    session.AddStandardAlias(name, folder, "PARADOX");
}

} // namespace

// ---------------------------------------------------------------- creation

void TFormFlight_Bag::FormCreate() {
    TSkyrowGlobals& g = Globals();
    Created = true;
    // The path must not be empty, because ProgramDrive is taken from the folder's first character
    // further on.
    if (ProgramFile.empty())
        ProgramFile = TDriveMap::Current()->ProgramPath().value_or("");
    if (ProgramFile.empty())
        throw EMainFormError("The program file lies on no drive of the machine's drive map");
    // The table engine's locator comes first: the form's tables need it.
    EngineLocator = std::make_unique<TBDE32>(nullptr, ProgramFile);

    g.DebugHook = [](const std::string& text) { AppendErrorLog(text); };
    g.JobState = 0;
    g.TranslateHook = nullptr;
    ProgramFolder = IncludeTrailingBackslash(ExtractFilePath(ProgramFile));
    ProgramDrive = static_cast<char>(std::tolower(static_cast<unsigned char>(ProgramFolder[0])));
    AltitudeLaser.reset();
    Compressor = std::make_unique<Tlzrw1>(nullptr);
    // If "3.71" does not parse under the current locale, the decimal separator is a comma, and
    // CommaDecimal records that.
    double probe = 0;
    g.CommaDecimal = !TryStrToFloat("3.71", probe);
    if (Application != nullptr)
        Application->OnException = [this](TObject* sender, const Exception& e) {
            fApplicationException(sender, e);
        };

    g.SimulatorMode = FileExists(ProgramFolder + SimulatorMarker);
    // Only a program that runs from drive d counts as running from the card.
    g.CardMode = ProgramDrive == 'd';
    if (g.SimulatorMode && SimulatorWindow == nullptr) {
        // Simulator mode feeds the receiver links from the simulator window;
        // a form made without one can only run on a real receiver.
        g.SimulatorMode = false;
        DebugMessage("Simulator marker found, but no simulator window was given: running as "
                     "on the aircraft");
    }
    if (g.SimulatorMode)
        SimulatorWindow->StartForm();

    SetKeyboardRepeat();
    ReceiverEvents = 0;
    StatusFlags = 0;
    ShownStatusFlags = 0;

    // The master timer runs on the GPS clock, which writes to I/O ports when
    // it is made: the port driver first, then the clock, then the timer.
    g.LiveObjects |= loClockSynchThread;
    InitializeWinIoOrRaise();
    GPSClock = std::make_unique<TGPSClock>();
    g.GPSClock = GPSClock.get();
    Clock().OnSynchThreadTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
    g.ProgramStopwatchID = Clock().StartTimerAndGiveID();
    CreateMasterTimer();

    SetName("zovizuzo");
    // The label's starting left edge is kept.
    LabelSignalLeft = LabelSignal->Left();
    // A warning form is made only when no global one exists. The handlers go on whichever form
    // g.WarningForm holds, and none are set when it is null.
    if (g.WarningForm == nullptr)
        WarningForm = std::make_unique<TFormWarning>(nullptr);
    if (TFormWarning* warning = g.WarningForm) {
        warning->OnHideMessage = [this](TObject* sender) { AfterMessageHide(sender); };
        // A quit question that times out on the warning form ends in QuitCancelledOnHide.
        warning->OnTimedHide = [this](TObject* sender) { QuitCancelledOnHide(sender); };
        if (!g.SimulatorMode && warning->MemoProcess != nullptr)
            warning->MemoProcess->SetColor(clWhite);
    }
    WireKeyInput();
    // Lets other code close this form; FormDestroy clears it.
    g.CloseNavigationForm = [this] { Close(); };

    SetCycleState(csStarting);
    TableCheckReport = std::make_unique<TStrings>();
    // Slot 0's callback and interval were set in CreateMasterTimer, so starting it here runs
    // fstartTimerCode on a later tick of the master timer.
    Timer().StartSlot(TMasterTimer::StartupSlot);
    CreateIdleThread();
    if (Application != nullptr)
        Application->OnIdle = [this](TObject* sender, bool& done) { AppIdle(sender, done); };
    // Outside simulator mode the simulator window is freed.
    if (!g.SimulatorMode)
        SimulatorWindow.reset(); // the navigation form is the only window then
    ArrangeForm();
    // The start-up copy of the engine's files onto the aircraft computer.
    if (!g.SimulatorMode && DirectoryExists("d:\\prog\\bde") && DirectoryExists("c:\\bde"))
        CopyFolderWhenIncomplete("d:\\prog\\bde", "c:\\bde");
}

// The constants read here are the ones from before the reader runs; fstartTimerCode sets the
// startup and data-post intervals again once the reader has run. The data-post slot is the only
// one marked critical.
void TFormFlight_Bag::CreateMasterTimer() {
    MasterTimer = std::make_unique<TMasterTimer>(nullptr, Clock());
    Globals().MasterTimer = MasterTimer.get();
    TMasterTimer* timer = MasterTimer.get();
    const TBagConstants& k = BagConstants();
    timer->SetSlotInterval(TMasterTimer::StartupSlot, k.START_TIMER_INTERVAL);
    timer->SetSlotCallback(TMasterTimer::StartupSlot, [this] { fstartTimerCode(); });
    timer->SetSlotAllowedErrors(TMasterTimer::StartupSlot, 1);
    timer->SetSlotCallback(TMasterTimer::DataPostSlot, [this] { fDataPostTimerCode(); });
    timer->SetSlotAllowedErrors(TMasterTimer::DataPostSlot, 3);
    timer->SetSlotCritical(TMasterTimer::DataPostSlot, true);
    timer->SetSlotAllowedErrors(TMasterTimer::ExtrapolateSlot, 5);
    timer->SetSlotInterval(TMasterTimer::NearestBagSlot, k.TIME_BETWEEN_FINDBAGS);
    timer->SetSlotCallback(TMasterTimer::NearestBagSlot, [this] { NearestBagTimer(); });
    timer->SetSlotAllowedErrors(TMasterTimer::NearestBagSlot, 1);
    timer->SetSlotInterval(TMasterTimer::DeployDelaySlot, 100);
    timer->SetSlotCallback(TMasterTimer::DeployDelaySlot, [this] { DeployDelayTimer(); });
    timer->SetSlotAllowedErrors(TMasterTimer::DeployDelaySlot, 1);
}

// The repeat values are written only on the aircraft, only when they are stored as strings, and
// only when they differ from the wanted values. A missing key leaves the keyboard as it is.
void TFormFlight_Bag::SetKeyboardRepeat() {
    if (Globals().SimulatorMode)
        return;
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey("control panel\\Keyboard", false))
            return;
        static const std::pair<const char*, const char*> Wanted[] = {{"KeyboardDelay", "1"},
                                                                     {"KeyboardSpeed", "30"}};
        for (const auto& [name, value] : Wanted) {
            if (registry.GetDataType(name) == TRegDataType::rdString &&
                registry.ReadString(name) != value)
                registry.WriteString(name, value);
        }
    } catch (...) {
        // The keyboard keeps its repeat.
    }
}

// Focus goes back to Edit1 only when the form is visible and enabled. Any failure is raised again
// as a form error.
void TFormFlight_Bag::AfterMessageHide(TObject*) {
    try {
        if (Visible() && Enabled()) {
            BringToFront();
            SetActiveControl(Edit1);
            Edit1->SetFocus();
        }
    } catch (...) {
        ReRaise<EMainFormError>("AfterMessageHide");
    }
}

// Uses the same reader fields as ReadMenuSettings. Without a reader the caller's change stays in
// memory only and is not written back.
void TFormFlight_Bag::SaveSetting(const std::string& key, TSettingRef value, uint8_t typeCode) {
    if (ConstantReader == nullptr)
        return;
    ConstantReader->DataFieldName = key;
    ConstantReader->DataPtr = value;
    ConstantReader->DataType = typeCode;
    ConstantReader->WriteConstant();
}

// ---------------------------------------------------------------- first stage

void TFormFlight_Bag::fstartTimerCode() {
    // The slot's callback is switched first, so the next tick of slot 0 runs the second stage
    // instead of this one.
    TSkyrowGlobals& g = Globals();
    try {
        StopBagSearch();
        CurrentBagID = -1;
        Show();
        Timer().SetSlotInterval(TMasterTimer::StartupSlot, SecondStageIntervalMs);
        Timer().SetSlotEnabled(TMasterTimer::StartupSlot, true);
        Timer().SetSlotCallback(TMasterTimer::StartupSlot, [this] { fstartTimerCode2(); });

        // The data root is the simulator root only in simulator mode off the card; otherwise it is
        // a folder on the program's own drive.
        g.DataRoot = g.SimulatorMode && !g.CardMode ? std::string(SimulatorDataRoot)
                                                    : std::string(1, ProgramDrive) + ":\\Kestrix";
        if (DataModuleAg != nullptr)
            DataModuleAg->SetDataFolders(g.DataRoot);
        if (DMBag != nullptr)
            DMBag->SetJobRoot(g.DataRoot);
        DebugMessage("");
        DebugMessage("");
        DebugMessage("Starting Diagnostic File");
        DeclareAlias("RootBackup", BackupStoreRoot);
        // The .px files in the Poly folder are deleted at each start.
        DeleteMatchingFiles(g.DataRoot + "\\Poly\\*.px");

        ConstantsFailed = false;
        ShowMessageFmt("%s", Translate(0, "Fetching Pilot Settings from DB"));
        // The reader must exist before ReadMenuSettings, and before any SaveSetting call, can
        // reach the data safe. ConstantsFailed is set by reference, and the second stage shows the
        // warning.
        ConstantReader = CreateBagConstantReader(nullptr, g.DataRoot, ConstantsFailed);
        ReadMenuSettings();
        InstallTranslateHook();
        const TBagConstants& k = BagConstants();
        // These intervals are set again from the constants just read.
        Timer().SetSlotInterval(TMasterTimer::StartupSlot, k.START_TIMER_INTERVAL);
        Timer().SetSlotInterval(TMasterTimer::DataPostSlot, k.DATAPOST_TIMER_INTERVAL);
        InitFormState();
        if (!g.SimulatorMode && DataModuleAg != nullptr)
            DataModuleAg->ApplyOneTimeUpdates();
        if (DisplayLayout != 0)
            ArrangeForm();
        StartInit();

        ShowMessageFmt("");
        PanelProductInfo->SetAlign(alClient);
        PanelProductInfo->Show();
        PanelProductInfo->BringToFront();
        Repaint();
        // The start-of-day copy of the backup stores belongs to the job backup,
        // which this build leaves out.
        Timer().StartSlot(TMasterTimer::StartupSlot);
    } catch (const EOSError& e) {
        // A card that takes no writes stops the start; any other OS error is raised again as a
        // form error.
        if (!IsCardWriteFailure(e))
            ReRaise<EMainFormError>("fstartTimerCode");
        StopOnUnwritableCard(e.Message());
    } catch (...) {
        ReRaise<EMainFormError>("fstartTimerCode");
    }
}

void TFormFlight_Bag::StopOnUnwritableCard(const std::string& reason) {
    Timer().SetSlotEnabled(TMasterTimer::StartupSlot, false); // no second stage
    FatalStop(Translate(0, "The data card cannot be written") + ": " + reason + "!! " +
                  Translate(0, "Shutting down system") + "!",
              CardStopShowMs);
}

// The panel handler is made last. CreateButtonPad registers panels on it in the second stage, so
// this must run first.
void TFormFlight_Bag::StartInit() {
    TSkyrowGlobals& g = Globals();
    try {
        Checker = std::make_unique<TCheckDatabase>(nullptr);
        Checker->SchemaFolder = g.DataRoot;
        Checker->SetDefaultAlias(g.DataRoot);
        if (!g.SimulatorMode)
            TSession::Default().SetPrivateDir(g.DataRoot);
        ForceDirectories(BackupStoreRoot);

        // The report list is attached before the checks, so the results of both groups are
        // collected.
        Checker->LogList = TableCheckReport.get();
        Checker->CheckGroup("Skyrow Air");
        Checker->CheckGroup("Loftdrop");
        Checker->CloseTables();

        if (!g.DataRoot.empty())
            ForceDirectories(g.DataRoot);
        // A write failure here reaches fstartTimerCode through StartInit's rethrow and stops the
        // start.
        SaveLines(*TableCheckReport, g.DataRoot + "\\TblCheck.txt");

        PanelHandler = std::make_unique<TVisPanelHandler>(nullptr);
        PanelHandler->ClearPanels();
        PanelHandler->OnChange = [this](TObject* sender) { PanelChanged(sender); };
        PanelHandler->OnNextPanel = [this](uint8_t oldId, uint8_t& newId) {
            fSetNextWindowCall(oldId, newId);
        };
    } catch (const EOSError& e) {
        if (!IsCardWriteFailure(e))
            ReRaise<EMainFormError>("StartInit");
        throw; // the start stops on it
    } catch (...) {
        ReRaise<EMainFormError>("StartInit");
    }
}

// Only the first group is checked again. Without a checker, the error is raised as a form error.
void TFormFlight_Bag::RebuildDBs() {
    try {
        if (Checker == nullptr)
            throw EMainFormError("There is no table checker");
        Checker->CheckGroup("Skyrow Air");
        Checker->CloseTables();
    } catch (...) {
        ReRaise<EMainFormError>("RebuildDBs");
    }
}

// ---------------------------------------------------------------- second stage

void TFormFlight_Bag::fstartTimerCode2() {
    TSkyrowGlobals& g = Globals();
    // The destructor clears slot 0's busy flag on every exit from this stage, including one
    // through an exception.
    struct TReleaseSlot {
        TMasterTimer& Slots;
        ~TReleaseSlot() { Slots.SetSlotBusy(TMasterTimer::StartupSlot, false); }
    } release{Timer()};
    try {
        Timer().SetSlotEnabled(TMasterTimer::StartupSlot, false); // runs once
        DeclareAlias("mapclips", g.DataRoot + "\\map");
        if (g.SimulatorMode)
            SimulatorWindow->AddMapWindow();
        PanelProductInfo->Hide();
        TBagConstants& k = BagConstants();
        if (g.SimulatorMode) {
            k.LASERCOMPORTENABLED = false;
            k.COMPASS_IS_ENABLED = false;
        }
        // Every label's caption is translated with context 2, except LabelEnunciation.
        for (int i = 0; i < ControlCount(); ++i) {
            auto* label = dynamic_cast<TLabel*>(Controls(i));
            if (label != nullptr && label != LabelEnunciation)
                label->SetCaption(Translate(2, label->Caption()));
        }
        LabelEditingNavPtInstructs->SetCaption(Translate(0, "Enter Button Quits") + "\r\n" +
                                               Translate(0, "Up/Down Changes"));
        // When the constants could not be read, the warning stays on screen for 8000 ms before the
        // start goes on.
        if (ConstantsFailed) {
            ShowMessageFmt("%s", ConstantsFailedWarning());
            Repaint();
            Clock().Delay(8000, false);
        }
        ButtonFolder = std::string(1, ProgramDrive) + ":\\bag_butt";
        // The order matters: the pad uses the panel handler from StartInit, and the instruments
        // use the pad's panels and the job handling set up after them.
        SetUpRawStore();
        CreateButtonPad();
        CreateInstruments();
        SetUpPadAndLists();
        SetUpJobHandling();
        // The settings lists of the menus are set up here.
        StartCompass();

        // All receiver timings are cleared, and the start time is taken just before identification
        // begins.
        ReceiverTiming.fill(0);
        ReceiverTimingWritten.fill(false);
        ReceiverTiming[rtStart] = Clock().GetRawMilliseconds();
        StartIdentification();
        RebuildPanelCycle();

        CreateComThread();
        g.JobState = 0;
        RebuildPanelCycle();
        // The key port thread is started if it is still suspended, and its bit is added to
        // ResumeMask.
        if (TThread* keys = ThreadOfBit(loPortThread); keys != nullptr && keys->Suspended())
            keys->Start();
        g.ResumeMask |= loPortThread;
        SelectPadState(ppBags);
        PanelHandler->ShowPanel(pnPadBags);
        CreateExtrapAndInstrumentThreads();
        // The start-up waits until a position and a GPS date arrive.
        StatusFlags |= sfNoPosition | sfWaitingForDate;
        ChoiceMode = cmUsageNotice;
        ShowChoiceMessage();
    } catch (...) {
        ReRaise<EMainFormError>("fstartTimerCode2");
    }
}

void TFormFlight_Bag::CreateButtonPad() {
    ShowMessageFmt("%s", Translate(0, "creating button pad"));
    PanelButtons->SetColor(clWhite);
    SetColor(clWhite);
    Pad = CreateOwned<TButtonPanel>(PanelButtons);
    Pad->SetName("myPad");
    Pad->SetParent(PanelButtons);
    Pad->SetColor(clBlack);
    // The same pad is registered under all three panel ids, each with the same show handler.
    for (uint8_t id : {2, 0, 15})
        PanelHandler->RegisterPanel(id, Pad, [this](bool show) { ShowPadPanel(show); });
    // Only layout 0 gives the pad fixed bounds.
    if (DisplayLayout == 0)
        Pad->SetBounds(0, 18, 280, 220);
    Pad->SetSelectedButton(bpUL);
    // The background of a button: white with a white rounded frame, 10 pixels
    // smaller than a button, so that status texts drawn on it stay in view.
    TBitmap background;
    // std::max keeps the bitmap at least 1 by 1 pixel. Example: 80 by 60 cells give a 70 by 50
    // bitmap with corner radii of 17 and 12.
    background.SetSize(std::max(1, Pad->CellWidth() - 10), std::max(1, Pad->CellHeight() - 10));
    TCanvas& canvas = *background.Canvas();
    canvas.Brush.Color = clWhite;
    canvas.Pen.Color = clWhite;
    canvas.FillRect(TRect{0, 0, background.Width(), background.Height()});
    canvas.RoundRect(0, 0, background.Width(), background.Height(), background.Width() / 4,
                     background.Height() / 4);
    Pad->SetDefaultBitmap(background);
    Pad->SetEnabled(true);

    ShowMessageFmt("%s", Translate(0, "creating loader pad"));
    PadStateTable = BagConstants().BUTTONPAD_ID_TO_LOAD;
    // The port thread's live bit is set before the loader that runs that thread is made.
    Globals().LiveObjects |= loPortThread;
    ButtonLoader = std::make_unique<TButtonLoader>(nullptr, Pad, ButtonFolder);
    ButtonLoader->LptCtrl()->DetectFireButtonOnly = true;
    ButtonLoader->LptCtrl()->SprayLogicIsInverted = Settings.SPRAY_SWITCH_LOGIC_IS_INVERTED;
    ButtonLoader->SetLoopsInEdgeTest(20000);
    ButtonLoader->SetThreadErrorHandler(
        [this](TObject* sender, const Exception& e) { fApplicationException(sender, e); });
    ButtonLoader->OnPortThreadTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
    WireKeyInput();
    ShowMessageFmt("%s", Translate(0, "loading images"));
    ButtonLoader->LoadImages();
    // The pad is loaded with state 3; SelectPadState loads it only if the current state differs.
    SelectPadState(3);
    ShowMessageFmt("%s", Translate(0, "button pad initialized"));
    PanelButtons->Show();
    Pad->Show();
}

void TFormFlight_Bag::CreateInstruments() {
    Instruments = std::make_unique<TNavInstruments>(this);
    Instruments->Compressor = Compressor.get();
    Instruments->OnSetBounds = [this](TWinControl* control, bool lower) {
        SetBoundsToAppBounds(control, lower);
    };
    Instruments->PanelHandler = PanelHandler.get();
    Instruments->JobModule = DataModuleAg;
    // The aerial coverage window the instruments-changed event would feed is
    // never made in this system.
    Instruments->SetInstruments(KindBit(ikPointNav) | KindBit(ikMovingMap));
    // The deploy mode of the point-navigation panel is set by the bag code.
    if (DMBag != nullptr)
        DMBag->Converter = Instruments->Converter.get();
    ShowMessageFmt("%s", Translate(0, "Building Bag lists"));
    // The point-navigation panel draws from the second bag list.
    if (Instruments->PointNav != nullptr)
        Instruments->PointNav->BagList = &BagLists[1];
}

// State is loaded only when it changes and a loader exists, yet PadState is updated either way. So
// a state set before the loader exists is not loaded by a later call with the same state.
void TFormFlight_Bag::SelectPadState(int32_t State) {
    if (State != PadState && ButtonLoader != nullptr)
        ButtonLoader->LoadPadState(PadStateTable, State);
    PadState = State;
}

void TFormFlight_Bag::StartIdentification() {
    auto link = std::make_unique<TRecIdentCom>(nullptr);
    TRecIdentCom& ident = *link;
    ident.OnIdentified = [this](TObject* sender) { ReceiverIdentified(sender); };
    IdentLink = std::make_shared<TComLinkControl>(std::move(link));
    // If the port cannot open, the step is set to isFinished and no identification runs.
    if (!ident.OpenPortAndPurge()) {
        FatalError(Translate(0, "The GPS receiver port failed to open.  This is a fatal error.  "
                                "Please contact Kestrix for assistance."));
        IdentStep = isFinished;
        return;
    }
    // In simulator mode the link reads the simulator window's output buffer. The handler relinks
    // the input when that buffer is replaced.
    if (Globals().SimulatorMode) {
        ident.ExternalInput = SimulatorWindow->OutputBuffer();
        SimulatorWindow->SetOnOutputBufferChanged([this] { RelinkSimulatorInput(); });
        DebugMessage("In Sim Receiver");
    }
    IdentStep = isProbing;
    ident.StartReceiver();
    IdentWindow = Clock().MakeTimeWindow(IdentFirstWindowMs);
    IdentProbeStarted = false;
}

// ---------------------------------------------------------------- finish

void TFormFlight_Bag::FinishStartUp() {
    // A second call only sets the cycle state again.
    TSkyrowGlobals& g = Globals();
    if (StartUpFinished) {
        SetCycleState(csStartupFinished);
        return;
    }
    StartUpFinished = true;
    // A start-up that fails part-way still counts as finished.
    const TScopeGuard finished([this] { SetCycleState(csStartupFinished); });
    try {
        TGeneralCom* receiver = ReceiverCom();
        if (!g.SimulatorMode && receiver != nullptr)
            receiver->Close();
        // The backup runs only on the aircraft, and only when user.dat is present.
        if (!g.SimulatorMode && FileExists("c:\\windows\\user.dat"))
            BackupSpecialFiles();
        if (PelletControllerOn)
            StartPelletController();
        if (FlowControllerOn)
            StartFlowController();
        StartAltitudeLaser();
        StartScanningLaser();
        // The threads are suspended while raw records are posted, and the receiver port is closed
        // during that time.
        SuspendThreads(loInstrumentThread | loExtrapThread | loPortThread);

        ShowMessageFmt("%s", Translate(0, "Checking raw records for errors"));
        if (TFixedDataTableHandler* store = RawHandler())
            store->PostRawDataToJobs(Clock().GetGPSNow(), true, false);
        ShowMessageFmt("%s", Translate(0, "Finished Checking Stored Field Images"));
        if (!g.SimulatorMode && receiver != nullptr) {
            receiver->OpenPortAndPurge();
            ShowMessageFmt("%s", Translate(0, "Comport is reopened"));
        }
        // The thread bits are added to ResumeMask before ResumeThreads so that all three threads
        // resume.
        g.ResumeMask |= loInstrumentThread | loExtrapThread | loPortThread;
        ResumeThreads();
        ShowMessageFmt("%s", Translate(0, "Resumed threads"));
        g.JobState = 0;
        // The data-post, nearest-bag and deploy-delay slots start only after the raw records have
        // been posted.
        for (int slot : {TMasterTimer::DataPostSlot, TMasterTimer::NearestBagSlot,
                         TMasterTimer::DeployDelaySlot})
            Timer().StartSlot(slot);
        ShowMessageFmt("");
    } catch (...) {
        ReRaise<EMainFormError>("FinishStartUp");
    }
}
