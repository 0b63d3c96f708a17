#include "sync/TBackupGeneration.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "sync/ExclusiveTable.h"

#include <exception>
#include <memory>
#include <random>

const char* const TBackupGeneration::TableName = "BackupGeneration";
const char* const TBackupGeneration::IdentityTableName = "BackupIdentity";

namespace {

const char* const kCounterField = "ChangeCounter";
const char* const kIdentityField = "Identity";
const char* const kCardIdentityField = "CardIdentity";
constexpr int kIdentityLength = 32;

void AddIdentityFields(TQLMTable& table) {
    table.FieldDefs().Add(kIdentityField, ftFixedChar, kIdentityLength, true);
    table.FieldDefs().Add(kCardIdentityField, ftFixedChar, kIdentityLength, true);
}

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The text of the field, trimmed; "" when the table has no such field.
std::string TextOf(const TQLMTable& table, const char* field) {
    const TField* value = table.FindField(field);
    return value == nullptr ? std::string() : Trimmed(value->AsString());
}

// 128 random bits as hexadecimal digits.
std::string NewIdentity() {
    static const char* const kDigits = "0123456789ABCDEF";
    std::random_device random;
    std::string identity;
    while (identity.size() < kIdentityLength) {
        const unsigned bits = random();
        for (int shift = 0; shift < 32 && identity.size() < kIdentityLength; shift += 4)
            identity += kDigits[(bits >> shift) & 0xF];
    }
    return identity;
}

} // namespace

TBackupGeneration::TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity)
    : backup_(backup), integrity_(integrity) {}

std::optional<TBackupGeneration::TKept> TBackupGeneration::Recorded() const {
    if (!integrity_.TableExists(TableName))
        return std::nullopt;
    std::unique_ptr<TQLMTable> table = ExclusiveTable(integrity_, TableName);
    table->Open();
    std::optional<TKept> kept;
    if (!table->IsEmpty()) {
        TKept row;
        row.counter = static_cast<uint32_t>(table->FieldByName(kCounterField).AsLargeInt());
        row.identities.backup = TextOf(*table, kIdentityField);
        row.identities.card = TextOf(*table, kCardIdentityField);
        kept = row;
    }
    table->Close();
    return kept;
}

TBackupGeneration::TIdentities TBackupGeneration::IdentitiesOf(TQLMDatabase& database) {
    try {
        TIdentities identities;
        if (!database.TableExists(IdentityTableName))
            return identities;
        std::unique_ptr<TQLMTable> table = ExclusiveTable(database, IdentityTableName);
        table->Open();
        if (!table->IsEmpty()) {
            identities.backup = TextOf(*table, kIdentityField);
            identities.card = TextOf(*table, kCardIdentityField);
        }
        table->Close();
        return identities;
    } catch (const std::exception&) {
        return TIdentities();
    }
}

TBackupGeneration::TWhose TBackupGeneration::Whose(TQLMDatabase& database,
                                                   const TCardMarks& marks) {
    const TIdentities identities = IdentitiesOf(database);
    if (!identities.card.empty())
        return identities.card == marks.card ? TWhose::ThisCards : TWhose::AnotherCards;
    if (!identities.backup.empty() && marks.backups.count(identities.backup) != 0)
        return TWhose::ThisCards;
    return TWhose::Untold;
}

std::string TBackupGeneration::WhyOlder() const {
    const std::optional<TKept> recorded = Recorded();
    if (!recorded)
        return std::string();
    const std::string file = "the backup file " + backup_.DatabaseFileName();
    const std::string& kept = recorded->identities.backup;
    const std::string identity = IdentitiesOf(backup_).backup;
    if (!kept.empty() && !identity.empty() && identity != kept)
        return file +
               " is not the one its file records describe, but another one (a copy from "
               "before the backup was made anew, say): its identity is " +
               identity + ", the last run left " + kept;
    const uint32_t counter = backup_.ChangeCounter();
    if (counter >= recorded->counter)
        return std::string();
    return file + " is older than the one its file records describe (its change counter is " +
           std::to_string(counter) + ", the last run left " + std::to_string(recorded->counter) +
           ")";
}

const TBackupGeneration::TCardMarks& TBackupGeneration::CardMarks() {
    if (marks_)
        return *marks_;
    TIdentities kept;
    try {
        if (const std::optional<TKept> recorded = Recorded())
            kept = recorded->identities;
    } catch (const std::exception&) {
        // Records that cannot be read know no card: the backup may.
    }
    const TIdentities held = IdentitiesOf(backup_);
    TCardMarks marks;
    // A card first backed up by an earlier version takes its backup's
    // identity of then for its own: its copies of then carry that alone.
    for (const std::string& card : {kept.card, held.card, kept.backup, held.backup})
        if (marks.card.empty())
            marks.card = card;
    if (marks.card.empty())
        marks.card = NewIdentity();
    for (const std::string& backup : {kept.backup, held.backup, marks.card})
        if (!backup.empty())
            marks.backups.insert(backup);
    marks_ = marks;
    return *marks_;
}

void TBackupGeneration::WriteIdentities(const TIdentities& identities) {
    std::unique_ptr<TQLMTable> table = ExclusiveTable(backup_, IdentityTableName);
    // One that cannot be read goes whatever it holds.
    if (backup_.TableExists(IdentityTableName))
        table->DeleteTable(true);
    AddIdentityFields(*table);
    table->CreateTable();
    table->Open();
    table->Append();
    table->FieldByName(kIdentityField).SetAsString(identities.backup);
    table->FieldByName(kCardIdentityField).SetAsString(identities.card);
    table->Post();
    table->Close();
}

void TBackupGeneration::Record() {
    TKept now;
    now.identities = IdentitiesOf(backup_);
    const std::string& card = CardMarks().card;
    if (now.identities.backup.empty() || now.identities.card != card) {
        if (now.identities.backup.empty())
            now.identities.backup = NewIdentity();
        now.identities.card = card;
        WriteIdentities(now.identities);
    }
    now.counter = backup_.ChangeCounter();
    if (kept_ && kept_->counter == now.counter &&
        kept_->identities.backup == now.identities.backup && kept_->identities.card == card)
        return;
    kept_.reset();
    Keep(now);
    kept_ = now;
}

// The row of BackupGeneration; a table of an earlier version, without the
// identities, is made anew.
void TBackupGeneration::Keep(const TKept& kept) {
    std::unique_ptr<TQLMTable> table = ExclusiveTable(integrity_, TableName);
    if (integrity_.TableExists(TableName)) {
        table->Open();
        const bool current = table->FindField(kIdentityField) != nullptr &&
                             table->FindField(kCardIdentityField) != nullptr;
        table->Close();
        if (!current) {
            table->DeleteTable();
            table = ExclusiveTable(integrity_, TableName);
        }
    }
    if (!integrity_.TableExists(TableName)) {
        table->FieldDefs().Add(kCounterField, ftLargeint, 0, true);
        AddIdentityFields(*table);
        table->CreateTable();
    }
    table->Open();
    if (table->IsEmpty())
        table->Append();
    else
        table->Edit();
    table->FieldByName(kCounterField).SetAsLargeInt(kept.counter);
    table->FieldByName(kIdentityField).SetAsString(kept.identities.backup);
    table->FieldByName(kCardIdentityField).SetAsString(kept.identities.card);
    table->Post();
    table->Close();
}
