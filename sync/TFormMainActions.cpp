// The steps of the synchroniser: the action list in its order, and each step's
// work function.
#include "sync/TAction.h"
#include "sync/TActionList.h"
#include "sync/TFormMain.h"

// Creates an action owned by the form, gives it its name, category and caption, and adds it to
// ActionListMain, so the order of the calls in CreateActions is the order in which the actions are
// added to the list.
TAction* TFormMain::AddAction(const char* name, const char* category, const char* caption) {
    auto* action = CreateOwned<TAction>(this);
    action->SetName(name);
    action->SetCategory(category);
    action->SetCaption(caption);
    ActionListMain->Add(action);
    return action;
}

// The work function is moved into the action's OnExecute handler. Each execution hands the action
// to TreeActionHandler->RunStep, together with StepFailed as the failure callback and a body that
// runs the work and records its outcome.
void TFormMain::SetStep(TAction* action, std::function<bool()> work) {
    action->OnExecute = [this, action, work = std::move(work)](TObject*) {
        TreeActionHandler->RunStep(
            action, [this](TAction* failed) { StepFailed(failed); },
            [this, action, &work] {
                // The step that was running before is saved here and restored after the work. A
                // step executed from inside another step's work therefore leaves the outer step as
                // runningStep_ once it returns.
                TAction* outer = runningStep_;
                runningStep_ = action;
                // The reason is cleared first, so the reason stored for a failed step is only what
                // this step's own work left in failureReason_, not a reason left by an earlier
                // step.
                failureReason_.clear();
                Log("step started: " + action->Caption());
                const bool ok = work();
                Log(std::string(ok ? "step done: " : "step failed: ") + action->Caption());
                if (!ok) {
                    // Noted before the group's finalisation runs: whatever
                    // that does, this step is among the failed ones, and the
                    // first to be told.
                    failureReasons_[action] = failureReason_;
                    RecordFailure(action);
                    // Only the first failing step of the run is kept here; a later failure never
                    // replaces it.
                    if (failedFirst_ == nullptr)
                        failedFirst_ = action;
                }
                runningStep_ = outer;
                return ok;
            });
    };
}

// All actions are created before any work is attached. Most categories are the name of another
// action, so a step belongs to the group headed by that action: for example, "Copy Customers" is
// in category ActionBackUpCurrentDB and "Archive Current" is in ActionExtractChangedAndNew.
void TFormMain::CreateActions() {
    const char* const primary = "Primary";
    const char* const backup = "ActionBackUpCurrentDB";
    const char* const integrity = "ActionCheckDatabaseIntegrity";
    const char* const extract = "ActionExtractChangedAndNew";

    ActionCheckForPelicoreUpdate =
        AddAction("ActionCheckForPelicoreUpdate", primary, "Check for Pelicore Update");
    ActionCopyBugReports =
        AddAction("ActionCopyBugReports", primary, "Copy Bug Reports To USB Drive");
    ActionCopyCustomers = AddAction("ActionCopyCustomers", backup, "Copy Customers");
    ActionVerifyUpdateIsAvailable =
        AddAction("ActionVerifyUpdateIsAvailable", integrity, "Verify an Update is available");
    ActionArchiveCurrent = AddAction("ActionArchiveCurrent", extract, "Archive Current");
    ActionCopyJobRaw = AddAction("ActionCopyJobRaw", backup, "Copy Job Raw Records");
    ActionCopyRawData = AddAction("ActionCopyRawData", backup, "Copy Raw Data Records");
    ActionCopyDataSafe = AddAction("ActionCopyDataSafe", backup, "Copy Pilot Settings");
    ActionCopyNavPoints = AddAction("ActionCopyNavPoints", backup, "Copy Navpoint Records");
    ActionCheckDatabaseIntegrity =
        AddAction("ActionCheckDatabaseIntegrity", primary, "Check Database Integrity");
    ActionCopyXref = AddAction("ActionCopyXref", backup, "Copy Xref Records");
    ActionBackUpCurrentDB =
        AddAction("ActionBackUpCurrentDB", primary, "Back Up Current Data State");
    ActionCopyImageToStick =
        AddAction("ActionCopyImageToStick", primary, "Copying Data To USB Drive");
    ActionExtractChangedAndNew =
        AddAction("ActionExtractChangedAndNew", primary, "Extract Changed and New jobs");
    ActionMakeNewImage = AddAction("ActionMakeNewImage", extract, "Make a New Database Image");
    ActionChangeToNewImage =
        AddAction("ActionChangeToNewImage", extract, "Change to new Database Image");
    ActionStartProgram = AddAction("ActionStartProgram", primary, "Start Program");
    ActionMonitorProgramIsAlive =
        AddAction("ActionMonitorProgramIsAlive", primary, "Wait while Program is Active");
    ActionOffloadLoopIfAppropriate =
        AddAction("ActionOffloadLoopIfAppropriate", primary, "Loop if Appropriate");
    ActionCheckWriteComplete =
        AddAction("ActionCheckWriteComplete", integrity, "Check for Bad Shutdown");
    ActionCopyOutDBToTemp = AddAction("ActionCopyOutDBToTemp", integrity, "Copy Information to DB");
    ActionCheckDatabaseIntegrityFinalize = AddAction(
        "ActionCheckDatabaseIntegrityFinalize", integrity, "Finalize Check Database Integrity");
    ActionCopyJobRecords = AddAction("ActionCopyJobRecords", backup, "Copy Job Records");
    ActionCopyPolygons = AddAction("ActionCopyPolygons", backup, "Copy Polygon Records");
    ActionCompressAndBackup = AddAction("ActionCompressAndBackup", backup, "Compress And Backup");
    // This action's caption is its own name.
    ActionTerminate = AddAction("ActionTerminate", primary, "ActionTerminate");
    // Declared with the others but never part of the run: no group, no handler.
    ActionCopyImageFromStick =
        AddAction("ActionCopyImageFromStick", "", "Copy New Data In from USB Stick");

    // Every action created above except ActionCopyImageFromStick gets its work here; the lambdas
    // capture this, so they call the form's member functions.
    SetStep(ActionCheckForPelicoreUpdate, [this] { return UpdateLauncher(); });
    SetStep(ActionCopyBugReports, [this] { return CopyBugReports(); });
    SetStep(ActionCopyCustomers, [this] { return CopyCustomers(); });
    SetStep(ActionVerifyUpdateIsAvailable, [this] { return VerifyUpdateIsAvailable(); });
    SetStep(ActionArchiveCurrent, [this] { return ArchiveCurrentBackup(); });
    SetStep(ActionCopyJobRaw, [this] { return CopyJobRawTables(); });
    SetStep(ActionCopyRawData, [this] { return CopyRawData(); });
    SetStep(ActionCopyDataSafe, [this] { return CopyPilotSettings(); });
    SetStep(ActionCopyNavPoints, [this] { return CopyNavPoints(); });
    // The group head "Check Database Integrity" does no checking of its own. It switches raw
    // progress mode off, so the progress of later table copies is shown unscaled, and it always
    // succeeds.
    SetStep(ActionCheckDatabaseIntegrity, [this] {
        RawProgressMode = false;
        return AlwaysSucceed();
    });
    SetStep(ActionCopyXref, [this] { return CopyXref(); });
    // "Back Up Current Data State" only opens or creates the backup database and connects its
    // progress and log handlers. That has to happen before the copy steps that follow it in its
    // group, which use the backup.
    SetStep(ActionBackUpCurrentDB, [this] { return PrepareBackup(); });
    SetStep(ActionCopyImageToStick, [this] { return CopyImageToStick(); });
    // AlwaysSucceed is passed directly rather than wrapped in a lambda. Group heads like this one
    // succeed without doing any work of their own.
    SetStep(ActionExtractChangedAndNew, AlwaysSucceed);
    SetStep(ActionMakeNewImage, [this] { return MakeNewImage(); });
    SetStep(ActionChangeToNewImage, AlwaysSucceed);
    SetStep(ActionStartProgram, [this] { return StartProgram(); });
    SetStep(ActionMonitorProgramIsAlive, [this] { return MonitorProgram(); });
    SetStep(ActionOffloadLoopIfAppropriate, [this] { return LoopIfAppropriate(); });
    // "Check for Bad Shutdown" and "Copy Information to DB" likewise do nothing and succeed. The
    // recovery of the backup is done by FinalizeIntegrityCheck instead.
    SetStep(ActionCheckWriteComplete, AlwaysSucceed);
    SetStep(ActionCopyOutDBToTemp, AlwaysSucceed);
    SetStep(ActionCheckDatabaseIntegrityFinalize, [this] { return FinalizeIntegrityCheck(); });
    SetStep(ActionCopyJobRecords, [this] { return CopyJobRecords(); });
    SetStep(ActionCopyPolygons, [this] { return CopyPolygons(); });
    SetStep(ActionCompressAndBackup, [this] { return CompressAndBackup(); });
    // The last step, "ActionTerminate", runs TerminateStep.
    SetStep(ActionTerminate, [this] { return TerminateStep(); });
}
