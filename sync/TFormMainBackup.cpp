// The steps of "Back Up Current Data State" and the recovery that ends "Check
// Database Integrity": the card's tables into the backup database.
#include "dbengine/access/TQLMDatabase.h"
#include "platform/app/TApplication.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "sync/PilotBackupCopies.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char* const kBackupFile = "d:\\KestCardBackup.adb";
const char* const kCardRoot = "d:\\kestrix\\";
const char* const kLiveRawFolder = "d:\\kestrix\\Raw";
constexpr int kHighestRawStore = 30;

std::string RawFolder(int n) {
    return kLiveRawFolder + std::to_string(n);
}

bool HasRawTable(const std::string& folder) {
    return FileExists(folder + "\\RawData.db");
}

// The "Pilot" field of the first row of the card's table Pilot, as the
// backup's own table would give it; "Default" when there is none.
std::string CardPilotName() {
    try {
        TTable pilot(nullptr);
        pilot.SetDatabaseName(std::string(kCardRoot) + "XRef");
        pilot.SetTableName("Pilot");
        if (pilot.Exists()) {
            pilot.Open();
            if (!pilot.IsEmpty())
                return pilot.FieldByName("Pilot").AsString();
        }
    } catch (const std::exception&) {
        // A card table that does not read names no pilot.
    }
    return "Default";
}

} // namespace

TDataModuleCardSync& TFormMain::CardSync() const {
    if (DataModuleCardSync == nullptr)
        throw ECardSyncError("The card backup data module has not been created");
    return *DataModuleCardSync;
}

bool TFormMain::CopyCardTable(const char* folder, const char* paradoxName, const char* backupName,
                              uint8_t options) {
    TDataModuleCardSync& sync = CardSync();
    const bool ok =
        sync.CopyTable(kCardRoot + std::string(folder), paradoxName, backupName, options);
    const std::string copy = "copy of " + std::string(paradoxName) + " into " + backupName;
    // The step fails either way, and the next run copies the table again;
    // a copy whose commit stands is not called failed.
    if (!ok && sync.LastCopyUnconfirmed)
        return FailStep(copy + " made but unconfirmed: " + sync.LastCopyError);
    if (!ok)
        return FailStep(copy + " failed: " + sync.LastCopyError);
    return true;
}

void TFormMain::ConnectBackupProgress() {
    TDataModuleCardSync& sync = CardSync();
    sync.OnCopyProgress = [this](TObject* sender, double progress, TQLMTableOperation operation,
                                 bool& abort) {
        TableCopyProgress(sender, progress, operation, abort);
    };
    sync.QLMDatabaseBackup->OnProgress = [this](TObject* sender, double progress,
                                                TQLMDatabaseOperation operation, bool& abort) {
        DatabaseProgress(sender, progress, operation, abort);
    };
    sync.OnLog = [this](const std::string& line) { Log(line); };
    sync.OnWarn = [this](const std::string& line) { Warn(line); };
    sync.OnFindCopies = [this] {
        return BackupCopiesNewestFirst(kBackupFile, CopiesPilotName(),
                                       FindExchangeDrive() ? ExchangeRoot : "");
    };
    sync.OnFindMachineCopy = [this] { return PilotCopyOf(kBackupFile, CopiesPilotName()); };
}

std::string TFormMain::CopiesPilotName() {
    try {
        TDataModuleCardSync& sync = CardSync();
        if (sync.BackupTableExists("Pilot")) {
            const std::string pilot = sync.GetPilotName();
            if (!pilot.empty())
                return pilot;
        }
    } catch (const std::exception&) {
        // A backup table that does not read names no pilot: the card's does.
    }
    return CardPilotName();
}

TDataModuleCardSync& TFormMain::OpenCardBackup() {
    TDataModuleCardSync& sync = CardSync();
    sync.OpenOrCreateBackup(kBackupFile);
    // A file set aside is for the pilot to know of, whatever becomes of the run.
    if (!sync.BackupFileNote.empty())
        Warn("backup: " + sync.BackupFileNote);
    ConnectBackupProgress();
    return sync;
}

bool TFormMain::PrepareBackup() {
    OpenCardBackup();
    return true;
}

bool TFormMain::CopyCustomers() {
    return CopyCardTable("cust", "Custs", "Custs", coChangedRecords);
}

bool TFormMain::CopyJobRawTables() {
    // The packed records are copied even when the job packs' index fails,
    // but the step fails with either: a backup without one of them is not
    // whole.
    const bool index =
        CopyCardTable("jobraw", "JobRaw", "JobRaw", coChangedRecords | coSkipUnchangedFile);
    const bool records = CopyCardTable("jobraw", "RawRec", "RawRec", coChangedRecords);
    return index && records;
}

bool TFormMain::CopyRawData() {
    RawFileCount = 0;
    RawFilesDone = 0;
    RawProgressMode = true;
    struct TEndRawMode {
        bool& mode;
        ~TEndRawMode() { mode = false; }
    } endRawMode{RawProgressMode};

    if (HasRawTable(kLiveRawFolder))
        ++RawFileCount;
    for (int n = 0; n <= kHighestRawStore; ++n) {
        if (HasRawTable(RawFolder(n)))
            ++RawFileCount;
    }
    TDataModuleCardSync& sync = CardSync();
    sync.RetireCurrentRawTable(kHighestRawStore);
    bool result = true;
    bool firstGap = true;
    for (int n = 0; n <= kHighestRawStore; ++n) {
        const std::string folder = RawFolder(n);
        if (HasRawTable(folder)) {
            if (result)
                result =
                    CopyCardTable(("Raw" + std::to_string(n)).c_str(), "RawData",
                                  ("RawData" + std::to_string(n)).c_str(), coSkipUnchangedFile);
            ++RawFilesDone;
        } else if (firstGap) {
            // The live store is kept under the number it will take when the
            // navigation program retires it.
            firstGap = false;
            if (HasRawTable(kLiveRawFolder)) {
                sync.MarkCurrentRawTable(n);
                if (result)
                    result = CopyCardTable("Raw", "RawData",
                                           ("CurrentRawData" + std::to_string(n)).c_str(),
                                           coSkipUnchangedFile);
                ++RawFilesDone;
            }
        }
    }
    return result;
}

bool TFormMain::CopyPilotSettings() {
    CardSync().DropPilotSettingsTables();
    return true;
}

bool TFormMain::CopyNavPoints() {
    return CopyCardTable("Nav", "FldNavPt", "FldNavPt", coChangedRecords | coSkipUnchangedFile);
}

bool TFormMain::CopyXref() {
    for (const char* table : {"Pilot", "UnitName", "XRef"}) {
        if (!CopyCardTable("XRef", table, table, coChangedRecords))
            return false;
    }
    return true;
}

bool TFormMain::CopyJobRecords() {
    return CopyCardTable("job", "tasks", "Tasks", coChangedRecords);
}

bool TFormMain::CopyPolygons() {
    for (const char* table : {"GoodArea", "GoodVert"}) {
        if (!CopyCardTable("poly", table, table, coChangedRecords))
            return false;
    }
    return true;
}

bool TFormMain::FinalizeIntegrityCheck() {
    TDataModuleCardSync& sync = OpenCardBackup();
    const bool recovered = sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
    Log(std::string("recovery of the backup ") + (recovered ? "done" : "not done"));
    // A line for each table or value the recovery dealt with.
    for (size_t start = 0; start < sync.RecoveryNote.size();) {
        const size_t end = std::min(sync.RecoveryNote.find('\n', start), sync.RecoveryNote.size());
        Log("recovery: " + sync.RecoveryNote.substr(start, end - start));
        start = end + 1;
    }
    if (!sync.RecoveryFailure.empty())
        return FailStep("backup not recovered: " + sync.RecoveryFailure);
    return true;
}

void TFormMain::TableCopyProgress(TObject*, double progress, TQLMTableOperation, bool&) {
    if (RawProgressMode && RawFileCount > 0)
        progress = progress / RawFileCount + RawFilesDone * 100.0 / RawFileCount;
    SetProgress(std::round(progress));
    if (Application != nullptr)
        Application->ProcessMessages();
}

void TFormMain::DatabaseProgress(TObject*, double progress, TQLMDatabaseOperation, bool&) {
    SetProgress(std::round(progress));
    if (Application != nullptr)
        Application->ProcessMessages();
}
