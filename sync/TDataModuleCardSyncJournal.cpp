// The integrity journal and the recovery of a copy that never reached its end.
#include "core/Diagnostics.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMRepairOutcome.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"
#include "sync/ErrorText.h"
#include "sync/TBackupDatabaseFile.h"
#include "sync/TBackupGeneration.h"
#include "sync/TBackupMapCheck.h"
#include "sync/TBackupRestore.h"
#include "sync/TBackupTableCheck.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TDataModuleCardSyncCopy.h"
#include "sync/TPendingRestores.h"
#include "sync/WriteFailure.h"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// How a table the recovery dropped comes back: the backup's identity is no
// card table, and the next record of it makes it anew.
std::string TakenAgain(const std::string& table) {
    return SameText(table, TBackupGeneration::IdentityTableName)
               ? ", to be made anew"
               : ", to be taken again from the card";
}

} // namespace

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
    RecoveryFailure.clear();
    if (database != QLMDatabaseBackup)
        return false;
    if (!QLMDatabaseIntegrity->DatabaseExists())
        return false;
    bool recovered = false;
    try {
        recovered = Recover();
    } catch (const std::exception& e) {
        RecoveryFailure = ErrorText(e);
        try {
            QLMTableEdits->Close();
            QLMDatabaseBackup->Close();
        } catch (const std::exception&) {
            // Closed as far as it goes; the failure above is the one to tell.
        }
        AddNote(RecoveryFailure, RecordGeneration());
        return false;
    }
    AddNote(RecoveryFailure, RecordGeneration());
    return recovered && RecoveryFailure.empty();
}

bool TDataModuleCardSync::Recover() {
    TDamagedTables damaged = SettleInterruptedImports();
    // A medium that loses pages behind the file system's back leaves no
    // trace for the journal or the file's times to tell: every start reads
    // every table, before any of them is copied on.
    for (auto& [table, why] : FindDamagedTables())
        damaged.emplace(table, "could not be read (" + why + ")");
    // Until a copy of this run takes them again, each is looked at before
    // the backup is passed on, whatever becomes of the mending below.
    for (const auto& entry : damaged)
        suspect_.insert(entry.first);
    tablesChecked_ = true;
    // What the mending may lose is kept first as still to be taken back
    // from the good copies, so that a run cut off on the way leaves that to
    // the next start.
    TakePendingRestores();
    for (const auto& entry : damaged)
        if (!TBackupTableSwap::IsWorkTable(entry.first))
            toRestore_.insert(entry.first);
    KeepPendingRestores();
    const bool journaled = OpenJournalRow();
    // Nor do lost pages of the free-space maps, which fail every write that
    // takes a page: a repair makes them anew.
    std::string maps;
    if (!journaled && damaged.empty() && !backupMade_)
        maps = WithBackupOpen([&] { return TBackupMapCheck(*QLMDatabaseBackup).Damage(); });
    if (!maps.empty())
        NoteRecovery("the backup takes no new page (" + maps + "), to be repaired");
    const bool result =
        !journaled && damaged.empty() && maps.empty() ? true : MendBackup(damaged, journaled);
    RestoreFromCopies();
    if (restoreFailure_.empty())
        return result;
    AddNote(RecoveryFailure, restoreFailure_);
    return false;
}

bool TDataModuleCardSync::MendBackup(const TDamagedTables& damaged, bool journaled) {
    const std::vector<std::string> before = BackupTables();
    QLMDatabaseBackup->Close();
    std::string repairFailure;
    const bool repaired = RepairBackup(repairFailure);
    if (!repaired) {
        // The journal stays for the next start, which repairs again.
        NoteRecovery("the backup cannot be repaired: " + repairFailure);
    }
    bool madeAnew = false;
    bool result = MendDamagedTables(damaged, before, repairFailure, madeAnew);
    if (madeAnew)
        toRestore_.insert(TPendingRestores::Every);
    if (journaled) {
        if (repaired && !madeAnew) {
            QLMTableEdits->First();
            result = RestoreInterruptedRecord() && result;
        } else {
            result = false;
        }
        QLMTableEdits->Close();
        // A backup made anew has none of the rows the journal names.
        if (repaired || madeAnew)
            QLMTableEdits->EmptyTable();
    }
    return result;
}

// Adds what an earlier run left to take back, once a run.
void TDataModuleCardSync::TakePendingRestores() {
    if (pendingRead_)
        return;
    for (const std::string& table : TPendingRestores(*QLMDatabaseIntegrity).Read())
        toRestore_.insert(table);
    pendingRead_ = true;
}

void TDataModuleCardSync::KeepPendingRestores() {
    TPendingRestores(*QLMDatabaseIntegrity).Write(toRestore_);
}

// Takes back from the good copies of this card's backup the rows of the
// tables that lost them, and forgets them once they are back (or no copy
// holds them). After a failure (restoreFailure_, for the caller to tell)
// the tables stay, for a later attempt in this run and for the next start.
void TDataModuleCardSync::RestoreFromCopies() {
    for (const auto& [table, lost] : repairLost_.Counts())
        toRestore_.insert(table);
    if (toRestore_.empty())
        return;
    restoreFailure_.clear();
    std::vector<std::string> copies;
    std::map<std::string, int> lostTaken;
    std::string unconfirmed;
    try {
        if (OnFindCopies)
            copies = OnFindCopies();
        WithBackupOpen([&] {
            // Without a card known no copy is this card's.
            TBackupRestore restore(*QLMDatabaseBackup, copies,
                                   generation_ ? generation_->History() : TCardHistory());
            restore.LookFor(repairLost_);
            for (const std::string& line : restore.Restore(toRestore_))
                NoteRecovery(line);
            for (const std::string& table : restore.Found())
                ForgetDropped(table);
            for (const std::string& copy : restore.NotThisCards())
                if (namedCopies_.insert(copy).second)
                    Log("no row is taken back from " + copy);
            restoreFailure_ = restore.Failure();
            unconfirmed = restore.Unconfirmed();
            lostTaken = restore.LostTakenBack();
        });
    } catch (const std::exception& e) {
        restoreFailure_ = ErrorText(e);
    }
    // Rows of copies are at stake only where there are copies.
    if (!restoreFailure_.empty() && !copies.empty())
        restoreFailure_ = "rows of its good copies not taken back: " + restoreFailure_;
    // Rows that stand, but that a power loss may still undo: the tables stay
    // to take them back again at the next start, which finds them there or
    // not.
    if (!unconfirmed.empty())
        AddNote(restoreFailure_, "rows of its good copies taken back: " + unconfirmed);
    if (!restoreFailure_.empty())
        return;
    WarnOfRowsInNoCopy(lostTaken);
    toRestore_.clear();
    try {
        KeepPendingRestores();
    } catch (const std::exception& e) {
        restoreFailure_ = ErrorText(e);
    }
}

// Rows the repair could not read that no good copy gave back are lost to
// the backup, unless the card still has them: the pilot is told. Only rows
// that came from where the repair lost rows count as given back: a copy may
// give rows the backup lacks for another reason.
void TDataModuleCardSync::WarnOfRowsInNoCopy(const std::map<std::string, int>& lostTaken) {
    for (const auto& [table, lost] : repairLost_.Counts()) {
        const auto back = lostTaken.find(table);
        const int64_t missing = lost - (back == lostTaken.end() ? 0 : back->second);
        if (missing > 0 && OnWarn)
            OnWarn("backup table " + table + ": " + std::to_string(missing) +
                   (missing == 1 ? " row that the repair could not read is"
                                 : " rows that the repair could not read are") +
                   " in no good copy of the backup: only the card can give " +
                   (missing == 1 ? "it" : "them") + " back");
    }
    repairLost_.Clear();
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
    return WithBackupOpen([&] { return TBackupTableCheck(*QLMDatabaseBackup).DamagedTables(); });
}

std::vector<std::string> TDataModuleCardSync::BackupTables() {
    return WithBackupOpen([&] {
        std::vector<std::string> names;
        QLMDatabaseBackup->GetTableNames(names);
        return names;
    });
}

// After the repair, whether it succeeded or not: a damaged table that still
// does not read whole is dropped, so that the next copy takes it whole from
// the card, and each one loses its CRC row, so that a copy that skips
// unchanged card files takes it again too (the repair may have kept it
// without the rows it could not read); so does a table the repair left out
// (`before` are the tables it had). A work table of a swap is settled if it
// can be now, else dropped whatever it holds. A table that cannot be
// dropped has the backup made anew (`madeAnew`). False when that cannot be
// done: the tables stay and RecoveryFailure says why.
bool TDataModuleCardSync::MendDamagedTables(const TDamagedTables& damaged,
                                            const std::vector<std::string>& before,
                                            const std::string& repairFailure, bool& madeAnew) {
    madeAnew = false;
    TDamagedTables undroppable;
    WithBackupOpen([&] {
        TBackupTableSwap::FinishAllInterrupted(*QLMDatabaseBackup);
        TBackupTableCheck check(*QLMDatabaseBackup);
        for (const auto& [table, why] : damaged) {
            const bool work = TBackupTableSwap::IsWorkTable(table);
            std::string note = "backup table " + table + " " + why + ": ";
            if (!QLMDatabaseBackup->TableExists(table)) {
                note += work ? "settled" : "left out by the repair";
            } else if (!work && check.Damage(table).empty()) {
                note += "repaired";
            } else {
                try {
                    NewBackupTable(table)->DeleteTable(true);
                    note += "dropped";
                    // Its rows come again from the card and the copies as a whole.
                    repairLost_.Forget(table);
                } catch (const std::exception& e) {
                    undroppable.emplace(table, why + "; it cannot be dropped: " + ErrorText(e));
                    continue;
                }
            }
            if (work) {
                NoteRecovery(note);
                continue;
            }
            ForgetFileCrc(table);
            dropped_.emplace(table, QLMDatabaseBackup->TableExists(table)
                                        ? "was repaired without the rows that could not be read"
                                        : "was dropped");
            NoteRecovery(note + TakenAgain(table));
        }
        for (const std::string& table : before) {
            if (damaged.count(table) != 0 || TBackupTableSwap::IsWorkTable(table) ||
                QLMDatabaseBackup->TableExists(table))
                continue;
            ForgetFileCrc(table);
            dropped_.emplace(table, "was left out by the repair");
            NoteRecovery("backup table " + table + " left out by the repair" + TakenAgain(table));
        }
    });
    if (undroppable.empty())
        return true;
    madeAnew = MakeBackupAnew(undroppable, before, repairFailure);
    return madeAnew;
}

// The last way to a backup that reads whole: the backup is set aside and
// made anew, and every table is taken again from the card.
bool TDataModuleCardSync::MakeBackupAnew(const TDamagedTables& unreadable,
                                         const std::vector<std::string>& before,
                                         const std::string& repairFailure) {
    std::string what;
    for (const auto& [table, why] : unreadable)
        AddNote(what, "backup table " + table + " " + why);
    const std::string failed = repairFailure.empty() ? "" : "the repair failed: " + repairFailure;
    AddNote(what, failed);
    try {
        QLMDatabaseBackup->Close();
        const std::string note =
            TBackupDatabaseFile(*QLMDatabaseBackup).MakeAnew("has a table that cannot be read");
        for (const auto& [table, why] : unreadable)
            NoteRecovery("backup table " + table + " " + why);
        NoteRecovery((failed.empty() ? "" : failed + "; ") + note +
                     ", every table to be taken again from the card");
    } catch (const std::exception& e) {
        RecoveryFailure = what + "; the backup cannot be made anew either: " + ErrorText(e);
        return false;
    }
    repairLost_.Clear();
    for (const std::string& table : before)
        if (!TBackupTableSwap::IsWorkTable(table))
            dropped_.emplace(table, "was dropped with the backup made anew");
    // The new backup has none of the tables the file test would skip.
    ForgetAllFileCrcs();
    return true;
}

void TDataModuleCardSync::ForgetAllFileCrcs() {
    if (QLMDatabaseIntegrity->TableExists(QLMTableFiles->TableName()))
        QLMTableFiles->EmptyTable();
}

void TDataModuleCardSync::ForgetFileCrc(const std::string& backupName) {
    if (!QLMDatabaseIntegrity->TableExists(QLMTableFiles->TableName()))
        return;
    QLMTableFiles->Open();
    QLMTableFiles->First();
    try {
        while (!QLMTableFiles->Eof()) {
            std::string name = QLMTableFiles->FieldByName("FileName").AsString();
            name.erase(name.find_last_not_of(' ') + 1);
            if (SameText(name, backupName))
                QLMTableFiles->Delete();
            else
                QLMTableFiles->Next();
        }
    } catch (const std::exception& e) {
        const std::string why = WriteFailure(e, *QLMTableFiles);
        QLMTableFiles->Close();
        throw ECardSyncError("the record of the card file of " + backupName +
                             " cannot be forgotten: " + why);
    }
    QLMTableFiles->Close();
}

// A whole-table import cut off leaves a working table or a swap half made:
// settled before anything reads the backup, so that each backup table is
// there whole under its own name. A work table that cannot be settled comes
// back to be dropped after the repair.
TDataModuleCardSync::TDamagedTables TDataModuleCardSync::SettleInterruptedImports() {
    TDamagedTables unsettled;
    WithBackupOpen([&] {
        for (const auto& [table, why] : TBackupTableSwap::FinishAllInterrupted(*QLMDatabaseBackup))
            unsettled.emplace(table, "was left by a table swap that did not end and cannot be "
                                     "settled (" +
                                         why + ")");
    });
    return unsettled;
}

// Rebuilds the backup database into a new file, or else in place. A rebuild
// that cannot be made at all counts as failed like one that reports failure;
// `failure` then has the reason the repair gives last (why it could not put
// the repaired file in place, say). A long repair prints its progress.
bool TDataModuleCardSync::RepairBackup(std::string& failure) {
    TQLMDatabase& backup = *QLMDatabaseBackup;
    const TQLMDatabaseProgress progress = backup.OnProgress;
    const TQLMTableProgress tableProgress = backup.OnTableProgress;
    double percent = 0;
    std::string table;
    backup.OnProgress = [&](TObject* sender, double done, TQLMDatabaseOperation operation,
                            bool& abort) {
        // The database moves on once a table is done: no table is under way.
        percent = done;
        table.clear();
        LogRepairProgress(percent, table, 0);
        if (progress)
            progress(sender, done, operation, abort);
    };
    backup.OnTableProgress = [&](TObject* sender, double done, TQLMTableOperation operation,
                                 bool& abort) {
        if (const auto* source = dynamic_cast<const TQLMTable*>(sender))
            table = source->TableName();
        LogRepairProgress(percent, table, done);
        if (tableProgress)
            tableProgress(sender, done, operation, abort);
    };
    struct TRestore {
        TQLMDatabase& backup;
        const TQLMDatabaseProgress& progress;
        const TQLMTableProgress& tableProgress;
        ~TRestore() {
            backup.OnProgress = progress;
            backup.OnTableProgress = tableProgress;
        }
    } restore{backup, progress, tableProgress};

    repairLogged_ = std::chrono::steady_clock::now();
    Log("repairing the backup " + backup.DatabaseFileName());
    for (const bool inPlace : {false, true}) {
        std::string log;
        std::string why;
        try {
            TQLMRepairOutcome outcome;
            if (backup.RepairDatabaseLog(log, inPlace, outcome)) {
                NoteRowsNotKept(outcome);
                Log("the backup is repaired");
                return true;
            }
            why = outcome.Failure.empty() ? "the repair reports failure" : outcome.Failure;
        } catch (const std::exception& e) {
            why = ErrorText(e);
        }
        DebugMessage("Repair of the backup database failed: " + why);
        if (failure.empty())
            failure = why;
        else if (why != failure)
            failure += "; repaired in place: " + why;
    }
    return false;
}

// The tables the repair kept without every row they counted: each goes
// into the run's record, and the rows are looked for in the good copies of
// the backup, by where they lay.
void TDataModuleCardSync::NoteRowsNotKept(const TQLMRepairOutcome& outcome) {
    for (const TQLMTableRepairOutcome& table : outcome.Tables) {
        if (!table.Kept || table.RowsKept >= table.RowCount)
            continue;
        Log("the repair kept " + std::to_string(table.RowsKept) + " of " +
            std::to_string(table.RowCount) + " rows of the backup table " + table.TableName +
            ", the others cannot be read");
        repairLost_.Add(table);
    }
}

// A line at most every RepairProgressInterval, so that a repair of a large backup
// shows that it goes on and how far it is.
void TDataModuleCardSync::LogRepairProgress(double percent, const std::string& table,
                                            double tablePercent) {
    const auto now = std::chrono::steady_clock::now();
    if (now - repairLogged_ < RepairProgressInterval)
        return;
    repairLogged_ = now;
    std::string line = "repairing the backup: " + std::to_string(std::lround(percent)) + " %";
    if (!table.empty())
        line += " (table " + table + ", " + std::to_string(std::lround(tablePercent)) +
                " % of its rows)";
    Log(line);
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
        NoteRecovery("card value kept, it reads whole: " + where);
        return true;
    }
    card.Edit();
    card.Fields(fieldNo).Clear();
    card.Post();
    card.FlushBuffers();
    NoteRecovery("card value cleared, it cannot be read (" + damage + "): " + where);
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
