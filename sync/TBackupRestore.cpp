#include "sync/TBackupRestore.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/data/TFieldDefs.h"
#include "platform/rtl/StrUtils.h"
#include "sync/CopyDatabase.h"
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
#include <set>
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

// A backup table and a copy's table of the same card table, open, whose
// rows are matched by the backup table's key ("Primary_Key").
class TRowMatch {
public:
    TRowMatch(TQLMDatabase& backup, const std::string& into, TQLMDatabase& copy,
              const std::string& from)
        : target_(ExclusiveTable(backup, into)), source_(ExclusiveTable(copy, from)) {
        target_->IndexDefs().Clear();
        target_->Open();
        target_->UpdateIndexDefs();
        source_->Open();
        const TIndexDef* key = target_->IndexDefs().Find(TDataModuleCardSync::PrimaryKeyName);
        if (key == nullptr)
            return;
        std::vector<std::string> fields = SplitFieldNames(key->Fields);
        for (const std::string& field : fields)
            if (source_->FindField(field) == nullptr)
                return;
        keyFields_ = std::move(fields);
        target_->SetIndexName(TDataModuleCardSync::PrimaryKeyName);
    }

    // Whether the backup's table has the key, and the copy's each of its
    // fields.
    bool Keyed() const { return !keyFields_.empty(); }
    TQLMTable& Target() { return *target_; }
    TQLMTable& Source() { return *source_; }

    // Whether the backup's table lacks the row the copy's table is on (keyed).
    bool Lacks() {
        target_->SetKey();
        target_->SetKeyFieldCount(static_cast<int>(keyFields_.size()));
        for (const std::string& field : keyFields_)
            target_->FieldByName(field).SetValue(source_->FieldByName(field).Value());
        return !target_->GotoKey();
    }

    // The rows of the copy's table the backup's lacks: by key, or without
    // one, those no row of the backup's table equals in the values both
    // tables have (their large values aside).
    int Lacked() {
        int lacked = 0;
        if (Keyed()) {
            for (source_->First(); !source_->Eof(); source_->Next())
                lacked += Lacks() ? 1 : 0;
            return lacked;
        }
        std::set<std::string> held;
        for (target_->First(); !target_->Eof(); target_->Next())
            held.insert(RowText(false));
        for (source_->First(); !source_->Eof(); source_->Next())
            lacked += held.count(RowText(true)) == 0 ? 1 : 0;
        return lacked;
    }

private:
    // The values, but large ones, that both tables have, of the row the
    // copy's table (`ofSource`) or the backup's is on, as one text.
    std::string RowText(bool ofSource) const {
        std::string text;
        for (int i = 0; i < target_->FieldCount(); ++i) {
            const TField& field = target_->Fields(i);
            const TField* inSource = source_->FindField(field.FieldName());
            if (field.IsBlob() || inSource == nullptr)
                continue;
            const TField& value = ofSource ? *inSource : field;
            text += (value.IsNull() ? std::string("\x01") : value.AsString()) + '\x1f';
        }
        return text;
    }

    std::unique_ptr<TQLMTable> target_;
    std::unique_ptr<TQLMTable> source_;
    std::vector<std::string> keyFields_;
};

int TableRows(TQLMDatabase& database, const std::string& name) {
    std::unique_ptr<TQLMTable> table = ExclusiveTable(database, name);
    table->Open();
    return table->RecordCount();
}

} // namespace

TBackupRestore::TBackupRestore(TQLMDatabase& backup, std::vector<std::string> copies,
                               TCardHistory history)
    : backup_(backup), history_(std::move(history)) {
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
    if (!copy.database)
        copy.database = CopyDatabase(copy.file, copy.databaseName);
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
    const TCardHistory::TWhose whose = history_.Whose(TBackupGeneration::CarriedBy(*copy.database));
    if (whose == TCardHistory::TWhose::ThisCards) {
        copy.checked = true;
        return true;
    }
    copy.unusable = true;
    notThisCards_.push_back(copy.file + (whose == TCardHistory::TWhose::AnotherCards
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
        const std::string count = std::to_string(added) + (added == 1 ? " row" : " rows");
        from += from.empty() ? count + " taken back" + (importing ? " as a whole table" : "") +
                                   " from " + copy->file
                             : ", " + count + " from " + copy->file;
    }
    if (held)
        found_.insert(into);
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
    TRowMatch match(backup_, into, copy, from);
    if (!match.Keyed())
        return -1;
    TQLMTable& source = match.Source();
    TQLMTable& target = match.Target();
    // A copy that has no row to give writes nothing: no commit to wait for.
    bool anyLacking = false;
    for (source.First(); !source.Eof() && !anyLacking; source.Next())
        anyLacking = match.Lacks();
    if (!anyLacking)
        return 0;
    TRowsLeftOut::TWalk walk = leftOut_ != nullptr ? leftOut_->Walk(into) : TRowsLeftOut::TWalk();
    std::set<std::pair<int32_t, uint16_t>> lost;
    const int merged = InTransaction(backup_, [&] {
        int added = 0;
        for (source.First(); !source.Eof(); source.Next()) {
            TQLMRecordID place;
            source.GetCurrentRecordID(place);
            const bool wasLost = walk.Meets(place);
            if (!match.Lacks())
                continue;
            if (wasLost)
                lost.insert(PlaceKey(place));
            target.Append();
            for (int i = 0; i < target.FieldCount(); ++i) {
                TField& field = target.Fields(i);
                if (const TField* value = source.FindField(field.FieldName()))
                    field.SetValue(value->Value());
            }
            target.Post();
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

std::map<std::string, int> TBackupRestore::RowsLacked(TQLMDatabase& backup, TQLMDatabase& copy) {
    std::vector<std::string> names;
    copy.GetTableNames(names);
    TBackupTableCheck check(copy);
    std::map<std::string, int> lacked;
    for (const std::string& from : names) {
        if (!TakenBack(from) || !check.Damage(from).empty())
            continue;
        const std::string into = NameIn(backup, from);
        const int rows =
            into.empty() ? TableRows(copy, from) : TRowMatch(backup, into, copy, from).Lacked();
        if (rows > 0)
            lacked[from] = rows;
    }
    return lacked;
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
