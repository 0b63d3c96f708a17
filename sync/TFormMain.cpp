#include "sync/TFormMain.h"

#include "platform/app/TApplication.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "platform/gui/TTreeView.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TCrashReporter.h"
#include "platform/os/TProcess.h"
#include "platform/os/TSystemActions.h"
#include "sync/StartAndWait.h"
#include "sync/TAction.h"
#include "sync/TActionList.h"
#include "sync/TDatabaseImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

const char* const kUnmountScript = "c:\\temp\\Unmount.bat";
const char* const kUnmountFolder = "c:\\temp";
constexpr char kCardDrive = 'd';
constexpr TColor kProgressFrameColor = clGray;
constexpr int kBusyStripeSpacing = 8;
// Stands for the step of an exception that no step's work let out.
const char* const kNoStep = "(none)";

// Grey stripes across the empty bar: a step works whose progress is not
// measured, as the wait for the navigation program.
void DrawBusyStripes(TCanvas& canvas, const TRect& bar) {
    canvas.Pen = TPen{kProgressFrameColor, 2, psSolid, pmCopy};
    canvas.SetClipRect(bar);
    for (int x = bar.Left - bar.Height(); x < bar.Right; x += kBusyStripeSpacing) {
        canvas.MoveTo(x, bar.Bottom);
        canvas.LineTo(x + bar.Height(), bar.Top);
    }
    canvas.ResetClip();
}

} // namespace

std::string TFormMain::OneLine(const std::string& text) {
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(start, end - start);
        if (part.find_first_not_of(' ') != std::string::npos) {
            line += (line.empty() ? "" : "; ") + part;
        }
        start = end + 1;
    }
    return line;
}

TFormMain::TFormMain(TComponent* owner) : TForm(owner) {
    SetName("FormMain");
    SetBorderStyle(bsNone);
    SetKeyPreview(true);
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    CreateComponents();
    CreateActions();
    FormCreate(this);
}

TFormMain::~TFormMain() {
    FormDestroy(this);
}

void TFormMain::CreateComponents() {
    Label1 = CreateOwned<TLabel>(this);
    Label1->SetName("Label1");
    Label1->SetParent(this);
    Label1->SetAutoSize(false);
    Label1->SetAlign(alClient);
    Label1->SetAlignment(taCenter);
    Label1->SetCenterVertically(true);
    Label1->SetWordWrap(true);
    Label1->SetColor(clBlack);
    Label1->Font().SetName("Arial");
    Label1->Font().SetHeight(32);
    Label1->Font().SetColor(clWhite);
    Label1->Font().SetStyle(fsBold);
    Label1->SetCaption("Processing Data");

    bsSkinPaintPanelProgress = CreateOwned<TPanel>(this);
    bsSkinPaintPanelProgress->SetName("bsSkinPaintPanelProgress");
    bsSkinPaintPanelProgress->SetParent(this);
    bsSkinPaintPanelProgress->SetAlign(alTop);
    bsSkinPaintPanelProgress->SetHeight(17);
    bsSkinPaintPanelProgress->SetBevelOuter(bvNone);
    bsSkinPaintPanelProgress->SetBorderStyle(bsSingle);
    bsSkinPaintPanelProgress->OnPaint = [this](TObject* sender) {
        bsSkinPaintPanelProgressPanelPaint(sender);
    };

    ImageList1 = CreateOwned<TImageList>(this);
    ImageList1->SetName("ImageList1");
    CreateStatePictures();

    bsSkinTreeView1 = CreateOwned<TTreeView>(this);
    bsSkinTreeView1->SetName("bsSkinTreeView1");
    bsSkinTreeView1->SetParent(this);
    bsSkinTreeView1->SetStateImages(ImageList1);
    bsSkinTreeView1->SetIndent(19);
    bsSkinTreeView1->Font().SetName("Arial");
    bsSkinTreeView1->Font().SetSize(14);
    bsSkinTreeView1->OnCustomDrawItem = [this](TObject* sender, TTreeNode* node,
                                               TCustomDrawState state, bool& defaultDraw) {
        bsSkinTreeView1CustomDrawItem(sender, node, state, defaultDraw);
    };
    bsSkinTreeView1->OnDeletion = [this](TObject* sender, TTreeNode* node) {
        bsSkinTreeView1Deletion(sender, node);
    };

    ActionListMain = CreateOwned<TActionList>(this);
    ActionListMain->SetName("ActionListMain");
}

void TFormMain::FormCreate(TObject*) {
    // A replacement of the card's job folders cut off by the last run is
    // settled, with the stick that handed its image over, before any step can
    // start the navigation program or read the card.
    ImageNote = TDatabaseImage().FinishInterrupted(StickImage());
    ExchangeRoot = "#";
    ProgramDriveRoot = "#";
    LauncherUpdatePath = "#";
    SyncBugReportFile = TCrashReporter::ReportPath();
    ProgramChecked = false;
    RanFromRemovableDrive = false;
    TreeActionHandler = std::make_unique<TTreeActionHandler>();
    TreeActionHandler->SetRunFinalization(true);
    TreeActionHandler->OnFinished = [this](TObject* sender) { TreeFinished(sender); };
    SetBounds(0, 240, 320, 240);
    ProgressPercent = 0;
    Application->OnIdle = [this](TObject* sender, bool& done) { FormIdle(sender, done); };
    bsSkinTreeView1->SetAlign(alClient);
    bsSkinTreeView1->Items().Clear();
    FirstPass = true;
    TreeActionHandler->BuildTree(bsSkinTreeView1, ActionListMain);
    TreeActionHandler->SetCurrent(ActionChangeToNewImage);
    TreeActionHandler->SetSequencing(true);
    ActionChangeToNewImage->SetEnabled(true);
}

void TFormMain::FormDestroy(TObject*) {
    Application->OnIdle = nullptr;
    // The nodes go first, while the runner that holds their data still exists.
    bsSkinTreeView1->Items().Clear();
    bsSkinTreeView1->OnDeletion = nullptr;
    bsSkinTreeView1->OnCustomDrawItem = nullptr;
    TreeActionHandler.reset();
}

void TFormMain::FormIdle(TObject*, bool& Done) {
    if (!interruption_.empty()) {
        // No step is left running: the run goes to its end.
        Done = true;
        TreeFinished(this);
        return;
    }
    // When a step started, the next one may be ready at once: come back without
    // waiting for a message. Otherwise wait for one (the Enter key).
    Done = !TreeActionHandler->RunIdle();
}

void TFormMain::FormClose(TObject*, TCloseAction& Action) {
    // The run closes the program itself, once it has ended in its own order.
    Action = TCloseAction::caNone;
    if (finished_ || !interruption_.empty()) {
        return;
    }
    interruption_ = "the window was closed";
    if (runningStep_ != nullptr) {
        interruption_ += " during step \"" + runningStep_->Caption() + "\"";
    }
    Log("run interrupted: " + interruption_);
    if (runningStep_ == ActionMonitorProgramIsAlive) {
        // Only the application's end ends the wait; the program goes on, and
        // the card it uses is left mounted.
        Application->Terminate();
    }
}

std::string TFormMain::Interruption() const {
    if (interruption_.empty()) {
        return "";
    }
    std::string text = interruption_;
    if (TreeActionHandler->StopAction() == nullptr && !RanFromRemovableDrive) {
        text += "; the card was not backed up";
    }
    if (!programLeftRunning_.empty()) {
        text += "; program " + programLeftRunning_ + " left running";
    }
    if (!finished_) {
        text += "; the card was not unmounted";
    }
    return text;
}

void TFormMain::FormKeyPress(TObject*, char& Key) {
    if (Key == '\r') {
        GoOnWithNextStep();
    }
}

bool TFormMain::GoOnWithNextStep() {
    TreeActionHandler->SetSequencing(true);
    TreeActionHandler->SkipToNextStep();
    TAction* current = TreeActionHandler->CurrentAction();
    if (current != nullptr && current == TreeActionHandler->StopAction()) {
        // The full pass ends where its last step would have ended it: started
        // here, the stop step would run the navigation program again and
        // begin another pass.
        TreeActionHandler->SetSequencing(false);
        TreeFinished(this);
        return false;
    }
    if (current != nullptr) {
        current->SetEnabled(true);
    }
    return TreeActionHandler->HasStepToStart();
}

void TFormMain::StepFailed(TAction* action) {
    TreeActionHandler->MarkFailed(action);
    if (TreeActionHandler->CurrentAction() == ActionOffloadLoopIfAppropriate) {
        TreeFinished(this);
    }
    // The runner hands on a group's finalisation that failed after a step of
    // the group before that step itself: told in the order they ran.
    if (failedFirst_ != nullptr && action != failedFirst_) {
        failedAfter_.push_back(action);
        return;
    }
    failedFirst_ = nullptr;
    std::vector<TAction*> failed = {action};
    failed.insert(failed.end(), failedAfter_.begin(), failedAfter_.end());
    failedAfter_.clear();
    for (TAction* step : failed) {
        std::string reason = std::move(failureReasons_[step]);
        failureReasons_.erase(step);
        if (OnStepFailure) {
            OnStepFailure(step->Caption(), reason.empty() ? "its work reported failure" : reason,
                          RunWaits());
        }
    }
}

void TFormMain::StepRaised(const std::string& message) {
    TAction* step = runningStep_;
    runningStep_ = nullptr;
    RecordFailure(step);
    const std::string caption = step != nullptr ? step->Caption() : std::string(kNoStep);
    // The record names it as it names a step whose work reported failure.
    Log("step failed: " + caption);
    if (OnStepFailure) {
        OnStepFailure(caption, OneLine(message), RunWaits());
    }
}

std::vector<std::string> TFormMain::SkippedSteps() const {
    std::vector<std::string> skipped;
    const TAction* stop = TreeActionHandler->StopAction();
    if (stop == nullptr || LauncherTookOver) {
        return skipped;
    }
    for (const TAction* step : TreeActionHandler->UnfinishedStepsBefore(stop)) {
        const std::string& caption = step->Caption();
        if (std::find(failedSteps_.begin(), failedSteps_.end(), caption) == failedSteps_.end()) {
            skipped.push_back(caption);
        }
    }
    return skipped;
}

void TFormMain::RecordFailure(const TAction* action) {
    // The launcher's takeover ends its step as failed, but nothing failed.
    if (action == ActionCheckForPelicoreUpdate && LauncherTookOver) {
        return;
    }
    const std::string step = action != nullptr ? action->Caption() : std::string(kNoStep);
    if (std::find(failedSteps_.begin(), failedSteps_.end(), step) == failedSteps_.end()) {
        failedSteps_.push_back(step);
    }
}

bool TFormMain::FailStep(const std::string& reason) {
    const std::string line = OneLine(reason);
    Log(line);
    // A step whose work fails more than once (two tables of one step) says
    // every reason.
    failureReason_ += (failureReason_.empty() ? "" : "; ") + line;
    return false;
}

bool TFormMain::RunWaits() const {
    return !Application->Terminated() && !TreeActionHandler->HasStepToStart();
}

void TFormMain::SetProgress(double percent) {
    ProgressPercent = percent;
    progressStep_ = runningStep_;
    bsSkinPaintPanelProgress->Repaint();
}

void TFormMain::bsSkinPaintPanelProgressPanelPaint(TObject*) {
    TCanvas& canvas = *bsSkinPaintPanelProgress->Canvas();
    // The panel's frame shows round the bar, and a step that runs without
    // reporting progress stripes it: a black band would show nothing at all
    // while the flight runs.
    canvas.Brush = TBrush{kProgressFrameColor, bsSolid};
    canvas.FillRect(bsSkinPaintPanelProgress->ClientRect());
    const TRect inner{1, 1, bsSkinPaintPanelProgress->Width() - 1,
                      bsSkinPaintPanelProgress->Height() - 1};
    canvas.Brush.Color = clBlack;
    canvas.FillRect(inner);
    if (runningStep_ != nullptr && runningStep_ != progressStep_) {
        DrawBusyStripes(canvas, inner);
        return;
    }
    const int filled = static_cast<int>(std::lround(inner.Width() * ProgressPercent / 100.0));
    canvas.Brush.Color = clWhite;
    canvas.FillRect(TRect{inner.Left, inner.Top, inner.Left + filled, inner.Bottom});
}

void TFormMain::bsSkinTreeView1CustomDrawItem(TObject*, TTreeNode*, unsigned State, bool&) {
    if ((State & cdsSelected) != 0) {
        bsSkinTreeView1->Canvas()->Brush.Color = clBlack;
    }
}

void TFormMain::bsSkinTreeView1Deletion(TObject*, TTreeNode* Node) {
    if (TreeActionHandler) {
        TreeActionHandler->FreeNodeData(Node);
    }
}

bool TFormMain::TerminateStep() {
    TreeFinished(this);
    return true;
}

void TFormMain::TreeFinished(TObject*) {
    // The runner asks once more when it moves past the last step after
    // "ActionTerminate" has already finished the run: the script runs once.
    if (finished_) {
        return;
    }
    finished_ = true;
    // The finish is the last step's work, whether that step or the stop step
    // of the full pass brought the run here.
    TreeActionHandler->MarkDone(ActionTerminate);
    if (OnStepsDone) {
        OnStepsDone();
    }
    bsSkinTreeView1->Hide();
    bsSkinPaintPanelProgress->Hide();
    const auto exitCode = StartAndWait(kUnmountScript, "", kUnmountFolder, SW_HIDE, -1);
    Log(exitCode ? "unmount script " + std::string(kUnmountScript) + " ended with exit code " +
                       std::to_string(*exitCode)
                 : "unmount script " + std::string(kUnmountScript) + " could not be started");
    const bool locked = VolumeControl(kCardDrive, kVolumeLock);
    Log(std::string("volume D: lock ") + (locked ? "reported success" : "failed"));
    const bool dismounted = VolumeControl(kCardDrive, kVolumeDismount);
    Log(std::string("volume D: dismount ") + (dismounted ? "reported success" : "failed"));
    Application->Terminate();
}

bool TFormMain::VolumeControl(char drive, int mode) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    if (!DirectoryExists(std::string(1, letter) + ":\\")) {
        return false;
    }
    switch (mode) {
    case kVolumeLock:
        return TSystemActions::LockVolume(letter);
    case kVolumeUnlock:
        return TSystemActions::UnlockVolume(letter);
    case kVolumeDismount:
        return TSystemActions::UnmountVolume(letter);
    default:
        return false;
    }
}

void TFormMain::Log(const std::string& line) const {
    if (OnStepLog) {
        OnStepLog(OneLine(line));
    }
}

void TFormMain::Warn(const std::string& line) const {
    Log(line);
    if (OnStepWarning) {
        OnStepWarning(OneLine(line));
    }
}
