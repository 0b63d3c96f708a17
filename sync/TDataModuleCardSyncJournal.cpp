// The integrity journal and the recovery of a copy that never reached its end.
#include "core/Diagnostics.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"
#include "sync/TBackupTableCheck.h"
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
    const TDamagedTables damaged = FindDamagedTables();
    const bool journaled = OpenJournalRow();
    if (!journaled && damaged.empty())
        return true;
    QLMDatabaseBackup->Close();
    if (!RepairBackup()) {
        for (const auto& [table, why] : damaged)
            AddNote(RecoveryNote, "backup table " + table + " cannot be read (" + why +
                                      ") and the backup cannot be repaired");
        if (journaled)
            QLMTableEdits->Close();
        return false;
    }
    bool result = MendDamagedTables(damaged);
    if (journaled) {
        QLMTableEdits->First();
        result = RestoreInterruptedRecord() && result;
        QLMTableEdits->Close();
        QLMTableEdits->EmptyTable();
    }
    return result;
}

// The journal open on its row, when it has one; else closed.
bool TDataModuleCardSync::OpenJournalRow() {
    if (!QLMDatabaseIntegrity->TableExists(QLMTableEdits->TableName()))
        return false;
    QLMTableEdits->Open();
    if (!QLMTableEdits->IsEmpty())
        return true;
    QLMTableEdits->Close();
    return false;
}

// A write that failed part way without a crash (a full card, an I/O error)
// leaves no journal row behind, only a table that no longer reads whole.
TDataModuleCardSync::TDamagedTables TDataModuleCardSync::FindDamagedTables() {
    QLMDatabaseBackup->Open();
    TDamagedTables damaged = TBackupTableCheck(*QLMDatabaseBackup).DamagedTables();
    QLMDatabaseBackup->Close();
    return damaged;
}

// After the repair: a damaged table that still does not read whole is
// dropped, so that the next copy takes it whole from the card, and each one
// loses its CRC row, so that a copy that skips unchanged card files takes
// it again too (the repair may have kept it without the rows it could not
// read). False when a table can be neither read nor dropped.
bool TDataModuleCardSync::MendDamagedTables(const TDamagedTables& damaged) {
    if (damaged.empty())
        return true;
    bool mended = true;
    QLMDatabaseBackup->Open();
    TBackupTableCheck check(*QLMDatabaseBackup);
    for (const auto& [table, why] : damaged) {
        std::string note = "backup table " + table + " could not be read (" + why + "): ";
        if (!BackupTableExists(table)) {
            note += "left out by the repair";
        } else if (check.Damage(table).empty()) {
            note += "repaired";
        } else {
            try {
                NewBackupTable(table)->DeleteTable(true);
                note += "dropped";
            } catch (const std::exception& e) {
                note += std::string("cannot be dropped either: ") + e.what();
                mended = false;
            }
        }
        ForgetFileCrc(table);
        AddNote(RecoveryNote, note + ", to be taken again from the card");
    }
    QLMDatabaseBackup->Close();
    return mended;
}

void TDataModuleCardSync::ForgetFileCrc(const std::string& backupName) {
    if (!QLMDatabaseIntegrity->TableExists(QLMTableFiles->TableName()))
        return;
    QLMTableFiles->Open();
    QLMTableFiles->First();
    while (!QLMTableFiles->Eof()) {
        std::string name = QLMTableFiles->FieldByName("FileName").AsString();
        name.erase(name.find_last_not_of(' ') + 1);
        if (SameText(name, backupName))
            QLMTableFiles->Delete();
        else
            QLMTableFiles->Next();
    }
    QLMTableFiles->Close();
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
