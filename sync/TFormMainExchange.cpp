// The exchange with the USB stick: finding its exchange folder, the pilot's
// copies of the backup database on drive E: and on the stick, archiving the
// backup database on drive E: and taking new job data over onto the card.
#include "dbengine/access/TQLMDatabase.h"
#include "platform/os/FileSystem.h"
#include "sync/PilotBackupCopies.h"
#include "sync/TAction.h"
#include "sync/TBackupArchiveRing.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TDatabaseImage.h"
#include "sync/TFormMain.h"

namespace {

const char* const kStickLetters = "FGHIJ";
const char* const kExchangeFolder = "KestExchange";
const char* const kNewJobData = "KestExchange\\Kestrix\\Cust";
const char* const kNewImage = "KestExchange\\kestrix";
const char* const kCardBackup = "d:\\KestCardBackup.adb";

} // namespace

bool TFormMain::FindExchangeDrive() {
    ExchangeRoot.assign(1, '#'); // not = "#": GCC 12 warns wrongly (-Wrestrict) here
    for (const char* letter = kStickLetters; *letter != '\0'; ++letter) {
        std::string root = "?:\\";
        root[0] = *letter;
        if (DirectoryExists(root + kExchangeFolder)) {
            ExchangeRoot = root;
            return true;
        }
    }
    return false;
}

std::string TFormMain::StickImage() {
    return FindExchangeDrive() ? ExchangeRoot + kNewImage : "";
}

bool TFormMain::VerifyUpdateIsAvailable() {
    UpdateAvailable = false;
    if (FindExchangeDrive() && DirectoryExists(ExchangeRoot + kNewJobData)) {
        UpdateAvailable = true;
        Log("new job data on the stick " + ExchangeRoot);
    }
    return true;
}

bool TFormMain::ArchiveCurrentBackup() {
    if (!UpdateAvailable) {
        return true;
    }
    const TBackupArchiveRing ring;
    // The ring's older archives are no reason to let in one that does not
    // read whole: it would be the newest, the one a pilot takes first.
    return PassBackupOn(
        {"archived in e:\\Archive", ring.Current(), "e:\\Archive", "the archives there are kept",
         [&ring](std::string& reason) { return ring.Rotate(kCardBackup, reason); }, ""});
}

// The rule for every copy of the backup (the pilot's on drive E:, the stick's,
// the newest archive): a backup that does not read whole replaces none, and
// one that did not complete replaces none either (KeepsCopy).
bool TFormMain::PassBackupOn(const TBackupCopyStep& step) {
    // The run's card backup module knows what this run found of the backup.
    std::string reason;
    if (DataModuleCardSync != nullptr) {
        DataModuleCardSync->QLMDatabaseBackup->Close();
        reason = DataModuleCardSync->WhyBackupIsNotWhole();
    }
    if (!reason.empty()) {
        const std::string kept = FileExists(step.copy) ? ", " + step.kept : "";
        return FailStep("backup not " + step.what + kept + ": " + reason);
    }
    if (KeepsCopy(step.copy, step.where)) {
        return true;
    }
    if (!KeepUntold(step, reason)) {
        return FailStep("backup not " + step.what + ", " + step.kept + ": " + reason);
    }
    if (!step.pass(reason)) {
        return FailStep("backup not " + step.what + ": " + reason);
    }
    // Where there was no copy, an incomplete one is the best there is.
    const std::string incomplete = WhyBackupIsIncomplete();
    Log("backup " + step.what + (incomplete.empty() ? "" : ", incomplete: " + incomplete));
    return true;
}

bool TFormMain::KeepUntold(const TBackupCopyStep& step, std::string& reason) {
    if (step.pilot.empty() || !FileExists(step.copy)) {
        return true;
    }
    std::string rows;
    for (const auto& [table, count] : CardSync().RowsOnlyInAnUntoldCopy(step.copy)) {
        rows += (rows.empty() ? "" : ", ") + table + " " + std::to_string(count);
    }
    if (rows.empty()) {
        return true;
    }
    const std::string what = "the copy " + step.copy +
                             " does not tell that it is this card's backup and holds rows the "
                             "backup lacks (" +
                             rows + ")";
    std::string kept;
    if (!KeepCopyAside(step.copy, CardSync().BackupFileName, step.pilot, kept, reason)) {
        reason = what + ", and it could not be kept aside: " + reason;
        return false;
    }
    Warn(what + ": kept as " + kept + " before the backup replaces it");
    return true;
}

std::string TFormMain::WhyBackupIsIncomplete() const {
    // Only the full pass backs the card up.
    if (TreeActionHandler->StopAction() == nullptr) {
        return "";
    }
    const std::string unfinished = UnfinishedBackupSteps(false);
    return unfinished.empty()
               ? ""
               : "the backup did not complete (" + unfinished + " failed or did not run)";
}

std::string TFormMain::UnfinishedBackupSteps(bool withPilotCopy) const {
    std::string unfinished;
    for (const TAction* step : TreeActionHandler->UnfinishedSteps(ActionBackUpCurrentDB)) {
        if (step != ActionCompressAndBackup || withPilotCopy) {
            unfinished += (unfinished.empty() ? "\"" : ", \"") + step->Caption() + "\"";
        }
    }
    return unfinished;
}

// A backup that did not complete may lack what its copy holds (a table the
// card no longer has, taken again from the card after the backup lost it):
// it replaces no copy. Where there is none yet, it is the best there is.
bool TFormMain::KeepsCopy(const std::string& copy, const std::string& where) {
    const std::string because = WhyBackupIsIncomplete();
    if (because.empty() || !FileExists(copy)) {
        return false;
    }
    Log("backup not copied over its copy in " + where + ", which is kept as it was: " + because);
    keptCopies_.push_back(where);
    if (keptBecause_.empty()) {
        keptBecause_ = because;
    }
    return true;
}

std::string TFormMain::KeptCopies() const {
    if (keptCopies_.empty()) {
        return "";
    }
    std::string where;
    for (const std::string& copy : keptCopies_) {
        where += (where.empty() ? "" : ", ") + copy;
    }
    return "the copies of the backup in " + where + " are kept as they were: " + keptBecause_;
}

std::string TFormMain::WhyCardDataIsKept() const {
    // Only the full pass backs the card up, and only there does this step run.
    if (TreeActionHandler->StopAction() == nullptr) {
        return "";
    }
    const std::string unfinished = UnfinishedBackupSteps();
    if (!unfinished.empty()) {
        return "card job folders kept because their backup did not complete (" + unfinished +
               " failed or did not run)";
    }
    if (!ActionArchiveCurrent->Checked()) {
        return "card job folders kept because their backup was not archived in e:\\Archive";
    }
    return "";
}

bool TFormMain::MakeNewImage() {
    if (!UpdateAvailable) {
        return true;
    }
    const std::string source = ExchangeRoot + kNewImage;
    // The card's job folders are replaced only once this pass has kept what
    // they hold: a backup that failed or was skipped would lose it for good.
    const std::string kept = WhyCardDataIsKept();
    if (!kept.empty()) {
        return FailStep(kept + "; the new job data stays on the stick in " + source);
    }
    for (const std::string& missing : TDatabaseImage::MissingFolders(source)) {
        Log("new job data on the stick lacks the folder " + missing + ": the card keeps its own");
    }
    for (const std::string& name : TDatabaseImage::NamesLeaving(source)) {
        Log("new job data on the stick refused: the name " + name + " leaves its folder");
    }
    std::string reason;
    if (!TDatabaseImage().Replace(source, reason)) {
        return FailStep("card job folders not replaced from " + source + ": " + reason +
                        "; the new job data stays on the stick");
    }
    Log("card job folders replaced from " + source + ": all six taken over");
    return true;
}

std::string TFormMain::BackupPilotName() {
    TDataModuleCardSync& sync = CardSync();
    // A backup without the table Pilot (the card has none, or its copy failed)
    // belongs to "Default", as one whose table is empty: the pilot's copies are
    // still made and the run goes on to the card's unmount.
    if (!sync.BackupTableExists("Pilot")) {
        Log("the backup has no table Pilot: its copies go to the pilot Default");
        return "Default";
    }
    return sync.GetPilotName();
}

bool TFormMain::CompressAndBackup() {
    // Only the full pass, which stops at "Start Program", leaves a copy on E:.
    if (TreeActionHandler->StopAction() == nullptr) {
        return true;
    }
    const std::string pilot = BackupPilotName();
    const std::string backup = CardSync().BackupFileName;
    const std::string folder = "e:\\" + PilotFolderName(pilot);
    return PassBackupOn(
        {"copied for the pilot " + pilot + " to " + folder, PilotCopyOf(backup, pilot), folder,
         "the copy there is kept",
         [&](std::string& reason) { return CopyBackupToPilotFolder(backup, pilot, reason); },
         pilot});
}

// A copy that did not reach the stick fails the step, so that the pilot is
// not sent off without it unawares.
bool TFormMain::CopyImageToStick() {
    return CopyBackupToStick();
}

bool TFormMain::CopyBackupToStick() {
    if (!FindExchangeDrive()) {
        return true;
    }
    const std::string pilot = BackupPilotName();
    const std::string backup = CardSync().BackupFileName;
    const std::string stick = ExchangeRoot;
    return PassBackupOn(
        {"copied for the pilot " + pilot + " to the stick " + stick,
         ExchangeCopyOf(backup, pilot, stick), "the stick " + stick, "the copy there is kept",
         [&](std::string& reason) { return CopyBackupToExchange(backup, pilot, stick, reason); },
         pilot});
}
