#pragma once

#include "cockpit/TCockpitSettings.h"
#include "cockpit/TPelletControl.h"
#include "core/TLinkControl.h"
#include "core/TNavListItem.h"
#include "core/TNavListView.h"
#include "core/TRawStoreControl.h"
#include "core/TSettingRef.h"
#include "core/TTimeWindow.h"
#include "devices/FitterTypes.h"
#include "devices/ReceiverClasses.h"
#include "devices/TRawQueueEntry.h"
#include "display/PadPositions.h"
#include "display/TBagRecord.h"
#include "display/TGeoPoint.h"
#include "display/TVisPanelHandler.h"
#include "platform/gui/TForm.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TAppIdleThread;
class TBAGConstantReader;
class TBDE32;
class TButtonLoader;
class TButtonPanel;
class TDMBag;
class TEdit;
class TEditJobNameListBox;
class TEditLatLongListBox;
class TThread;
class TCheckDatabase;
class TComThread;
class TDataModuleAg;
class TDataModuleReccy;
class TDataPipe;
class TExtrapThread;
class TFixedDataTableHandler;
class TFlowCom;
class TFormWarning;
class TGPSClock;
class TGeneralCom;
class TInstrumentThread;
class TLabel;
class TLaserComm;
class TListPanel;
class TMapCode;
class TMemo;
class TMasterTimer;
class TNovatel4Com;
class TNavInstruments;
class TPacingThread;
class TPanel;
class TPelletFlowComm;
class TRecIdentCom;
class TScanLaserCom;
class TSimulatorWindow;
class TStrings;
class TTimer;
class TVisPanelHandler;
class TcompassHandler;
class Tlzrw1;

// The navigation form: the cockpit's main object. It is built in themes, one
// source file each:
//   FormFlightBagCycle.cpp       the 100 ms idle cycle and its state machine
//   FormFlightBagStatus.cpp      status flags and their enunciation
//   FormFlightBagThreads.cpp     the pacing threads, their handlers and live bits
//   FormFlightBagExceptions.cpp  the exception handlers
//   FormFlightBagStartup.cpp     creation, the start-up stages and FinishStartUp
//   FormFlightBagLayout.cpp      bounds of the form, its panels and the warning form
//   FormFlightBagReceivers.cpp   receiver identification and the receiver links
//   FormFlightBagFixIntake.cpp   every fix into the coordinate state and the store
//   FormFlightBagRawFeed.cpp     the raw-data store: set-up, writes, marks, flush
//   FormFlightBagDevices.cpp     lasers, compass, flow and pellet controllers
//   FormFlightBagShutdown.cpp    the close request and the form's end
//   FormFlightBagReports.cpp     the OEM4 receiver's report files and differential source
//   FormFlightBagDiagnostics.cpp Diagnostic.txt, the diagnostic hook, the receiver reset
//   FormFlightBagStatusLists.cpp the statistics list and the extra differential information
//   FormFlightBagSettings.cpp    the settings menus and value lists, their start-up operations
//   FormFlightBagPad.cpp         pad actions, the main menu, panels and the choice message
//   FormFlightBagKeys.cpp        key input: pad keys, repeat, the trigger keys
//   FormFlightBagJobs.cpp        aircraft, areas, lines, flights and the bag counts
//   FormFlightBagTargets.cpp     deploy mode, the target, the nav list and the nearest bag
//   FormFlightBagTriggers.cpp    deploy and retrieve triggers and the bag table
//   FormFlightBagNavpoints.cpp   navpoints: names, storing, choosing
//
// Threads: every handler here runs in the main thread (the pacing threads only
// keep time). ReceiverEvents is raised from any thread and consumed by the cycle.
class TFormFlight_Bag : public TForm {
public:
    // CycleState values and their moves, "state -> state [the function that
    // moves it]". Every write goes through SetCycleState, which checks the
    // move against this list in debug builds.
    //   0 -> csStarting                      [FormCreate]
    //   csStarting -> csStartupFinished      [FinishStartUp]
    //   csRunning, csQuitPending, csClosing -> csStartupFinished
    //                                        [FinishStartUp: the first valid
    //                                        time, raised in csStarting, is taken
    //                                        on the next tick, after a quit
    //                                        question or a close request; the
    //                                        close timer asks again]
    //   csStartupFinished -> csRunning       [RunStateStep]
    //   csStarting, csRunning -> csQuitPending
    //                                        [QuitSelected]
    //   csQuitPending -> csRunning           [handleButtonFired,
    //                                        WindowButtonAction: quit cancelled]
    //   csQuitPending -> csStarting, csRunning
    //                                        [QuitCancelledOnHide: the state
    //                                        before the question]
    //   0, csStarting, csRunning, csQuitPending -> csClosing
    //                                        [FormCloseQuery]
    //   csClosing -> csClosingPorts          [RunStateStep]
    //   csClosingPorts -> csClosingRawTables [StepClosingPorts]
    //   csClosingRawTables -> csStoppingThreads
    //                                        [CloseRawTables]
    //   csStoppingThreads -> csWaitingForThreads
    //                                        [StepStoppingThreads]
    //   csWaitingForThreads -> csReadyToEnd  [RunStateStep]
    // csReadyToEnd is the last: the close request then ends the program.
    enum : uint8_t {
        csStarting = 1,
        csRunning = 2,
        csQuitPending = 3,
        csClosing = 4,
        csChannelConfig = 5, // never entered
        csClosingPorts = 6,
        csClosingRawTables = 7,
        csStoppingThreads = 8,
        csReadyToEnd = 9,
        csStartupFinished = 10,
        csWaitingForThreads = 11,
    };
    // LiveObjects and ResumeMask bits.
    enum : uint16_t {
        loInstrumentThread = 0x01,
        loExtrapThread = 0x02,
        loIdleThread = 0x04,
        loComThread = 0x08,
        loPortThread = 0x10,
        loClockSynchThread = 0x20,
        loRawFileCheck = 0x80,
        loBackupRawFileCheck = 0x100,
    };
    // StatusFlags bits.
    enum : uint16_t {
        sfNoPosition = 0x001,
        sfWaitingForDate = 0x002,
        sfResettingReceiver = 0x004,
        sfFixIntakeError = 0x008,
        sfNotSending = 0x010,
        sfMarkingBaseline = 0x020,
        sfMarkingBaselineAgain = 0x040,
        sfSprayingBaseline = 0x080,
        sfMarkingLastBaselinePt = 0x100,
        sfExtrapolationStale = 0x200,
    };
    // ReceiverEvents bits.
    enum : uint8_t {
        reNotResponding = 0x01,
        reFailedToOpen = 0x02,
        reGPSMessage = 0x04,
        reFirstValidTime = 0x08,
        reReceived = 0x10,
        reValidPosition = 0x40,
    };
    // ReceiverTiming entries: the start, then the ms from it to each first event.
    enum {
        rtStart = 0,
        rtNotResponding,
        rtReceived,
        rtFirstGPSMessage,
        rtFailedToOpen,
        rtValidPosition,
        rtGPSTypeMessage,
        rtValidTime,
        rtCount = 9,
    };

    // IdentStep values.
    enum : uint8_t {
        isDone = 0,
        isProbing = 1,
        isWaitBeforeCapture = 2,
        isCaptureInitial = 3,
        isCaptureFinal = 4,
        isFinished = 5,
    };

    explicit TFormFlight_Bag(TComponent* owner);
    ~TFormFlight_Bag() override;

    // --- set by the program entry before FormCreate
    // The program file in Windows form ("D:\prog\skyrow32.exe").
    std::string ProgramFile;
    TDataModuleAg* DataModuleAg = nullptr;
    TDataModuleReccy* DataModuleReccy = nullptr;
    TDMBag* DMBag = nullptr;
    // The flight simulator window, when the build has one; the form frees it.
    std::unique_ptr<TSimulatorWindow> SimulatorWindow;

    // --- start-up chain (FormFlightBagStartup.cpp)
    void FormCreate();
    void CreateMasterTimer();
    void fstartTimerCode();
    void StartInit();
    // Ends the start on a card that takes no writes: the reason (the file
    // and the system's reason) on the screen and on standard error, then the
    // program closes with a failure status.
    void StopOnUnwritableCard(const std::string& reason);
    void fstartTimerCode2();
    void FinishStartUp();
    // Loads a state of the pad's state table when it is not the one shown.
    void SelectPadState(int32_t State);
    void CreateButtonPad();
    void CreateInstruments();
    void StartIdentification();
    void SetKeyboardRepeat();
    // Writes one named setting through the constant reader; nothing without one.
    void SaveSetting(const std::string& key, TSettingRef value, uint8_t typeCode);
    void RebuildDBs();
    void AfterMessageHide(TObject* Sender);

    // --- layout (FormFlightBagLayout.cpp)
    void SetBoundsToAppBounds(TControl* Control, bool Lower);
    void ArrangeForm();
    void PlaceWarningForm(bool Narrow);

    // --- receivers (FormFlightBagReceivers.cpp)
    void IdentificationStep();
    void ReceiverIdentified(TObject* Sender);
    bool InitReceiver(int32_t Kind, bool Open);
    bool TryReceiverKind(bool Open);
    void BindReceiverHandlers(TReceiverClass Class);
    void DisposeReceiver(std::shared_ptr<TLinkControl>& Link);
    void ReceiverDisposalStep();
    void ReceiverNotRespondingStep();
    void ReceiverFailedToOpenStep();
    void ReceiverSentData(TObject* Sender);
    void ReceiverNotResponding(TObject* Sender);
    void ReceiverFailedToOpen(TObject* Sender);
    void LogReceiverText(const char* Text);
    void AshtechNackReceived(const std::string& Command);
    void RelinkSimulatorInput();
    // The links behind IdentLink and ReceiverLink, when they are real links.
    TRecIdentCom* IdentCom() const;
    TGeneralCom* ReceiverCom() const;

    // --- fix intake (FormFlightBagFixIntake.cpp)
    void ThreadOnReceiverDecode(TObject* Sender);
    // The GPS status of the receiver's fix and the record to record with it.
    void UpdateGPSStatus(uint8_t& Status, TRawRecord& Record);

    // --- raw-data store (FormFlightBagRawFeed.cpp)
    void SetUpRawStore();
    void UpdateRawRecord(bool NewRow, const TRawRecord& Record, uint8_t Status, uint16_t PointType,
                         bool Queue);
    void RecordMarkPoint(uint8_t Kind);
    void fDataPostTimerCode();
    void DoWriteToDisk();
    void PostRawToJob(double Duration);
    void RawHandlerStarted(TObject* Sender);
    void RawHandlerNotice(TObject* Sender);
    // The main store when it is the real one.
    TFixedDataTableHandler* RawHandler() const;
    // Copy the raw table's current row into the temporary raw table, or into
    // the raw profile table with its file number (the first argument is not
    // used). Nothing calls them: the raw store is handed no row-copy events.
    void CopyRawRowToTemp(int32_t Value);
    void CopyRawRowToProfile(int32_t Value, int32_t FileNumber);

    // --- instrument devices (FormFlightBagDevices.cpp)
    void StartAltitudeLaser();
    void StartScanningLaser();
    void StartCompass();
    void StartFlowController();
    void StartPelletController();
    void FlowNotResponding(TObject* Sender);
    void FlowFailedToOpen(TObject* Sender);
    void ScanLaserReceived(TObject* Sender);
    void PollCompass();
    void PelletSettings();
    void PelletControlStep();
    void PelletIntegrate();
    void SendPelletRate();

    // --- shutdown (FormFlightBagShutdown.cpp)
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void TimerCloseAppTimer(TObject* Sender);
    void QuitCancelledOnHide(TObject* Sender);
    void FormDestroy();

    // --- the idle cycle (FormFlightBagCycle.cpp)
    // Moves CycleState; a move missing from the list beside the state values
    // stops a debug build.
    void SetCycleState(uint8_t State);
    void ApplicationIdle(TObject* Sender, bool& Done);
    void CheckMasterTimer();
    void AppIdle(TObject* Sender, bool& Done);
    void RestartReceiverLink();
    void CloseRawTables();
    void InitFormState();

    // --- status flags (FormFlightBagStatus.cpp)
    void SetBaselineMode(uint8_t mode);
    // The text the enunciation label shows for the flags; the baseline texts
    // end with the given distance.
    static std::string EnunciationText(uint16_t flags, const std::string& distance);
    void UpdateStatusDisplay();

    // --- pacing threads (FormFlightBagThreads.cpp)
    void CreateIdleThread();
    void CreateComThread();
    void CreateExtrapAndInstrumentThreads();
    void fCheckCallTimerCode();
    void fExtrapolateProc();
    void fRunInstruments();
    void ThreadTerminated(TObject* Sender);
    void SuspendThreads(uint16_t mask);
    void ResumeThreads();

    // --- exception handlers (FormFlightBagExceptions.cpp)
    void fApplicationException(TObject* Sender, const std::exception& E);
    void fApplicationSilentException(TObject* Sender, const std::exception& E);
    void fExtrapThreadException(TObject* Sender, const std::exception& E);

    // --- state
    uint16_t StatusFlags = 0;
    uint16_t ShownStatusFlags = 0;
    std::atomic<uint8_t> ReceiverEvents{0};
    std::array<int64_t, rtCount> ReceiverTiming{};
    std::array<bool, rtCount> ReceiverTimingWritten{};
    uint8_t BaselineMode = 0;
    bool JobErrorPending = false;
    // Renewed by every fix (1500 ms); the receiver counts as silent once it passed.
    TTimeWindow NoFixDeadline{};
    TTimeWindow CloseWaitWindow{};
    // Status labels: the enunciation text, the lost-lock label and the labels
    // that follow single status bits.
    TLabel* LabelEnunciation = nullptr;
    TLabel* LabelSynch = nullptr;
    TLabel* LabelBadCondition = nullptr;
    TLabel* LabelExtrapStopped = nullptr;
    TLabel* LabelExtrapStalled = nullptr;
    TLabel* LabelMinStressOn = nullptr;
    TLabel* LabelSignal = nullptr;
    // The six choice texts of the choice panel, translated at start-up.
    std::array<std::string, 6> ChoiceTexts;

    // Links and stores the close sequence shuts down. A receiver link being
    // replaced waits in DisposedLink (it may be the same object as ReceiverLink).
    std::shared_ptr<TLinkControl> IdentLink;
    std::shared_ptr<TLinkControl> ReceiverLink;
    std::shared_ptr<TLinkControl> DisposedLink;
    std::unique_ptr<TRawStoreControl> MainRawHandler;
    std::unique_ptr<TRawStoreControl> BackupRawHandler;
    const TObject* StoreBeingFreed = nullptr; // the main store while it is freed

    // --- start-up state
    std::string ProgramFolder; // with a trailing backslash
    char ProgramDrive = 'c';   // lower case
    bool ConstantsFailed = false;
    std::string ButtonFolder;
    TCockpitSettings Settings;
    bool StartUpFinished = false;
    std::unique_ptr<TStrings> TableCheckReport;

    // What the form creates and frees.
    std::unique_ptr<TBDE32> EngineLocator;
    std::unique_ptr<TGPSClock> GPSClock;
    std::unique_ptr<TMasterTimer> MasterTimer;
    std::unique_ptr<TFormWarning> WarningForm; // only when the form made it
    std::unique_ptr<TBAGConstantReader> ConstantReader;
    std::unique_ptr<TCheckDatabase> Checker;
    std::unique_ptr<TVisPanelHandler> PanelHandler;
    std::unique_ptr<Tlzrw1> Compressor;
    std::unique_ptr<TTimer> TimerCloseApp;
    TPanel* PanelButtons = nullptr;
    TPanel* PanelProductInfo = nullptr;
    TPanel* PanelChoiceMessage = nullptr;
    TLabel* LabelCompass = nullptr;
    TLabel* LabelAddRaw = nullptr;
    TButtonPanel* Pad = nullptr;
    std::unique_ptr<TButtonLoader> ButtonLoader;
    int32_t PadStateTable = 25; // the pad's number in the state table
    int32_t PadState = -1;
    // The bag lists of the point-navigation panel, filled by the bag code.
    std::array<std::vector<TBagRecord>, 2> BagLists;
    int LayoutFontSize = 12;
    int LabelSignalLeft = 0;

    // --- receiver identification and links
    uint8_t IdentStep = isDone;
    TTimeWindow IdentWindow{};
    bool IdentProbeStarted = false;
    int32_t ReceiverKind = 0;
    bool ReceiverSwitchRequested = false;
    // Points at the current link's quality byte; nullptr while there is none.
    uint8_t* QualityPtr = nullptr;
    // Fitter settings for the links: the first set for receivers, the second
    // (looser) set for the simulator link.
    std::array<TFitterSettings, 2> FitterSettings{};

    // --- fix intake
    uint8_t GPSStatus = 0;
    uint8_t LastNovatelStatus = 0xFF;
    TRawRecord LastGoodPosition{};
    uint8_t IntakeBusy = 0;
    uint16_t CurrentPointType = 0;

    // --- raw recording
    // The raw table's field names, the fields the row copies take over.
    std::vector<std::string> RawFieldNames;
    struct TRawFeed {
        // Rows waiting for the running write (or queued on purpose); a row
        // that is not new updates the latest one waiting.
        std::deque<TRawQueueEntry> Queue;
        uint8_t WriteBusy = 0;
        uint8_t WriteToDiskPending = 0;
        // The last mark point recorded, with its point type.
        uint16_t MarkPointType = 0;
        TRawRecord MarkRecord{};
        // Values a mark carries in place of its record's deviations.
        struct TMarkAnnotation {
            double LatitudeSD = 0;
            double LongitudeSD = 0;
            int32_t HeightCode = 0;
        } MarkAnnotation;
        double LastMarkTime = 0;
        bool Posted = false; // the store's rows went to the job's raw table
    } RawFeed;

    // --- instrument devices
    bool AltitudeLaserOn = true;
    bool ScanningLaserOn = false;
    bool FlowControllerOn = false;
    bool PelletControllerOn = false;
    std::unique_ptr<TLaserComm> AltitudeLaser;
    std::unique_ptr<TScanLaserCom> ScanLaser;
    std::unique_ptr<TDataPipe> LaserReplay;
    std::unique_ptr<TcompassHandler> Compass;
    std::unique_ptr<TFlowCom> FlowLink;
    std::unique_ptr<TPelletFlowComm> PelletPort;
    TTimeWindow ScanLaserWindow{};
    TPelletControl Pellet;

    // --- shutdown
    uint8_t QuitPrompt = 0;
    uint8_t SavedCycleState = 0;
    bool IdleThreadTold = false;

    // ==== receiver reports and diagnostics
    // --- OEM4 reports (FormFlightBagReports.cpp)
    // ReportFlags bits, raised by the decoder's handlers and served by the
    // running cycle in this order.
    enum : uint8_t {
        rfLBandInfo = 0x01,
        rfLBandStatus = 0x02,
        rfReceiverStatus = 0x04,
        rfHardwareLevels = 0x08,
    };
    void BindReportHandlers(TNovatel4Com& Link);
    void LBandInfoReceived(TObject* Sender);
    void LBandStatusReceived(TObject* Sender);
    void ReceiverStatusReceived(TObject* Sender);
    void HardwareLevelsReceived(TObject* Sender);
    void ServeReceiverReports();
    void WriteLBandInfo();
    void WriteLBandStatus();
    void WriteReceiverStatus();
    void WriteHardwareLevels();
    void SelectDifferentialSource(TObject* Sender);
    void ChannelConfigReceived(TObject* Sender);
    // The receiver link when it is an OEM4 link.
    TNovatel4Com* Novatel4Com() const;
    // The GPS time for a report's time stamp (local time without a clock).
    double ReportTime() const;
    std::string ReportFileName(const char* name) const;
    bool StatsPanelShown() const;
    uint8_t ReportFlags = 0;
    bool ChannelConfigKnown = false;
    int32_t ChannelConfig = 0;

    // --- diagnostics (FormFlightBagDiagnostics.cpp)
    // Appends the text as one line to Diagnostic.txt; a failure goes to error.txt.
    void AppendDiagnostic(const std::string& Text);
    void SaveDiagnostics();
    void GetSoftwareVersion(std::string& Text);
    void WriteDiagnosticLine(const std::string& Text);
    // "SVs: ..." and "Diff Status: ..." of the link, each ended by CR LF.
    std::string ReceiverStateText(const TGeneralCom& Link) const;
    // The cycle's step: the receiver's answer to the information query, once complete.
    void AppendCapturedInfo();
    // The cycle's step on a GPS message: the reset the pilot confirmed.
    void ResetReceiverOnRequest();

    // ==== status lists, settings menus and value lists
    // --- the statistics list (FormFlightBagStatusLists.cpp)
    struct TStatusItem {
        std::string ItemTitle; // at most 40 characters; kept, not shown
        std::string ItemText;  // at most 80 characters; the line shown
        std::function<void()> ItemAction;
    };
    // HandleStatsRequest (declared with the pad dispatch) shows it.
    bool BuildStatusItems();
    void AddStatusItem(const std::string& Title, const std::string& Text,
                       std::function<void()> Action);
    void ShowExtraDiffInfo();
    // The shared list panel; EMainFormError while it does not exist.
    TListPanel& SharedList() const;
    // Replaces the shared list's items (and their descriptions) and selects one.
    void FillSharedList(const std::vector<std::string>& Items, int Selected);
    std::vector<TStatusItem> StatusItems;
    std::vector<std::string> StatusItemTexts;

    // --- settings menus (FormFlightBagSettings.cpp)
    // ListMode values: what the shared list shows and what a selection means.
    enum : uint8_t {
        lmStats = 0,
        lmChecklistFiles = 1,
        lmChecklist = 2,
        lmDifferential = 3,
        lmService = 4,
        lmFlow = 5,
        lmExtraDiffInfo = 6,
        lmPilot = 7,
        lmLaser = 9,
        lmAircraft = 11,
        lmUnits = 12,
    };
    // HintsShown bits: each hint is shown once per opening of the statistics list.
    enum : uint8_t { hsChecklist = 0x01, hsChecklistMenu = 0x02 };
    // The OnSelectItem handler of the statistics list and the lists below it.
    void SettingChosen(TObject* Sender, int Index);
    void ShowChecklistMenu();
    bool ShowChecklist(std::string Name);
    void ChecklistLineChosen(int Index);
    bool MetricUnits() const;
    void ShowLaserSettings();
    void ShowLaserCentreList();
    void ShowLaserRangeList();
    void LaserSettingChosen(int Index);
    void ShowServiceItems();
    void ServiceItemChosen(int Index);
    void ShowDifferentialList();
    void DifferentialChosen(int Index);
    // Sets, writes back and hands the receiver link DIFFERENTIAL_IS_DISABLED.
    void SetDifferentialDisabled(bool Disabled);
    // ShowMapScaleList (declared with the pad dispatch) shows the map scales.
    void MapScaleChosen(TObject* Sender, int Index);
    // Reads the settings the menus write back (they are not among the
    // configuration constants) through the constant reader: start-up.
    void ReadMenuSettings();
    void InstallTranslateHook();
    void BackupSpecialFiles();

    uint8_t LaserMenuPage = 0; // 0 menu, 1 centre value list, 2 display range list

    // --- the menus of the aerial-application builds (FormFlightBagPilotMenus.cpp):
    // flow control (offered with a flow or pellet controller), the pilot
    // settings (opened only from within themselves) and the display units.
    void ShowFlowSettings();
    void FlowSettingChosen(int Index);
    void ShowFlowValueList(uint8_t Item);
    // Sets and writes back the flow setting of menu item `Item`.
    void SetFlowValue(uint8_t Item, double Value);
    void ShowPilotSettings();
    void PilotSettingChosen(int Index);
    // Toggles the setting of item `Code` or opens its value list.
    void PilotItemChosen(int32_t Code);
    // Sets, writes back and applies the pilot setting of item `Code`.
    void SetPilotValue(int32_t Code, double Value);
    void ShowUnitsSettings();
    void UnitsSettingChosen(int Index);
    // The guidance shows lengths, areas and speeds in the units chosen.
    void ApplyDisplayUnits();
    // The line-bar and swath panels the nav-window setting names.
    void ApplyNavWindowSet();
    // Gives the shared list to these menus and shows it.
    void ShowSettingsList();
    // Fills the shared list with `Values` as `Texts` gives them, the one
    // nearest `Current` selected (and marked "*** " when `Mark`).
    void ShowValueList(const std::string& Caption, const std::vector<double>& Values,
                       const std::function<std::string(double)>& Text, double Current, bool Mark);
    uint8_t FlowMenuPage = 0; // 0 menu, else the item whose value list is shown
    uint8_t ListSubMode = 0;  // pilot settings: 0 menu, else the item code; units: the page
    std::vector<int32_t> PilotItemCodes;
    std::vector<double> ValueListValues;
    int32_t ChecklistChosen = 0;
    int32_t ChecklistFileCount = 0;
    // Indexes of the checklist files completed, in completion order.
    std::vector<int32_t> ChecklistsDone;
    uint8_t HintsShown = 0;

    // ==== pad dispatch, panels and the main menu (FormFlightBagPad.cpp)
    // Panels on which the stick scrolls a list and fire selects.
    static constexpr TPanelIdSet ListPanelIds = PanelSet({3, 4, 8, 9, 10, 11, 13, 14, 16});
    static constexpr TPanelIdSet PadPanelIds = PanelSet({0, 2, 15});
    static constexpr TPanelIdSet IdlePanelIds = PanelSet({0, 2});
    static constexpr TPanelIdSet NavInstrumentPanelIds = PanelSet({1, 12});
    static constexpr TPanelIdSet PositionsOnlyPanelIds = PanelSet({15});
    // The cycle restored after a choice on a list of the flight's way.
    static constexpr TPanelIdSet MapScaleReturnIds = PanelSet({0, 1, 2, 12, 13});
    enum : uint8_t {
        pnPadBags = 0,
        pnMovingMap = 1,
        pnPadMain = 2,
        pnLineBar = 5,
        pnSwathSide = 6,
        pnSwath = 7,
        pnMapScales = 9,
        pnAreas = 10,
        pnLines = 11,
        pnPointNav = 12,
        pnNavList = 13,
        pnStats = 14,
        pnPadPositions = 15,
        pnAddNavPoint = 16,
        pnFlights = 20,
        pnSpareList = 21,
        pnChoice = 24,
    };
    // PendingPadAction values.
    enum : uint8_t { paNone = 0, paPress = 1, paSelect = 2, paSelectHeld = 3, paWindow = 4 };
    // Pad pages (PadState): the state of the pad's state table that is shown.
    enum : uint8_t { ppNone = 0, ppMain = 1, ppBags = 3, ppPositions = 4 };
    // ChoiceMode values this system shows.
    enum : uint8_t { cmNone = 0, cmResetReceiver = 3, cmUsageNotice = 6 };
    static constexpr int MaxMapScaleIndex = 8;
    static constexpr int MinMapScaleIndex = 3;

    // The second start-up stage's set-up of the list panels, the choice panel,
    // the navpoint table and the job handling.
    void SetUpPadAndLists();
    void CreateListPanel();
    void CreateNavListPanel();
    void SetPendingPadAction(TButtonPositions Position);
    // The main cycle's share: the pending pad action, then the trigger edges.
    void RunPendingPadAction();
    void HandleTriggerEvents();
    // Kind: the pending action (1 press, 2 select, 3 select while held).
    void DecodeButtonPress(TButtonPositions Button, uint8_t Kind);
    void handleButtonFired(TButtonPositions Button);
    void WindowButtonAction();
    void QuitSelected();
    void ShowChoiceMessage();
    void ShowChoicePanel(bool Show);
    void HideChoiceMessage();
    void ShowPadPanel(bool Show);
    void ShowListPanel(bool Show);
    void ShowNavListPanel(bool Show);
    void ShowPadPage();
    void RebuildPanelCycle();
    void ReturnToPadCycle();
    void fSetNextWindowCall(uint8_t OldId, uint8_t& NewId);
    void PanelChanged(TObject* Sender);
    void WritePadStatusTexts();
    void SelectInputSource();
    // The cycle becomes exactly `ids`; then the next panel of it is shown.
    void SetCycle(TPanelIdSet ids);
    // Reached from the pad, built with the settings menus and status lists.
    void ShowMapScaleList(const std::string& Caption);
    void HandleStatsRequest();

    std::atomic<uint8_t> PendingPadAction{paNone};
    std::atomic<uint8_t> PendingPadButton{bpMM};
    bool PadActionBusy = false;
    uint8_t ChoiceMode = cmNone;
    uint8_t PanelBeforeChoice = 0;
    // 1500 ms from the last window-button action.
    TTimeWindow HoldWindow{};
    // The panel list keys act on; nullptr while none is shown.
    TControl* ActivePanelControl = nullptr;
    TListPanel* ListPanel = nullptr;    // the shared list
    TListPanel* NavListPanel = nullptr; // the nav list (panel 13)
    TMemo* MemoChoiceMessage = nullptr;
    // 2000 ms from the last scroll on a list panel; the nearest-bag search waits for it.
    TTimeWindow ListBrowseWindow{};
    int32_t MapScaleIndex = 5;
    // The line-bar and swath panels, set by the nav-window setting.
    TPanelIdSet NavWindowPanelIds = PanelSet({5, 6, 7});
    // What the shared list shows and what a selection means (11 the aircraft list).
    uint8_t ListMode = 0;
    // The visible panel for the key handlers, which may run in the port thread.
    std::atomic<uint8_t> VisiblePanelId{0};
    TLabel* LabelSprayHit = nullptr;
    TLabel* LabelSpareHit = nullptr;
    TLabel* lblPortError = nullptr;

    // ==== key input (FormFlightBagKeys.cpp)
    // InputSource values.
    enum : uint8_t { srcPortKeys = 0, srcJoystick = 1, srcKeyboard = 2 };
    enum TButtonKeyKind : uint8_t { bkFire, bkWindow, bkDeploy, bkRetrieve };
    struct TPadInput {
        uint8_t StickDirection = 0; // 0 none, 2 up, 4 left, 5 right, 7 down
        bool WindowPressed = false;
        bool FirePressed = false;
        bool FromButtonLoader = false;
    };
    void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormKeyPress(TObject* Sender, char& Key);
    void FormResize(TObject* Sender);
    // Hands the form's, the warning form's and the button loader's key events
    // to the key handlers.
    void WireKeyInput();
    bool IsFastRepeatKey(uint8_t Code) const;
    // Whether a key event acts; the caller holds KeyLock.
    bool AcceptKey(WORD Key, bool CanRepeat, bool Fast);
    // Forgets the held key; the caller holds KeyLock.
    void ResetKeyRepeat();
    void FocusSimulatorWindow();

    std::atomic<uint8_t> InputSource{srcPortKeys};
    // Guards the key state and the pad input: the port thread's key events
    // and the main cycle share them.
    std::mutex KeyLock;
    TPadInput PadInput;
    struct TKeyRepeat {
        WORD HeldKey = 0;   // 0 none
        bool Armed = false; // its repeats may act
        bool Held = false;  // held past the hold threshold
        bool Fast = false;  // it repeats fast once held
        bool PadActionDone = false;
        TTimeWindow HoldThresholdWindow{};
        TTimeWindow RepeatWindow{};
        // The held key is forgotten once this passed; key events and pad
        // actions renew it.
        TTimeWindow PadActionWindow{};
        int32_t Interval = 700;
    } KeyRepeat;

    // ==== jobs, areas and lines (FormFlightBagJobs.cpp)
    void SetUpJobHandling();
    void LoadPilotName();
    void ShowAircraftList();
    void AircraftChosen(TObject* Sender, int Index);
    void SetUpAndShowAreaList();
    void LoadAreaNames();
    void AreaChosen(TObject* Sender, int Index);
    void SelectArea(const std::string& Name);
    void LoadAreaBags();
    bool LoadLineNames();
    void ShowLineList();
    void LineChosen(TObject* Sender, int Index);
    void FlightChosen(TObject* Sender, int Index);
    int32_t GetSelectedLine() const;
    void SetSelectedLine(int32_t Line);
    void ShowBagCounts();
    void CountLineBags();
    void SetCurrentAreaID(int32_t AreaID);

    int32_t CurrentAreaID = 0; // 0 none, 1 the demo area
    std::string CurrentAreaName;
    int32_t CurrentLine = -1;
    int32_t CurrentBagID = -1;
    bool NSDMode = false;
    std::optional<std::vector<std::string>> AreaNames;
    std::vector<std::string> LineNames;
    // The area's bags in latitude, then longitude order (the point-navigation
    // panel draws them), and the non-standard deployment bags.
    std::vector<TBagRecord>& AreaBagList = BagLists[1];
    std::vector<TBagRecord>& AreaNSBagList = BagLists[0];
    int32_t AreaBagCount = 0;
    int32_t LineBagCount = 0;
    std::string LastAircraft; // the setting LAST_AIRCRAFT

    // ==== bag targets and the nearest bag (FormFlightBagTargets.cpp)
    void SetDeployMode(bool Value);
    void SelectDeployMode(bool Quiet);
    void SelectRetrieveMode(bool Quiet);
    void ToggleBackgroundMap();
    void SetTarget(bool Frozen, const std::string& Name, double Lati, double Longi, bool HasTarget);
    void NavListItemChosen(TObject* Sender, int Index);
    bool SelectNavItem(int Index);
    void TakeNavItem(const TNavListItem& Item, int Index);
    void HighlightBagInNavList(int32_t Line, int32_t Point);
    void AutoModeForItem();
    void ShowFlightNavPoints();
    void RefreshFlightSelection();
    // The first selectable flight item becomes the locked target item.
    const TNavListItem* SelectFirstSelectable();
    void TakeFlightItem(const TNavListItem& Item);
    void RefreshNavList();
    void NearestBagTimer();
    void NearestBagStep();
    void StopBagSearch() { BagSearch.Running = false; }
    // The shared list shows only `id`, which alone makes the cycle.
    void ShowOnly(uint8_t Id);
    // The nav list panel shows the bag module's display list.
    void FillNavListPanel();
    // The bag of AreaBagList nearest to the aircraft (planned positions while
    // deploying, placed ones while retrieving); -1 when the list is empty.
    int NearestBagToAircraft(double& Distance) const;
    // The moving map's code when the instruments have one.
    TMapCode* MapCode() const;
    void ReplotMap();

    // Whether the cockpit has reached the screen or state a scripted
    // joystick's cue names (FormFlightBagCues.cpp lists them).
    bool JoystickCueMet(const std::string& Cue);
    // Placed (and not retrieved) or retrieved bags of the area.
    int CountAreaBags(bool Retrieved) const;
    // The "key" cue: taps a stick key of the pad, or holds it until the
    // cockpit has selected with it.
    bool ScriptKeyDone(WORD Key, bool Held);
    // Whether the cockpit has selected with the key the script holds.
    bool ScriptKeySelected();
    // The held key's repeat, once a cycle before the cycle takes the pending
    // pad action and looks for a released key (RunPendingPadAction); none
    // once the key has selected.
    void RepeatScriptedKey();
    // A scripted flight ended from outside (SIGTERM) before its script was
    // played: says on standard error where in its script the pilot was (the
    // cue it waited at) and what the screen showed, and saves the windows'
    // pictures as "ended".
    void ReportScriptedFlightCut();
    // The visible panel and its highlighted list item or pad page.
    std::string ScreenForPilot();
    std::string UnknownCue;
    struct TScriptKey {
        WORD Key = 0;          // the stick key the script holds; 0 none
        bool Selected = false; // the cockpit has selected with it
    } ScriptKey;

    bool DeployMode = true; // false: retrieving
    bool NavpointMode = false;
    bool TargetIsBag = false;
    std::string TargetName;
    double TargetLati = 0;
    double TargetLongi = 0;
    double TargetDistance = 1e99;
    // The nav list item last found by list index (a copy: the list is rebuilt).
    std::optional<TNavListItem> CurrentNavItem;
    struct TBagSearch {
        bool Running = false;
        int64_t Visited = 0;
        int32_t AreaID = 0;
        bool DeployMode = true;
        size_t Next = 0;
        int Best = -1;
        double BestDistance = 1e99;
    } BagSearch;
    std::unique_ptr<TNavListView> NavListView;

    // ==== deploy and retrieve triggers (FormFlightBagTriggers.cpp)
    void SimulateDeployTrigger(bool On);
    void SimulateRetrieveTrigger(bool On);
    void DeployTrigger(bool On);
    void RetrieveTrigger(bool On);
    void DeployDelayTimer();
    void BagTriggered(bool IsDeploy);
    void TriggerAtNearest(bool IsDeploy);
    void ProcessBagEvent(bool IsDeploy, int32_t Line, int32_t Point);
    void WriteBagEvent(bool IsDeploy, int32_t Line, int32_t Point);
    int32_t AddTestPatternPoint(int32_t Line, bool IsPlaced);

    // Where the aircraft was when a trigger went on (or a nav point was added).
    TGeoPoint TriggerPosition;
    TTimeWindow DeployWindow{};
    TTimeWindow RetrieveWindow{};
    bool SimulatedTrigger = false;
    bool DeployInputOn = false;
    bool RetrieveInputOn = false;

    // ==== navpoints (FormFlightBagNavpoints.cpp)
    void OpenNavPointTable();
    bool ReloadNavPoints();
    bool LoadNavPointNames();
    void AddNavPointHere();
    void AddNavPointListChosen(TObject* Sender, int Index);
    std::string StoreNavPoint(const std::string& Name);
    void ShowNavPointChoice();

    // The position-entry and job-name lists on their panels outside the
    // visible area (made with the form, never brought into view).
    void CreateEntryLists();
    void ListBoxPosEditTemplateDrawItem(TWinControl* Control, int Index, TRect Rect,
                                        TOwnerDrawState State);
    void PanelEditNavPointResize(TObject* Sender);
    void EditJobDisplayedNameTemplateKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);

    int32_t LastNavPointChoice = 0;
    // The position-entry format last chosen in the position-entry list.
    int32_t SelectedPosEntryFormat = 0;
    TPanel* PanelEditNavPoint = nullptr;
    TPanel* PanelEditJobName = nullptr;
    TEditLatLongListBox* EditLatLongList = nullptr;
    TEditJobNameListBox* EditJobNameList = nullptr;
    // The keys' own line to the position entry, out of sight with it.
    TLabel* LabelEditingNavPtInstructs = nullptr;
    // Takes the keyboard focus when a message goes, so that keys reach the
    // form again; it lies under the panels and shows nothing.
    TEdit* Edit1 = nullptr;

    std::unique_ptr<TAppIdleThread> AppIdleThread;
    std::unique_ptr<TComThread> ComThread;
    std::unique_ptr<TExtrapThread> ExtrapThread;
    std::unique_ptr<TInstrumentThread> InstrumentThread;
    // The guidance instruments; the extrapolation and instrument ticks do
    // nothing while there are none.
    std::unique_ptr<TNavInstruments> Instruments;

private:
    // The program's GPS clock and master timer (Globals()); they exist from
    // FormCreate on.
    TGPSClock& Clock() const;
    TMasterTimer& Timer() const;
    void HandleReceiverEvents();
    void NoteReceiverTiming(int entry, const char* text);
    void RunStateStep();
    void StepRunning();
    void StepClosingPorts();
    void StepStoppingThreads();
    void ServeJobError();
    void FollowClockLock();
    TThread* ThreadOfBit(uint16_t bit) const;
    void EndThreads();
    TLabel* MakeLabel(const char* name, const char* caption, int left, int top, int width);
    TPanel* MakePanel(const char* name);

    uint8_t IdleBusy = 0;
    uint8_t PollDepth = 0; // inside fCheckCallTimerCode: no link may be freed
    uint8_t InstrumentsBusy = 0;
    bool Destroying = false;
    bool Created = false; // FormCreate ran: FormDestroy frees what it made
};
