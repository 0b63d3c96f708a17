// The integrity journal and the recovery of a copy that never reached its end.
#include "core/Diagnostics.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TDataModuleCardSyncCopy.h"

#include <memory>

void TDataModuleCardSync::LogBackupEdit(int fieldNo) {
    TCopy& c = *copy_;
    if (!QLMTableEdits->Active()) {
        if (!QLMDatabaseIntegrity->TableExists(QLMTableEdits->TableName()))
            QLMTableEdits->CreateTable();
        QLMTableEdits->Open();
    }
    QLMTableEdits->First();
    if (QLMTableEdits->IsEmpty()) {
        QLMTableEdits->Append();
        QLMTableEdits->FieldByName("Source").SetAsString(c.SourceFile());
        QLMTableEdits->FieldByName("TableName").SetAsString(c.backupName);
    } else {
        QLMTableEdits->Edit();
    }
    QLMTableEdits->FieldByName("FieldNo").SetAsInteger(fieldNo);
    QLMTableEdits->FieldByName("RecordNumber").SetAsInteger(c.backup->RecNo());
    QLMTableEdits->Post();
}

bool TDataModuleCardSync::RecoverInterruptedCopy(TQLMDatabase* database) {
    RecoveryNote.clear();
    if (database != QLMDatabaseBackup)
        return false;
    if (!QLMDatabaseIntegrity->DatabaseExists())
        return false;
    FinishInterruptedImports();
    if (!QLMDatabaseIntegrity->TableExists(QLMTableEdits->TableName()))
        return true;
    QLMTableEdits->Open();
    if (QLMTableEdits->IsEmpty()) {
        QLMTableEdits->Close();
        return true;
    }
    QLMDatabaseBackup->Close();
    if (!RepairBackup()) {
        QLMTableEdits->Close();
        return false;
    }
    QLMTableEdits->First();
    const bool result = RestoreInterruptedRecord();
    QLMTableEdits->Close();
    QLMTableEdits->EmptyTable();
    return result;
}

// A whole-table import cut off leaves a working table or a swap half made:
// settled before anything reads the backup, so that each backup table is
// there whole under its own name.
void TDataModuleCardSync::FinishInterruptedImports() {
    QLMDatabaseBackup->Open();
    TBackupTableSwap::FinishAllInterrupted(*QLMDatabaseBackup);
    QLMDatabaseBackup->Close();
}

// Rebuilds the backup database into a new file, or else in place. A rebuild
// that cannot be made at all counts as failed like one that reports failure.
bool TDataModuleCardSync::RepairBackup() {
    try {
        if (QLMDatabaseBackup->RepairDatabase(false))
            return true;
    } catch (const std::exception& e) {
        DebugMessage(std::string("Repair of the backup database failed: ") + e.what());
    }
    std::string log;
    return QLMDatabaseBackup->RepairDatabaseLog(log, true);
}

// The backup row is found by its position in primary-key order, the order the
// copy walked the backup table in when it wrote the journal.
bool TDataModuleCardSync::RestoreInterruptedRecord() {
    const int fieldNo = QLMTableEdits->FieldByName("FieldNo").AsInteger();
    if (fieldNo == -1)
        return false;
    const std::string source = QLMTableEdits->FieldByName("Source").AsString();
    if (!FileExists(source))
        return true;
    const int recordNumber = QLMTableEdits->FieldByName("RecordNumber").AsInteger();
    std::unique_ptr<TQLMTable> backup =
        NewBackupTable(QLMTableEdits->FieldByName("TableName").AsString());
    backup->Open();
    backup->SetIndexName(PrimaryKeyName);
    if (recordNumber < 1 || recordNumber > backup->RecordCount())
        return false;
    backup->SetRecNo(recordNumber);

    TTable card(nullptr);
    card.SetTableType(ttParadox);
    card.SetDatabaseName(ExcludeTrailingBackslash(ExtractFilePath(source)));
    card.SetTableName(ExtractFileName(source));
    card.Open();
    card.SetIndexName("");
    if (card.IndexFieldCount() == 0)
        return false;
    card.SetKey();
    card.SetKeyFieldCount(card.IndexFieldCount());
    for (int i = 0; i < card.IndexFieldCount(); ++i) {
        TField& key = card.IndexFields(i);
        key.SetValue(backup->Fields(key.FieldNo() - 1).Value());
    }
    if (!card.GotoKey())
        return false;
    // A cut during the write says nothing about the value itself (a kill or
    // a power loss elsewhere): only a value that cannot be read whole is
    // cleared; a readable one stays and the next backup copies it again.
    const std::string where = source + ", record " + std::to_string(recordNumber) +
                              " of the backup, field " + std::to_string(fieldNo);
    const std::string damage = BlobDamage(card.Fields(fieldNo));
    if (damage.empty()) {
        RecoveryNote = "card value kept, it reads whole: " + where;
        return true;
    }
    card.Edit();
    card.Fields(fieldNo).Clear();
    card.Post();
    card.FlushBuffers();
    RecoveryNote = "card value cleared, it cannot be read (" + damage + "): " + where;
    return true;
}

// Why the field's value cannot be read whole; "" when it can.
std::string TDataModuleCardSync::BlobDamage(const TField& field) {
    try {
        field.Value();
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}
