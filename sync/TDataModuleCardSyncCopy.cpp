// The table copy: one card table into its backup table, by whole import or by
// the changed and new rows, each write announced in the journal first.
#include "sync/TDataModuleCardSyncCopy.h"

#include "core/Crc32.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/app/TApplication.h"
#include "platform/data/TField.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "sync/CardTableCompare.h"
#include "sync/ErrorText.h"
#include "sync/InTransaction.h"
#include "sync/SyncFileUtils.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSync.h"

#include <cmath>

namespace {

void ProcessMessages() {
    if (Application != nullptr)
        Application->ProcessMessages();
}

bool HasPrimaryIndex(const TDataSet& table) {
    return table.IndexDefs().FindPrimary() != nullptr;
}

} // namespace

bool TDataModuleCardSync::CopyTable(const std::string& folder, const std::string& paradoxName,
                                    const std::string& backupName, TCopyOptions options) {
    LastCopyError.clear();
    LastCopyUnconfirmed = false;
    copy_ = std::make_unique<TCopy>();
    copy_->folder = folder;
    copy_->paradoxName = paradoxName;
    copy_->backupName = backupName;
    copy_->options = options;
    copy_->card = std::make_unique<TTable>(this);
    copy_->card->SetDatabaseName(folder);
    copy_->card->SetTableName(paradoxName);
    bool result = false;
    if (!copy_->card->Exists()) {
        LastCopyError = "The card table " + folder + "\\" + paradoxName + " does not exist";
    } else {
        try {
            result = RunCopy();
        } catch (const std::exception& e) {
            // A reason the copy gave before (an import's own) stays first.
            LastCopyError += (LastCopyError.empty() ? "" : "; ") + ErrorText(e);
            // Raised by a commit of the copy's own, or behind the failed
            // post of a row, into the backup or into the integrity database.
            LastCopyUnconfirmed = TQLMDataSet::CommitNotConfirmed(e, copy_->backup.get()) ||
                                  TQLMDataSet::CommitNotConfirmed(e, QLMTableFiles) ||
                                  TQLMDataSet::CommitNotConfirmed(e, QLMTableEdits);
            result = false;
        }
        // A copy that failed may have left its table part written.
        if (!result)
            suspect_.insert(backupName);
    }
    FinishCopy();
    if (result)
        ForgetDropped(backupName);
    return result;
}

bool TDataModuleCardSync::RunCopy() {
    TCopy& c = *copy_;
    OpenBackup();
    TBackupTableSwap(*QLMDatabaseBackup, c.backupName).FinishInterrupted();
    if (!QLMDatabaseBackup->TableExists(c.backupName))
        return ImportWholeTable();
    c.backup = NewBackupTable(c.backupName);
    try {
        c.backup->IndexDefs().Clear();
        c.backup->Open();
        c.backup->UpdateIndexDefs();
    } catch (const std::exception&) {
        // A backup table that no longer opens is made again from the card.
        return ImportWholeTable();
    }
    c.card->Open();
    if (c.card->IndexDefs().Count() != c.backup->IndexDefs().Count()) {
        c.backup->Close();
        RecreateBackupIndexes(c.backupName);
        c.backup = NewBackupTable(c.backupName);
        c.backup->Open();
        c.backup->UpdateIndexDefs();
    }
    if (c.card->FieldDefs().Count() != c.backup->FieldDefs().Count() ||
        StructureDiffers(*c.card, *c.backup))
        return ImportWholeTable();
    if ((c.options & coReimportOnCountChange) != 0 &&
        c.card->RecordCount() != c.backup->RecordCount())
        return ImportWholeTable();
    if ((c.options & coSkipUnchangedFile) != 0) {
        if (!CheckFileChanged())
            return true;
        c.card->Open();
        const bool ok =
            (c.options & coChangedRecords) != 0 ? CopyChangedRecords() : ImportWholeTable();
        if (ok)
            RecordFileCrc();
        return ok;
    }
    if ((c.options & coChangedRecords) != 0)
        return CopyChangedRecords();
    return true;
}

std::unique_ptr<TQLMTable> TDataModuleCardSync::NewBackupTable(const std::string& tableName) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(BackupDatabaseName);
    table->SetTableName(tableName);
    table->SetExclusive(true);
    return table;
}

// The card table is imported into a working table beside the backup table,
// which keeps its rows until the working table is whole and takes its place:
// a run cut off anywhere in between leaves the old backup table as it was.
bool TDataModuleCardSync::ImportWholeTable() {
    TCopy& c = *copy_;
    if (c.backup) {
        c.backup->Close();
        c.backup.reset();
    }
    QLMTableTemp->Close();
    QLMTableTemp->SetTableName(c.backupName);
    c.card->Open();
    if (!QLMDatabaseBackup->Connected())
        OpenBackup();
    TBackupTableSwap swap(*QLMDatabaseBackup, c.backupName);
    swap.DropWorking();
    std::string log;
    bool imported = false;
    std::exception_ptr unconfirmed;
    try {
        imported = ImportInto(swap.WorkingName(), log, unconfirmed);
        if (imported) {
            RecreateBackupIndexes(swap.WorkingName());
            swap.SwapIn();
        }
    } catch (const std::exception& e) {
        // No working table stays beside the table in use until the next start.
        try {
            if (QLMDatabaseBackup->TableExists(c.backupName))
                swap.DropWorking();
        } catch (const std::exception&) {
            // The next start drops it.
        }
        // A commit that stands unconfirmed made the copy only where the
        // imported table took the backup table's place; else the copy failed.
        if (TQLMDataSet::CommitNotConfirmed(e) && !swap.SwappedIn())
            throw ECardSyncError(ErrorText(e));
        throw;
    }
    // A table that did not arrive whole fails the copy, also where the backup
    // table existed before: the run must not take it for backed up. Its old
    // rows stay; without old rows what arrived is kept, better than none. A
    // working table that could not even be made (a full card) has nothing to
    // keep, and the import's own error stays the copy's.
    if (!imported) {
        LastCopyError = log;
        if (QLMDatabaseBackup->TableExists(c.backupName))
            swap.DropWorking();
        else if (QLMDatabaseBackup->TableExists(swap.WorkingName()))
            swap.SwapIn();
        return false;
    }
    // The rows stand, but a power loss may undo them: the copy fails saying
    // so, and the file is not recorded as copied, so the next run copies
    // the table again.
    if (unconfirmed)
        std::rethrow_exception(unconfirmed);
    if (CheckFileChanged())
        RecordFileCrc();
    return true;
}

// The rows of the import go into the file as one transaction: one commit
// instead of one per row (a raw store of 13000 rows takes a second, not
// minutes). The engine makes the table itself outside the transaction. A
// commit that stands unconfirmed goes to `unconfirmed` (the rows are in);
// an import that failed keeps its own reason in `log` first, with its
// commit's failure after it.
bool TDataModuleCardSync::ImportInto(const std::string& tableName, std::string& log,
                                     std::exception_ptr& unconfirmed) {
    bool imported = false;
    bool committing = false;
    try {
        InTransaction(
            *QLMDatabaseBackup,
            [&] {
                std::unique_ptr<TQLMTable> target = NewBackupTable(tableName);
                target->OnProgress = OnCopyProgress;
                imported = target->ImportTable(*copy_->card, log);
                ProcessMessages();
                target->Close();
                committing = true;
                return imported;
            },
            unconfirmed);
    } catch (const std::exception& e) {
        if (!committing || imported)
            throw;
        log += "The rows imported could not be committed either: " + ErrorText(e) + "\r\n";
        return false;
    }
    if (unconfirmed && !imported) {
        try {
            std::rethrow_exception(unconfirmed);
        } catch (const std::exception& e) {
            log += ErrorText(e) + "\r\n";
        }
        unconfirmed = nullptr;
    }
    return imported;
}

// The card table's indexes on the backup table: the card's primary index
// (which has no name) as "Primary_Key". An index the card table no longer has
// is dropped and one it gained is added, so that a backup table that already
// has indexes follows the card table's.
void TDataModuleCardSync::RecreateBackupIndexes(const std::string& tableName) {
    TCopy& c = *copy_;
    if (c.backup) {
        c.backup->Close();
        c.backup.reset();
    }
    if (!c.card->Active())
        c.card->UpdateIndexDefs();
    const TIndexDefs cardIndexes = c.card->IndexDefs();
    auto backupName = [](const TIndexDef& def) {
        return def.Name.empty() ? std::string(PrimaryKeyName) : def.Name;
    };
    std::unique_ptr<TQLMTable> table = NewBackupTable(tableName);
    table->Open();
    table->IndexDefs().Clear();
    table->UpdateIndexDefs();
    ProcessMessages();
    const TIndexDefs existing = table->IndexDefs();
    for (const TIndexDef& def : existing.List()) {
        bool wanted = false;
        for (const TIndexDef& cardDef : cardIndexes.List())
            wanted = wanted || SameName(backupName(cardDef), def.Name);
        if (!wanted)
            table->DeleteIndex(def.Name);
    }
    for (const TIndexDef& def : cardIndexes.List()) {
        table->UpdateIndexDefs();
        ProcessMessages();
        if (table->IndexDefs().Find(backupName(def)) != nullptr)
            continue;
        table->AddIndex(backupName(def), def.Fields, def.Options, def.DescFields,
                        def.CaseInsFields);
    }
    table->UpdateIndexDefs();
    ProcessMessages();
    table->Close();
}

bool TDataModuleCardSync::CheckFileChanged() {
    TCopy& c = *copy_;
    c.card->Close();
    c.crcPending = false;
    const std::string file = c.SourceFile();
    if (!FileExists(file)) {
        QLMTableFiles->Close();
        return true;
    }
    {
        TFileStream stream(file, fmOpenRead | fmShareExclusive);
        c.crc = FileCrc32Text(stream);
        c.length = stream.Size();
    }
    c.crcRowFound = false;
    if (QLMDatabaseIntegrity->TableExists(QLMTableFiles->TableName())) {
        QLMTableFiles->Open();
        QLMTableFiles->SetIndexName(PrimaryKeyName);
        QLMTableFiles->SetKey();
        QLMTableFiles->SetKeyFieldCount(2);
        QLMTableFiles->FieldByName("FilePath").SetAsString(c.folder);
        QLMTableFiles->FieldByName("FileName").SetAsString(c.backupName);
        c.crcRowFound = QLMTableFiles->GotoKey();
        if (c.crcRowFound && QLMTableFiles->FieldByName("CRC").AsString() == c.crc &&
            QLMTableFiles->FieldByName("StreamLength").AsLargeInt() == c.length) {
            QLMTableFiles->Close();
            return false;
        }
        QLMTableFiles->Close();
    }
    c.crcPending = true;
    return true;
}

// Written only once the copy has succeeded: a copy that fails or is cut off
// leaves the old CRC, so the next run sees the file changed and copies again.
void TDataModuleCardSync::RecordFileCrc() {
    TCopy& c = *copy_;
    if (!c.crcPending)
        return;
    if (!QLMDatabaseIntegrity->TableExists(QLMTableFiles->TableName()))
        QLMTableFiles->CreateTable();
    QLMTableFiles->Open();
    QLMTableFiles->SetIndexName(PrimaryKeyName);
    QLMTableFiles->SetKey();
    QLMTableFiles->SetKeyFieldCount(2);
    QLMTableFiles->FieldByName("FilePath").SetAsString(c.folder);
    QLMTableFiles->FieldByName("FileName").SetAsString(c.backupName);
    if (QLMTableFiles->GotoKey()) {
        QLMTableFiles->Edit();
    } else {
        QLMTableFiles->Append();
        QLMTableFiles->FieldByName("FilePath").SetAsString(c.folder);
        QLMTableFiles->FieldByName("FileName").SetAsString(c.backupName);
    }
    QLMTableFiles->FieldByName("CRC").SetAsString(c.crc);
    QLMTableFiles->FieldByName("StreamLength").SetAsLargeInt(c.length);
    QLMTableFiles->Post();
    QLMTableFiles->Close();
    c.crcPending = false;
}

bool TDataModuleCardSync::CopyChangedRecords() {
    TCopy& c = *copy_;
    if (c.card->RecordCount() == 0) {
        c.backup->Close();
        c.backup->EmptyTable();
        return true;
    }
    if (c.backup->RecordCount() == 0)
        return ImportWholeTable();
    // Without a primary key the rows cannot be matched: the table is taken
    // whole, when its file has changed since it was last taken.
    if (!HasPrimaryIndex(*c.card))
        return !CheckFileChanged() || ImportWholeTable();
    c.card->SetIndexName("");
    c.backup->SetIndexName(PrimaryKeyName);
    const int total = c.card->RecordCount();
    int done = 0;
    int reported = -1;
    for (c.card->First(); !c.card->Eof(); c.card->Next()) {
        TQLMTable& backup = *c.backup;
        backup.SetKey();
        backup.SetKeyFieldCount(c.card->IndexFieldCount());
        for (int i = 0; i < c.card->IndexFieldCount(); ++i) {
            const TField& key = c.card->IndexFields(i);
            backup.Fields(key.FieldNo() - 1).SetValue(key.Value());
        }
        if (backup.GotoKey()) {
            if (RecordDiffers(*c.card, backup))
                WriteBackupRecord(false);
        } else {
            WriteBackupRecord(true);
        }
        ++done;
        const int percent = static_cast<int>(std::lround(done * 100.0 / total));
        if (percent % 5 == 0 && percent != reported && OnCopyProgress) {
            reported = percent;
            bool abort = false;
            OnCopyProgress(this, done * 100.0 / total, tbopImport, abort);
            if (abort)
                break;
        }
    }
    return true;
}

namespace {

void AssignNonBlobFields(const TDataSet& card, TDataSet& backup) {
    for (int i = 0; i < card.FieldCount(); ++i) {
        if (!card.Fields(i).IsBlob())
            backup.Fields(i).SetValue(card.Fields(i).Value());
    }
}

} // namespace

// The backup's record at the key (`append` false) or a new one takes the
// card record's values.
void TDataModuleCardSync::WriteBackupRecord(bool append) {
    TCopy& c = *copy_;
    LogBackupEdit(-1);
    if (append)
        c.backup->Append();
    else
        c.backup->Edit();
    AssignNonBlobFields(*c.card, *c.backup);
    c.backup->Post();
    CopyBlobFields();
}

// One write per BLOB value, each announced with its field's position: a
// damaged value on the card stops the copy at that field, and the recovery
// knows which one to clear.
void TDataModuleCardSync::CopyBlobFields() {
    TCopy& c = *copy_;
    for (int i = 0; i < c.card->FieldCount(); ++i) {
        if (!c.card->Fields(i).IsBlob())
            continue;
        LogBackupEdit(i);
        c.backup->Edit();
        c.backup->Fields(i).SetValue(c.card->Fields(i).Value());
        c.backup->Post();
    }
}

void TDataModuleCardSync::FinishCopy() noexcept {
    // A write of a CRC row that failed leaves it pending: the next copy's
    // row would be posted over it.
    try {
        QLMTableFiles->Close();
    } catch (const std::exception& e) {
        if (LastCopyError.empty())
            LastCopyError = ErrorText(e);
    }
    try {
        if (QLMTableEdits->Active() ||
            QLMDatabaseIntegrity->TableExists(QLMTableEdits->TableName())) {
            QLMTableEdits->Close();
            QLMTableEdits->EmptyTable();
        }
    } catch (const std::exception& e) {
        if (LastCopyError.empty())
            LastCopyError = ErrorText(e);
    }
    try {
        if (copy_) {
            if (copy_->backup)
                copy_->backup->Close();
            copy_->backup.reset();
            copy_->card.reset();
        }
        copy_.reset();
        QLMDatabaseBackup->Close();
    } catch (const std::exception& e) {
        if (LastCopyError.empty())
            LastCopyError = ErrorText(e);
    }
}
