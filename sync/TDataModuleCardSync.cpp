#include "sync/TDataModuleCardSync.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/app/TApplication.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/TFileStream.h"
#include "sync/TBackupCleanMark.h"
#include "sync/TBackupDatabaseFile.h"
#include "sync/TBackupTableCheck.h"
#include "sync/TDataModuleCardSyncCopy.h"

#include <cerrno>
#include <string>
#include <thread>

TDataModuleCardSync* DataModuleCardSync = nullptr;

const char* const TDataModuleCardSync::BackupDatabaseName = "QuillmereDB_1218989971";
const char* const TDataModuleCardSync::IntegrityDatabaseName = "QuillmereDB_1378717538";
const char* const TDataModuleCardSync::PrimaryKeyName = "Primary_Key";

namespace {

// The settings both databases are made and opened with.
void SetUpDatabase(TQLMDatabase& database, const char* name) {
    database.SetDatabaseName(name);
    database.SetSessionName("Default");
    database.SetExclusive(true);
    database.LockParams().SetRetryCount(10);
    database.LockParams().SetDelay(500);
    database.Options().SetMaxSessionCount(1);
    database.Options().SetPageSize(4096);
    database.Options().SetExtentPageCount(8);
    database.Options().SetRandomSearchRetryCount(10);
}

TQLMTable* NewIntegrityTable(TComponent* owner, const char* tableName) {
    auto* table = TComponent::CreateOwned<TQLMTable>(owner);
    table->SetDatabaseName(TDataModuleCardSync::IntegrityDatabaseName);
    table->SetTableName(tableName);
    return table;
}

} // namespace

void TDataModuleCardSync::AddNote(std::string& notes, const std::string& note) {
    if (!note.empty())
        notes += (notes.empty() ? "" : "; ") + note;
}

TDataModuleCardSync::TDataModuleCardSync(TComponent* owner) : TComponent(owner) {
    QLMDatabaseBackup = CreateOwned<TQLMDatabase>(this);
    SetUpDatabase(*QLMDatabaseBackup, BackupDatabaseName);
    QLMDatabaseIntegrity = CreateOwned<TQLMDatabase>(this);
    SetUpDatabase(*QLMDatabaseIntegrity, IntegrityDatabaseName);

    QLMTableTemp = CreateOwned<TQLMTable>(this);
    QLMTableTemp->SetDatabaseName(BackupDatabaseName);
    QLMTableTemp->SetExclusive(true);

    QLMTableFiles = NewIntegrityTable(this, "CRCofFiles");
    TFieldDefs& files = QLMTableFiles->FieldDefs();
    files.Add("FilePath", ftFixedChar, 255);
    files.Add("FileName", ftFixedChar, 100, true);
    files.Add("CRC", ftFixedChar, 8, true);
    files.Add("StreamLength", ftLargeint);
    files.Add("CompressedFile", ftBlob);
    QLMTableFiles->IndexDefs().Add(PrimaryKeyName, "FilePath;FileName", ixPrimary | ixUnique);

    QLMTableEdits = NewIntegrityTable(this, "BackupTableEdits");
    TFieldDefs& edits = QLMTableEdits->FieldDefs();
    edits.Add("Source", ftString, 255);
    edits.Add("TableName", ftString, 100);
    edits.Add("RecordNumber", ftInteger);
    edits.Add("FieldNo", ftInteger);

    if (DataModuleCardSync == nullptr)
        DataModuleCardSync = this;
}

TDataModuleCardSync::~TDataModuleCardSync() {
    if (DataModuleCardSync == this)
        DataModuleCardSync = nullptr;
    copy_.reset();
}

void TDataModuleCardSync::OpenOrCreateBackup(const std::string& fileName) {
    BackupFileName = fileName;
    BackupFileNote.clear();
    QLMDatabaseBackup->Close();
    QLMDatabaseBackup->SetDatabaseFileName(fileName);
    // The mark of the last run is read once, and gone before this run writes.
    if (!cleanMark_ || cleanMark_->BackupFile() != fileName) {
        cleanMark_ = std::make_unique<TBackupCleanMark>(fileName);
        lastRunClean_ = cleanMark_->Holds();
        if (!cleanMark_->Remove())
            errorMet_ = true;
    }
    AddNote(BackupFileNote, TBackupDatabaseFile(*QLMDatabaseBackup).Prepare());
    QLMDatabaseIntegrity->Close();
    QLMDatabaseIntegrity->SetDatabaseFileName(ExtractFilePath(fileName) + "i_" +
                                              ExtractFileName(fileName));
    AddNote(BackupFileNote, TBackupDatabaseFile(*QLMDatabaseIntegrity).Prepare());
}

void TDataModuleCardSync::Log(const std::string& line) const {
    if (OnLog)
        OnLog(line);
}

// Whether the backup file is there but held by another program, so that
// this one cannot have it to itself.
bool TDataModuleCardSync::HeldByAnotherProgram() const {
    try {
        TFileStream probe(QLMDatabaseBackup->DatabaseFileName(), fmOpenRead | fmShareExclusive);
        return false;
    } catch (const EOSError& e) {
        return e.ErrorCode() == EBUSY;
    } catch (const std::exception&) {
        return false;
    }
}

// A reader of the backup (a query tool looking into it) keeps the run from
// having the file to itself: the run waits for it, up to its limit in all,
// and then its steps fail saying why.
void TDataModuleCardSync::WaitForAnotherProgram() {
    using namespace std::chrono;
    const std::string file = QLMDatabaseBackup->DatabaseFileName();
    if (busyWaited_ >= BusyWaitLimit)
        throw ECardSyncError("the backup file is open in another program: " + file + " (waited " +
                             std::to_string(duration_cast<seconds>(busyWaited_).count()) +
                             " s for it to be closed)");
    const milliseconds left = BusyWaitLimit - busyWaited_;
    Log("the backup file " + file + " is open in another program: waiting up to " +
        std::to_string((left.count() + 999) / 1000) + " s for it to be closed");
    const auto start = steady_clock::now();
    while (steady_clock::now() - start < left && HeldByAnotherProgram()) {
        if (Application != nullptr)
            Application->ProcessMessages();
        std::this_thread::sleep_for(milliseconds(50));
    }
    busyWaited_ += duration_cast<milliseconds>(steady_clock::now() - start);
    if (busyWaited_ < BusyWaitLimit)
        Log("the backup file " + file + " is closed: the run goes on");
}

void TDataModuleCardSync::OpenBackup() {
    for (;;) {
        try {
            QLMDatabaseBackup->Open();
            return;
        } catch (const std::exception&) {
            if (!HeldByAnotherProgram())
                throw;
        }
        WaitForAnotherProgram();
    }
}

// A write into the backup failed, or its outcome is not known: the next
// start reads every table.
void TDataModuleCardSync::MeetError() noexcept {
    errorMet_ = true;
    if (cleanMark_)
        cleanMark_->Remove();
}

// After every write of this run so far succeeded, with the backup closed.
void TDataModuleCardSync::MarkCleanUnlessErrorMet() {
    if (!errorMet_ && cleanMark_ && !QLMDatabaseBackup->Connected())
        cleanMark_->Set();
}

bool TDataModuleCardSync::BackupTableExists(const std::string& tableName) {
    return WithBackupOpen([&] { return QLMDatabaseBackup->TableExists(tableName); });
}

std::string TDataModuleCardSync::GetPilotName() {
    return WithBackupOpen([&] {
        std::unique_ptr<TQLMTable> pilot = NewBackupTable("Pilot");
        pilot->Open();
        PilotName = pilot->IsEmpty() ? "Default" : pilot->FieldByName("Pilot").AsString();
        pilot->Close();
        return PilotName;
    });
}

void TDataModuleCardSync::RetireCurrentRawTable(int highest) {
    WithBackupOpen([&] {
        for (int k = 0; k <= highest; ++k) {
            const std::string current = "CurrentRawData" + std::to_string(k);
            if (!BackupTableExists(current))
                continue;
            const std::string finished = "RawData" + std::to_string(k);
            if (BackupTableExists(finished))
                NewBackupTable(finished)->DeleteTable();
            NewBackupTable(current)->RenameTable(finished);
            return;
        }
    });
    MarkCleanUnlessErrorMet();
}

void TDataModuleCardSync::MarkCurrentRawTable(int n) {
    WithBackupOpen([&] {
        const std::string finished = "RawData" + std::to_string(n);
        if (BackupTableExists(finished))
            NewBackupTable(finished)->RenameTable("CurrentRawData" + std::to_string(n));
    });
    MarkCleanUnlessErrorMet();
}

void TDataModuleCardSync::DropPilotSettingsTables() {
    WithBackupOpen([&] {
        for (const char* name : {"Applic", "NumData", "LongData", "TimeData"}) {
            if (BackupTableExists(name))
                NewBackupTable(name)->DeleteTable();
        }
    });
    MarkCleanUnlessErrorMet();
}

std::string TDataModuleCardSync::WhyBackupIsNotWhole() {
    if (suspect_.empty())
        return std::string();
    try {
        return WithBackupOpen([&] {
            std::string why;
            TBackupTableCheck check(*QLMDatabaseBackup);
            for (const std::string& table : suspect_) {
                if (!QLMDatabaseBackup->TableExists(table))
                    continue;
                const std::string damage = check.Damage(table);
                if (!damage.empty())
                    AddNote(why, "its table " + table + " cannot be read (" + damage + ")");
            }
            return why;
        });
    } catch (const std::exception& e) {
        return std::string("whether it reads whole cannot be told: ") + e.what();
    }
}
