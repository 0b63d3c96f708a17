#include "sync/TDataModuleCardSync.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/os/FileNames.h"
#include "sync/TBackupDatabaseFile.h"
#include "sync/TDataModuleCardSyncCopy.h"

#include <string>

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
    AddNote(BackupFileNote, TBackupDatabaseFile(*QLMDatabaseBackup).Prepare());
    QLMDatabaseIntegrity->Close();
    QLMDatabaseIntegrity->SetDatabaseFileName(ExtractFilePath(fileName) + "i_" +
                                              ExtractFileName(fileName));
    AddNote(BackupFileNote, TBackupDatabaseFile(*QLMDatabaseIntegrity).Prepare());
}

bool TDataModuleCardSync::BackupTableExists(const std::string& tableName) {
    return QLMDatabaseBackup->TableExists(tableName);
}

std::string TDataModuleCardSync::GetPilotName() {
    std::unique_ptr<TQLMTable> pilot = NewBackupTable("Pilot");
    pilot->Open();
    PilotName = pilot->IsEmpty() ? "Default" : pilot->FieldByName("Pilot").AsString();
    pilot->Close();
    return PilotName;
}

void TDataModuleCardSync::RetireCurrentRawTable(int highest) {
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
}

void TDataModuleCardSync::MarkCurrentRawTable(int n) {
    const std::string finished = "RawData" + std::to_string(n);
    if (BackupTableExists(finished))
        NewBackupTable(finished)->RenameTable("CurrentRawData" + std::to_string(n));
}

void TDataModuleCardSync::DropPilotSettingsTables() {
    for (const char* name : {"Applic", "NumData", "LongData", "TimeData"}) {
        if (BackupTableExists(name))
            NewBackupTable(name)->DeleteTable();
    }
}
