/*
 * Keeps the backup's generation in two one-row tables: BackupIdentity in the backup carries its
 * identity, the card identity, its latest mark and the mark list, and BackupGeneration in the
 * integrity database carries the same with the backup's change counter. Settle reads both once to
 * judge the card, falling back to a machine copy. Record writes a new mark to the integrity row,
 * then to the backup, then the row again with the new counter; WhyOlder compares the backup with
 * that row.
 */
#include "sync/TBackupGeneration.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "sync/CopyDatabase.h"
#include "sync/ExclusiveTable.h"

#include <exception>
#include <memory>
#include <set>
#include <vector>

const char* const TBackupGeneration::TableName = "BackupGeneration";
const char* const TBackupGeneration::IdentityTableName = "BackupIdentity";

namespace {

const char* const kCounterField = "ChangeCounter";
const char* const kIdentityField = "Identity";
const char* const kCardIdentityField = "CardIdentity";
const char* const kMarkField = "Mark";
const char* const kMarksField = "Marks";
// Width of each fixed-char identity field; values are read back through Trimmed, which drops
// trailing spaces.
constexpr int kIdentityLength = 32;

// Each may be empty in the records: a new mark is kept there before the
// backup and its identities are written.
void AddCarriedFields(TQLMTable& table) {
    for (const char* field : {kIdentityField, kCardIdentityField, kMarkField})
        table.FieldDefs().Add(field, ftFixedChar, kIdentityLength);
    table.FieldDefs().Add(kMarksField, ftMemo);
}

// Whether an open table has the fields this version writes: one an earlier
// version made is made anew.
bool HasCarriedFields(const TQLMTable& table) {
    // A single missing field is enough: OneRowForChange then drops the table and makes it anew.
    for (const char* field : {kIdentityField, kCardIdentityField, kMarkField, kMarksField})
        if (table.FindField(field) == nullptr)
            return false;
    return true;
}

std::string Trimmed(std::string text) {
    // find_last_not_of gives npos for an empty or all-space text, and npos + 1 wraps to 0, so "AB
    // " becomes "AB" and "   " becomes "".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The text of the field, trimmed; "" when the table has no such field.
std::string TextOf(const TQLMTable& table, const char* field) {
    const TField* value = table.FindField(field);
    return value == nullptr ? std::string() : Trimmed(value->AsString());
}

TCardHistory::TCarried ReadCarried(const TQLMTable& table) {
    TCardHistory::TCarried carried;
    carried.backup = TextOf(table, kIdentityField);
    carried.card = TextOf(table, kCardIdentityField);
    carried.mark = TextOf(table, kMarkField);
    // The memo holds the whole mark list as one text, split here and joined again by SetCarried.
    carried.marks = TCardHistory::Split(TextOf(table, kMarksField));
    return carried;
}

// An empty text is no value (a fixed-length field takes none).
void SetText(TField& field, const std::string& text) {
    if (text.empty())
        field.Clear();
    else
        field.SetAsString(text);
}

void SetCarried(TQLMTable& table, const TCardHistory::TCarried& carried) {
    SetText(table.FieldByName(kIdentityField), carried.backup);
    SetText(table.FieldByName(kCardIdentityField), carried.card);
    SetText(table.FieldByName(kMarkField), carried.mark);
    SetText(table.FieldByName(kMarksField), TCardHistory::Joined(carried.marks));
}

// Opens the table of the one row, made with `addFields` where it is missing
// or of an earlier version (or does not open: whatever it holds goes), on
// that row for a change.
std::unique_ptr<TQLMTable> OneRowForChange(TQLMDatabase& database, const char* name,
                                           const std::function<void(TQLMTable&)>& addFields) {
    std::unique_ptr<TQLMTable> table = ExclusiveTable(database, name);
    if (database.TableExists(name)) {
        try {
            table->Open();
            if (HasCarriedFields(*table)) {
                // An empty table gets its one row by Append, otherwise the first row is edited;
                // the caller sets the fields, then must Post and Close.
                if (table->IsEmpty())
                    table->Append();
                else
                    table->Edit();
                return table;
            }
            table->Close();
        } catch (const std::exception&) {
            // A table that fails to open is dropped through a fresh component too.
            table = ExclusiveTable(database, name);
        }
        table->DeleteTable(true);
        table = ExclusiveTable(database, name);
    }
    addFields(*table);
    table->CreateTable();
    table->Open();
    table->Append();
    return table;
}

// The identities of the card and of its backup that records and backups
// carry: copies made by an earlier version carry them instead of marks.
std::set<std::string> IdentitiesOf(const std::vector<TCardHistory::TCarried>& sources) {
    std::set<std::string> identities;
    // Empty identities are skipped and the set collapses duplicates: a record and a backup that
    // both carry "A" give {"A"}.
    for (const TCardHistory::TCarried& carried : sources)
        for (const std::string& identity : {carried.backup, carried.card})
            if (!identity.empty())
                identities.insert(identity);
    return identities;
}

} // namespace

TBackupGeneration::TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity)
    : backup_(backup), integrity_(integrity) {}

std::optional<TBackupGeneration::TKept> TBackupGeneration::Recorded() const {
    // No table means no run recorded yet; an empty table gives no row either.
    if (!integrity_.TableExists(TableName))
        return std::nullopt;
    std::unique_ptr<TQLMTable> table = ExclusiveTable(integrity_, TableName);
    table->Open();
    std::optional<TKept> kept;
    if (!table->IsEmpty()) {
        TKept row;
        // The large-int field is narrowed back to the 32-bit change counter it was written from.
        row.counter = static_cast<uint32_t>(table->FieldByName(kCounterField).AsLargeInt());
        row.carried = ReadCarried(*table);
        kept = row;
    }
    table->Close();
    return kept;
}

TCardHistory::TCarried TBackupGeneration::CarriedBy(TQLMDatabase& database) {
    try {
        TCardHistory::TCarried carried;
        if (!database.TableExists(IdentityTableName))
            return carried;
        std::unique_ptr<TQLMTable> table = ExclusiveTable(database, IdentityTableName);
        table->Open();
        if (!table->IsEmpty())
            carried = ReadCarried(*table);
        table->Close();
        return carried;
    } catch (const std::exception&) {
        return TCardHistory::TCarried();
    }
}

TCardHistory::TCarried TBackupGeneration::CarriedByFile(const std::string& file) {
    try {
        // Reads through the database CopyDatabase gives for the file, named CarryingBackupCopy and
        // opened here.
        const std::unique_ptr<TQLMDatabase> database = CopyDatabase(file, "CarryingBackupCopy");
        database->Open();
        return CarriedBy(*database);
    } catch (const std::exception&) {
        return TCardHistory::TCarried();
    }
}

std::string TBackupGeneration::WhyOlder() const {
    const std::optional<TKept> recorded = Recorded();
    // Without records there is nothing to compare, so the backup passes.
    if (!recorded)
        return std::string();
    const std::string file = "the backup file " + backup_.DatabaseFileName();
    const std::string& kept = recorded->carried.backup;
    const std::string identity = CarriedBy(backup_).backup;
    // Only two known, differing identities count; an empty one on either side passes on to the
    // counter test.
    if (!kept.empty() && !identity.empty() && identity != kept)
        return file +
               " is not the one its file records describe, but another one (a copy from "
               "before the backup was made anew, say): its identity is " +
               identity + ", the last run left " + kept;
    const uint32_t counter = backup_.ChangeCounter();
    // An equal or higher counter passes; a recorded 40 against 38 reports "its change counter is
    // 38, the last run left 40".
    if (counter >= recorded->counter)
        return std::string();
    return file + " is older than the one its file records describe (its change counter is " +
           std::to_string(counter) + ", the last run left " + std::to_string(recorded->counter) +
           ")";
}

const TCardHistory& TBackupGeneration::History(const std::function<std::string()>& machineCopy) {
    // Settled once per object: later calls return the same history whatever machineCopy is passed.
    if (!settled_)
        Settle(machineCopy);
    return judged_;
}

void TBackupGeneration::Settle(const std::function<std::string()>& machineCopy) {
    TCardHistory::TCarried kept;
    try {
        if (const std::optional<TKept> recorded = Recorded())
            kept = recorded->carried;
    } catch (const std::exception&) {
        // Records that cannot be read know no card: the backup may.
    }
    const TCardHistory::TCarried held = CarriedBy(backup_);
    // The records hold every mark the backup does, and more.
    std::vector<std::string> marks = kept.marks.empty() ? held.marks : kept.marks;
    std::set<std::string> identities = IdentitiesOf({kept, held});
    // A card first backed up by an earlier version takes its backup's
    // identity of then for its own: its copies of then carry that alone.
    std::string card;
    // The first known value wins, card identities before backup identities and records before the
    // backup: with kept.card empty and held.card "C", the card is "C".
    for (const std::string& identity : {kept.card, held.card, kept.backup, held.backup})
        if (card.empty())
            card = identity;
    // Only when neither side knows a card is the machine's copy read; its marks, its own latest
    // mark and its identities replace those gathered.
    if (card.empty() && machineCopy) {
        const TCardHistory::TCarried copy = CarriedByFile(machineCopy());
        card = copy.card.empty() ? copy.backup : copy.card;
        marks = copy.marks;
        marks.push_back(copy.mark);
        identities = IdentitiesOf({copy});
    }
    if (card.empty()) {
        // No card anywhere: own_ starts from a fresh mark as card with no marks, while judged_
        // stays as constructed.
        own_ = TCardHistory(TCardHistory::NewMark(), {});
    } else {
        judged_ = TCardHistory(card, marks, identities);
        own_ = judged_;
    }
    settled_ = true;
}

void TBackupGeneration::WriteCarried(const TCardHistory::TCarried& carried) {
    std::unique_ptr<TQLMTable> table =
        OneRowForChange(backup_, IdentityTableName, [](TQLMTable& t) { AddCarriedFields(t); });
    SetCarried(*table, carried);
    table->Post();
    table->Close();
}

void TBackupGeneration::Record() {
    History();
    const std::optional<TKept> kept = kept_ ? kept_ : Recorded();
    TCardHistory::TCarried now = CarriedBy(backup_);
    const uint32_t counter = backup_.ChangeCounter();
    // Nothing changed since the last record: same counter, same non-empty mark and backup
    // identity, and this run's card, so no new mark is made.
    if (kept && kept->counter == counter && !now.mark.empty() && now.mark == kept->carried.mark &&
        now.backup == kept->carried.backup && now.card == own_.Card()) {
        kept_ = kept;
        return;
    }
    // Forgotten until the new record is complete, so a failure below makes the next call read the
    // records again.
    kept_.reset();
    const std::string mark = TCardHistory::NewMark();
    own_.Add(mark);
    judged_.Add(mark);
    // The records take the new mark list first, with their old counter and identities, so they
    // hold every mark the backup will.
    TKept ahead = kept.value_or(TKept());
    ahead.carried.marks = own_.Marks();
    Keep(ahead);
    if (now.backup.empty())
        now.backup = TCardHistory::NewMark();
    now.card = own_.Card();
    now.mark = mark;
    now.marks = own_.Marks();
    WriteCarried(now);
    // The counter is read again after the identity row is written, so the record describes the
    // backup as this write left it.
    const TKept recorded{backup_.ChangeCounter(), now};
    Keep(recorded);
    kept_ = recorded;
}

void TBackupGeneration::Keep(const TKept& kept) {
    std::unique_ptr<TQLMTable> table = OneRowForChange(integrity_, TableName, [](TQLMTable& t) {
        t.FieldDefs().Add(kCounterField, ftLargeint, 0, true);
        AddCarriedFields(t);
    });
    table->FieldByName(kCounterField).SetAsLargeInt(kept.counter);
    SetCarried(*table, kept.carried);
    table->Post();
    table->Close();
}
