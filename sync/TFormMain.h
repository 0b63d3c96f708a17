#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "dbengine/access/TQLMDatabaseOperation.h"
#include "platform/gui/TForm.h"
#include "sync/TTreeActionHandler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TAction;
class TDataModuleCardSync;
class TActionList;
class TImageList;
class TLabel;
class TOriginCheck;
class TPanel;
class TTreeNode;
class TTreeView;

using TStepLogEvent = std::function<void(const std::string& line)>;
// A failed step: its caption, why it failed, and whether the run now waits for
// the Enter key (no step is left to start).
using TStepFailureEvent =
    std::function<void(const std::string& step, const std::string& reason, bool waits)>;

// The synchroniser's one window: a borderless 320x240 form at (0, 240) with a
// progress bar and the tree of steps, run one step per idle call by the step
// runner. The first pass starts the navigation program and waits for it; unless
// the program came from a removable drive, the full pass (backup and exchange
// with the stick) follows; the run ends with the unmount script and the card's
// volume lock. Enter moves a stopped run on to the next top-level step.
class TFormMain : public TForm {
public:
    explicit TFormMain(TComponent* owner);
    ~TFormMain() override;

    // Components.
    TPanel* bsSkinPaintPanelProgress = nullptr;
    TTreeView* bsSkinTreeView1 = nullptr;
    TLabel* Label1 = nullptr;
    TImageList* ImageList1 = nullptr;
    TActionList* ActionListMain = nullptr;

    // The steps, in list order.
    TAction* ActionCheckForPelicoreUpdate = nullptr;
    TAction* ActionCopyBugReports = nullptr;
    TAction* ActionCopyCustomers = nullptr;
    TAction* ActionVerifyUpdateIsAvailable = nullptr;
    TAction* ActionArchiveCurrent = nullptr;
    TAction* ActionCopyJobRaw = nullptr;
    TAction* ActionCopyRawData = nullptr;
    TAction* ActionCopyDataSafe = nullptr;
    TAction* ActionCopyNavPoints = nullptr;
    TAction* ActionCheckDatabaseIntegrity = nullptr;
    TAction* ActionCopyXref = nullptr;
    TAction* ActionBackUpCurrentDB = nullptr;
    TAction* ActionCopyImageToStick = nullptr;
    TAction* ActionExtractChangedAndNew = nullptr;
    TAction* ActionMakeNewImage = nullptr;
    TAction* ActionChangeToNewImage = nullptr;
    TAction* ActionStartProgram = nullptr;
    TAction* ActionMonitorProgramIsAlive = nullptr;
    TAction* ActionOffloadLoopIfAppropriate = nullptr;
    TAction* ActionCheckWriteComplete = nullptr;
    TAction* ActionCopyOutDBToTemp = nullptr;
    TAction* ActionCheckDatabaseIntegrityFinalize = nullptr;
    TAction* ActionCopyJobRecords = nullptr;
    TAction* ActionCopyPolygons = nullptr;
    TAction* ActionCompressAndBackup = nullptr;
    TAction* ActionTerminate = nullptr;
    TAction* ActionCopyImageFromStick = nullptr;

    // Run state.
    std::unique_ptr<TTreeActionHandler> TreeActionHandler;
    std::string ExchangeRoot;       // "F:\" ..., "#" while none was found
    std::string ProgramDriveRoot;   // "E:\" ..., "#" while none was found
    std::string LauncherUpdatePath; // the update's file, "#" while none was found
    bool UpdateAvailable = false;
    bool FirstPass = false;
    bool ProgramChecked = false;
    bool RanFromRemovableDrive = false;
    int32_t RawFileCount = 0;
    int32_t RawFilesDone = 0;
    bool RawProgressMode = false;
    double ProgressPercent = 0.0;
    // The crash reporter's file of this program ("" when it reports nowhere),
    // copied to the stick with the other reports.
    std::string SyncBugReportFile;
    // A new launcher was installed and started, and the synchroniser ends for
    // it: its step ends as failed, as the window shows it, but nothing failed.
    bool LauncherTookOver = false;
    // What the start did with new job data that the stick handed over to a
    // run cut off before the card took it ("" when nothing): taken over, or
    // given its name back on the stick.
    std::string ImageNote;

    // One line per step started, ended or noted, and per outside action (the
    // program started, the unmount script, the volume operations).
    TStepLogEvent OnStepLog;
    // A line that the run's failure lines must show although no step failed
    // (Warn); it is in the record too.
    TStepLogEvent OnStepWarning;
    // Every failed step, also one whose work let an exception out (StepRaised).
    TStepFailureEvent OnStepFailure;
    // Called once when the last step is done, while the steps are still shown.
    std::function<void()> OnStepsDone;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void FormIdle(TObject* Sender, bool& Done);
    void FormKeyPress(TObject* Sender, char& Key);
    // A close of the window (the window manager's) interrupts the run: the
    // window stays until the run ends. During the wait for the navigation
    // program it ends the wait and the run, the program going on; otherwise
    // the step that runs ends and the run goes to its end (TreeFinished),
    // skipping the steps left.
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Why the run was interrupted and what that left undone; "" when it was not.
    std::string Interruption() const;
    // The copies of the backup that this run kept as they were because its
    // backup did not complete, and why, as one line; "" when none.
    std::string KeptCopies() const;
    // What the Enter key does: the top-level step after the current one is
    // made ready to start; in the full pass, its stop step is not started but
    // finishes the run. False when no step is left to start (Enter on the
    // last one, or the run finished).
    bool GoOnWithNextStep();
    // Whether the run waits for the Enter key: it is not ending and no step
    // is ready to start.
    bool RunWaits() const;
    // The captions of the steps that failed in this run, at any level, each
    // once, in the order they failed; a step that raised is among them.
    const std::vector<std::string>& FailedSteps() const { return failedSteps_; }
    // The captions of the steps of the full pass that neither succeeded nor
    // failed: skipped by the Enter key, by a failure before them in their
    // group, or by the run's end. None before the full pass began or when the
    // new launcher took over.
    std::vector<std::string> SkippedSteps() const;
    // Whether a step's work runs (an exception now comes from that step).
    bool StepRuns() const { return runningStep_ != nullptr; }
    void StepFailed(TAction* action);
    void SetProgress(double percent);
    void bsSkinPaintPanelProgressPanelPaint(TObject* Sender);
    void bsSkinTreeView1CustomDrawItem(TObject* Sender, TTreeNode* Node, unsigned State,
                                       bool& DefaultDraw);
    void bsSkinTreeView1Deletion(TObject* Sender, TTreeNode* Node);

    // Work functions: true for success.
    static bool AlwaysSucceed() { return true; }
    bool TerminateStep();
    bool StartProgram();
    bool MonitorProgram();
    bool LoopIfAppropriate();

    bool VerifyUpdateIsAvailable();
    bool ArchiveCurrentBackup();
    bool MakeNewImage();
    bool CompressAndBackup();
    bool CopyImageToStick();
    bool UpdateLauncher();
    bool CopyBugReports();

    // Searches F: to J: for the stick's exchange folder "KestExchange" and
    // sets ExchangeRoot.
    bool FindExchangeDrive();
    // Searches F: to J: for "PelicoreUpdate\Pelicore.exe" and sets
    // LauncherUpdatePath.
    bool FindLauncherUpdate();
    // Copies a report file, when it exists, into the stick's exchange folder
    // under `name`, as a whole and with its file date. False when the copy
    // failed.
    bool CopyReportToStick(const std::string& source, const std::string& name);
    // Copies the backup database into the stick's "KestExchange\Pilots\<pilot>"
    // folder; nothing without a stick. False when the copy failed.
    bool CopyBackupToStick();
    // For the application's exception handler: the step whose work let an
    // exception with `message` out stays started, and the run waits; reported
    // through OnStepFailure.
    void StepRaised(const std::string& message);

    // The card backup (TFormMainBackup.cpp): the steps of "Back Up Current
    // Data State" and the recovery that ends "Check Database Integrity".
    bool PrepareBackup();
    bool CopyCustomers();
    bool CopyJobRawTables();
    bool CopyRawData();
    bool CopyPilotSettings();
    bool CopyNavPoints();
    bool CopyXref();
    bool CopyJobRecords();
    bool CopyPolygons();
    bool FinalizeIntegrityCheck();
    void TableCopyProgress(TObject* Sender, double Progress, TQLMTableOperation Operation,
                           bool& Abort);
    void DatabaseProgress(TObject* Sender, double Progress, TQLMDatabaseOperation Operation,
                          bool& Abort);

    // Searches E: to J: for a removable drive with "prog\skyrow32.exe" that
    // passes the origin check.
    bool FindProgramDrive();
    // Whether `file`, which came from a USB stick, may be used: with the
    // check on, only when its signature holds (a refusal is logged); with it
    // off always, with a warning logged.
    bool CheckOrigin(const TOriginCheck& check, const std::string& file);
    // The program the first pass starts (and sets RanFromRemovableDrive).
    std::string ChooseProgram();

    // The end of the run: unmount script, volume lock, end of the program. Runs
    // once, however often the run asks for it.
    void TreeFinished(TObject* Sender);

    // Operations on a volume: 0 lock, 1 unlock, 2 dismount. False when the
    // volume is not there or the operation failed.
    static constexpr int kVolumeLock = 0;
    static constexpr int kVolumeUnlock = 1;
    static constexpr int kVolumeDismount = 2;
    bool VolumeControl(char drive, int mode);

    void Log(const std::string& line) const;
    // A line for the record that the failure lines show as well.
    void Warn(const std::string& line) const;

private:
    // A text of several lines (an engine's log) as one line, its lines
    // joined with "; ".
    static std::string OneLine(const std::string& text);
    // Logs why the running step fails and keeps it for OnStepFailure; false,
    // the work's result.
    bool FailStep(const std::string& reason);
    // Notes a failed step for FailedSteps.
    void RecordFailure(const TAction* action);
    // Why the card's job folders may not be replaced in this pass ("" when
    // they may): a step of the card backup, or the archive, did not succeed.
    std::string WhyCardDataIsKept() const;
    // The steps of "Back Up Current Data State" that did not succeed in this
    // pass, quoted and separated by commas ("" when the backup completed);
    // its copy for the pilot on drive E: among them unless `withPilotCopy`
    // is false.
    std::string UnfinishedBackupSteps(bool withPilotCopy = true) const;
    // "the backup did not complete (<the steps> failed or did not run)" in a
    // full pass whose backup did not complete; "" otherwise.
    std::string WhyBackupIsIncomplete() const;
    // Whether the copy of the backup `copy` (the pilot's on drive E:, the
    // stick's, the newest archive) stays as it is because a step of this full
    // pass's backup failed or did not run: the backup may lack rows the copy
    // holds. Says so in the run's record, and keeps `where` for KeptCopies.
    bool KeepsCopy(const std::string& copy, const std::string& where);
    // A step that passes the backup on to one of its copies.
    struct TBackupCopyStep {
        std::string what;  // "copied for the pilot Ann to e:\Ann", as the record says it
        std::string copy;  // the copy it replaces
        std::string where; // where that copy is, for KeepsCopy
        std::string kept;  // what is kept where the copy is not replaced
        std::function<bool(std::string& reason)> pass;
        // The pilot under whose name on drive E: a copy replaced that does
        // not tell that it is this card's backup is kept first (KeepUntold);
        // "" where no copy is replaced (the archive ring moves its newest).
        std::string pilot;
    };
    // Passes the backup on with `step.pass` unless the backup does not read
    // whole (the step fails, saying that the copy is kept where there is one)
    // or did not complete (KeepsCopy); the step's result.
    bool PassBackupOn(const TBackupCopyStep& step);
    // Keeps the step's copy aside on drive E: (KeepCopyAside) where it does
    // not tell that it is this card's backup and holds rows the backup lacks,
    // saying so on the failure lines; false, with why, when it could not be
    // kept: it must not be replaced then.
    bool KeepUntold(const TBackupCopyStep& step, std::string& reason);
    // The folder of new job data on the stick (FindExchangeDrive), "" without
    // a stick.
    std::string StickImage();
    // The card backup's data module; raises when the program made none.
    TDataModuleCardSync& CardSync() const;
    // The pilot whose copies the backup makes ("Default" without a table Pilot).
    std::string BackupPilotName();
    // The pilot whose copies of the backup rows it lost are taken back from
    // (drive E:'s and the stick's) and whose copy on drive E: tells a card
    // that lost its backup and records its history: the pilot of the
    // backup's table Pilot, or of the card's when the backup's does not read.
    std::string CopiesPilotName();
    bool CopyCardTable(const char* folder, const char* paradoxName, const char* backupName,
                       uint8_t options);
    void ConnectBackupProgress();
    // Points the card backup module at the card's backup, telling on the
    // failure lines what it set aside, with the run's progress and record
    // connected.
    TDataModuleCardSync& OpenCardBackup();

    void CreateComponents();
    void CreateActions();
    void CreateStatePictures();
    TAction* AddAction(const char* name, const char* category, const char* caption);
    // The OnExecute handler of a step: RunStep with the work, noted in the log.
    void SetStep(TAction* action, std::function<bool()> work);

    bool finished_ = false;
    // How the run was interrupted (a close of the window), "" while it was not.
    std::string interruption_;
    // The program the wait left running when it ended, "" when none.
    std::string programLeftRunning_;
    // The step whose work runs (the innermost, while a failed step's group
    // finalisation runs), and why the last failing work failed.
    TAction* runningStep_ = nullptr;
    // The step that last reported progress; while another one runs, the bar
    // shows that it works but not how far it is.
    const TAction* progressStep_ = nullptr;
    std::string failureReason_;
    // Where KeepsCopy kept a copy, and why.
    std::vector<std::string> keptCopies_;
    std::string keptBecause_;
    std::map<const TAction*, std::string> failureReasons_;
    // The step whose work failed last, until the runner hands it on; the
    // steps that failed after it in the meantime (its group's finalisation).
    TAction* failedFirst_ = nullptr;
    std::vector<TAction*> failedAfter_;
    std::vector<std::string> failedSteps_;
};
