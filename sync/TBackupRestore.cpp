#include "sync/TBackupRestore.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/data/TFieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "sync/ErrorText.h"
#include "sync/ExclusiveTable.h"
#include "sync/InTransaction.h"
#include "sync/TBackupGeneration.h"
#include "sync/TBackupTableCheck.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TPendingRestores.h"

#include <cstring>
#include <exception>
#include <utility>

struct TBackupRestore::TCopy {
    std::string file;
    std::string databaseName;
    std::unique_ptr<TQLMDatabase> database;
    bool unusable = false; // it does not open, or it is not this card's
    bool checked = false;  // whose it is was looked at
};

namespace {

const char* const kLiveRawPrefix = "CURRENTRAWDATA";

// The card table a backup name stands for, in upper case.
std::string CardTableOf(const std::string& backupName) {
    const std::string upper = UpperCase(backupName);
    return upper.rfind(kLiveRawPrefix, 0) == 0 ? upper.substr(std::strlen("CURRENT")) : upper;
}

} // namespace

TBackupRestore::TBackupRestore(TQLMDatabase& backup, std::vector<std::string> copies,
                               TBackupGeneration::TCardMarks card)
    : backup_(backup), card_(std::move(card)) {
    for (std::string& file : copies) {
        copies_.push_back(std::make_unique<TCopy>());
        copies_.back()->file = std::move(file);
        copies_.back()->databaseName = "BackupCopy" + std::to_string(copies_.size());
    }
}

TBackupRestore::~TBackupRestore() {
    for (const std::unique_ptr<TCopy>& copy : copies_) {
        try {
            if (copy->database)
                copy->database->Close();
        } catch (const std::exception&) {
            // Only read: nothing of it is lost.
        }
    }
}

bool TBackupRestore::SameCardTable(const std::string& a, const std::string& b) {
    return CardTableOf(a) == CardTableOf(b);
}

// The copy's database, opened read-only on first use; null when it does
// not open (it is not there, or not a database) or is not this card's.
TQLMDatabase* TBackupRestore::Opened(TCopy& copy) {
    if (copy.unusable)
        return nullptr;
    if (!copy.database) {
        copy.database = std::make_unique<TQLMDatabase>(nullptr);
        copy.database->SetDatabaseName(copy.databaseName);
        copy.database->SetDatabaseFileName(copy.file);
        copy.database->SetReadOnly(true);
        copy.database->SetExclusive(false);
    }
    try {
        if (!copy.database->Connected())
            copy.database->Open();
    } catch (const std::exception&) {
        copy.unusable = true;
        return nullptr;
    }
    return IsThisCards(copy) ? copy.database.get() : nullptr;
}

// Whether the copy, open, is one of this card's backup; one that is not is
// closed and named, once.
bool TBackupRestore::IsThisCards(TCopy& copy) {
    if (copy.checked)
        return true;
    const TBackupGeneration::TWhose whose = TBackupGeneration::Whose(*copy.database, card_);
    if (whose == TBackupGeneration::TWhose::ThisCards) {
        copy.checked = true;
        return true;
    }
    copy.unusable = true;
    notThisCards_.push_back(copy.file + (whose == TBackupGeneration::TWhose::AnotherCards
                                             ? ": it is another card's backup"
                                             : ": it does not tell that it is this card's backup"));
    try {
        copy.database->Close();
    } catch (const std::exception&) {
        // Only read: nothing of it is lost.
    }
    return false;
}

// The name under which `database` holds the card table of the backup table
// `table`; "" when it holds none.
std::string TBackupRestore::NameIn(TQLMDatabase& database, const std::string& table) {
    std::vector<std::string> names;
    database.GetTableNames(names);
    std::string found;
    for (const std::string& name : names) {
        if (SameText(name, table))
            return name;
        if (SameCardTable(name, table))
            found = name;
    }
    return found;
}

// Whether the backup holds the table, reading whole; false when that
// cannot be told.
bool TBackupRestore::Holds(const std::string& table) {
    try {
        const std::string name = NameIn(backup_, table);
        return !name.empty() && TBackupTableCheck(backup_).Damage(name).empty();
    } catch (const std::exception&) {
        return false;
    }
}

// Every table of this card's copies that open.
std::vector<std::string> TBackupRestore::TablesOfCopies() {
    std::vector<std::string> tables;
    for (const std::unique_ptr<TCopy>& copy : copies_) {
        if (TQLMDatabase* database = Opened(*copy)) {
            std::vector<std::string> names;
            database->GetTableNames(names);
            tables.insert(tables.end(), names.begin(), names.end());
        }
    }
    return tables;
}

// The backup's identity is its own: one taken from a copy would make the
// backup pass for that copy, and an older copy put back over it for a newer.
bool TBackupRestore::TakenBack(const std::string& table) {
    return table != TPendingRestores::Every && !TBackupTableSwap::IsWorkTable(table) &&
           !SameText(table, TBackupGeneration::IdentityTableName);
}

std::vector<std::string> TBackupRestore::Restore(const std::set<std::string>& tables) {
    // One name for each card table, the one asked for before a copy's.
    std::map<std::string, std::string> wanted;
    for (const std::string& table : tables)
        if (TakenBack(table))
            wanted.emplace(CardTableOf(table), table);
    if (tables.count(TPendingRestores::Every) != 0)
        for (const std::string& table : TablesOfCopies())
            if (TakenBack(table))
                wanted.emplace(CardTableOf(table), table);
    std::vector<std::string> lines;
    for (const auto& [cardTable, table] : wanted) {
        try {
            std::string line = RestoreTable(table);
            if (!line.empty())
                lines.push_back(std::move(line));
        } catch (const std::exception& e) {
            // A commit the medium did not confirm stands: where the table is
            // there whole, its rows are in.
            std::string& said =
                TQLMDataSet::CommitNotConfirmed(e) && Holds(table) ? unconfirmed_ : failure_;
            said += (said.empty() ? "" : "; ") + ("backup table " + table + ": ") + ErrorText(e);
        }
    }
    return lines;
}

// The rows of the table from each copy that holds it whole, newest first,
// under the name the backup knows it by; the table as a whole from the
// newest when the backup lacks it.
std::string TBackupRestore::RestoreTable(const std::string& table) {
    std::string into = NameIn(backup_, table);
    const bool whole = into.empty();
    if (whole)
        into = table;
    bool held = false; // a copy gave the table or its rows
    bool keyless = false;
    int rows = 0;
    std::string from;
    for (const std::unique_ptr<TCopy>& copy : copies_) {
        TQLMDatabase* database = Opened(*copy);
        if (database == nullptr)
            continue;
        const std::string name = NameIn(*database, table);
        if (name.empty() || !TBackupTableCheck(*database).Damage(name).empty())
            continue;
        const bool importing = whole && !held;
        const int added =
            importing ? ImportWhole(*database, name, into) : MergeRows(*database, name, into);
        // A table without a key is the card's as a whole: the card's copy
        // takes it again.
        if (added < 0) {
            keyless = true;
            break;
        }
        held = true;
        if (added == 0 && !importing)
            continue;
        rows += added;
        const std::string count = std::to_string(added) + (added == 1 ? " row" : " rows");
        from += from.empty() ? count + " taken back" + (importing ? " as a whole table" : "") +
                                   " from " + copy->file
                             : ", " + count + " from " + copy->file;
    }
    if (held)
        found_.insert(into);
    taken_[into] += rows;
    if (!from.empty())
        return "backup table " + into + ": " + from;
    // Without any copy there is nothing to say.
    if (held || keyless || copies_.empty())
        return std::string();
    return "backup table " + table + ": no copy of the backup holds it whole";
}

// The rows of `from` whose key `into` lacks, in one transaction; how many.
// A table without the key index cannot tell which rows it lacks: -1.
int TBackupRestore::MergeRows(TQLMDatabase& copy, const std::string& from,
                              const std::string& into) {
    std::unique_ptr<TQLMTable> target = ExclusiveTable(backup_, into);
    target->IndexDefs().Clear();
    target->Open();
    target->UpdateIndexDefs();
    const TIndexDef* key = target->IndexDefs().Find(TDataModuleCardSync::PrimaryKeyName);
    if (key == nullptr)
        return -1;
    const std::vector<std::string> keyFields = SplitFieldNames(key->Fields);
    target->SetIndexName(TDataModuleCardSync::PrimaryKeyName);
    std::unique_ptr<TQLMTable> source = ExclusiveTable(copy, from);
    source->Open();
    for (const std::string& field : keyFields)
        if (source->FindField(field) == nullptr)
            return -1;
    // Whether the backup lacks the row the copy is on.
    const auto lacks = [&] {
        target->SetKey();
        target->SetKeyFieldCount(static_cast<int>(keyFields.size()));
        for (const std::string& field : keyFields)
            target->FieldByName(field).SetValue(source->FieldByName(field).Value());
        return !target->GotoKey();
    };
    // A copy that has no row to give writes nothing: no commit to wait for.
    bool anyLacking = false;
    for (source->First(); !source->Eof() && !anyLacking; source->Next())
        anyLacking = lacks();
    if (!anyLacking)
        return 0;
    TRowsLeftOut::TWalk walk = leftOut_ != nullptr ? leftOut_->Walk(into) : TRowsLeftOut::TWalk();
    std::set<std::pair<int32_t, uint16_t>> lost;
    const int merged = InTransaction(backup_, [&] {
        int added = 0;
        for (source->First(); !source->Eof(); source->Next()) {
            TQLMRecordID place;
            source->GetCurrentRecordID(place);
            const bool wasLost = walk.Meets(place);
            if (!lacks())
                continue;
            if (wasLost)
                lost.insert(PlaceKey(place));
            target->Append();
            for (int i = 0; i < target->FieldCount(); ++i) {
                TField& field = target->Fields(i);
                if (const TField* value = source->FindField(field.FieldName()))
                    field.SetValue(value->Value());
            }
            target->Post();
            ++added;
        }
        return added;
    });
    lostTaken_[into].insert(lost.begin(), lost.end());
    return merged;
}

std::map<std::string, int> TBackupRestore::LostTakenBack() const {
    std::map<std::string, int> counts;
    for (const auto& [table, places] : lostTaken_)
        counts[table] = static_cast<int>(places.size());
    return counts;
}

// The whole table, imported beside the backup's tables and swapped in
// (TBackupTableSwap), so that a run cut off leaves no part of it.
int TBackupRestore::ImportWhole(TQLMDatabase& copy, const std::string& from,
                                const std::string& into) {
    std::unique_ptr<TQLMTable> source = ExclusiveTable(copy, from);
    source->Open();
    source->UpdateIndexDefs();
    TBackupTableSwap swap(backup_, into);
    swap.DropWorking();
    std::string log;
    std::exception_ptr unconfirmed;
    const bool imported = InTransaction(
        backup_,
        [&] { return ExclusiveTable(backup_, swap.WorkingName())->ImportTable(*source, log); },
        unconfirmed);
    if (!imported) {
        swap.DropWorking();
        throw ECardSyncError("the table " + from + " of " + copy.DatabaseFileName() +
                             " cannot be taken into the backup: " + log);
    }
    swap.SwapIn();
    // The table stands whole, its commit unconfirmed: said so by Restore.
    if (unconfirmed)
        std::rethrow_exception(unconfirmed);
    return source->RecordCount();
}
