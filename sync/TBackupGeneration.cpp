#include "sync/TBackupGeneration.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"

#include <exception>
#include <memory>
#include <random>

const char* const TBackupGeneration::TableName = "BackupGeneration";
const char* const TBackupGeneration::IdentityTableName = "BackupIdentity";

namespace {

const char* const kCounterField = "ChangeCounter";
const char* const kIdentityField = "Identity";
constexpr int kIdentityLength = 32;

// A table of `database`, exclusive; its fields are those the table has.
std::unique_ptr<TQLMTable> TableOf(TQLMDatabase& database, const char* name) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    table->SetExclusive(true);
    return table;
}

void AddIdentityField(TQLMTable& table) {
    table.FieldDefs().Add(kIdentityField, ftFixedChar, kIdentityLength, true);
}

std::string Trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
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
    std::unique_ptr<TQLMTable> table = TableOf(integrity_, TableName);
    table->Open();
    std::optional<TKept> kept;
    if (!table->IsEmpty()) {
        TKept row;
        row.counter = static_cast<uint32_t>(table->FieldByName(kCounterField).AsLargeInt());
        if (const TField* identity = table->FindField(kIdentityField))
            row.identity = Trimmed(identity->AsString());
        kept = row;
    }
    table->Close();
    return kept;
}

std::string TBackupGeneration::Identity() const {
    try {
        if (!backup_.TableExists(IdentityTableName))
            return std::string();
        std::unique_ptr<TQLMTable> table = TableOf(backup_, IdentityTableName);
        table->Open();
        const std::string identity = table->IsEmpty()
                                         ? std::string()
                                         : Trimmed(table->FieldByName(kIdentityField).AsString());
        table->Close();
        return identity;
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string TBackupGeneration::WhyOlder() const {
    const std::optional<TKept> recorded = Recorded();
    if (!recorded)
        return std::string();
    const std::string file = "the backup file " + backup_.DatabaseFileName();
    if (!recorded->identity.empty()) {
        const std::string identity = Identity();
        if (identity != recorded->identity)
            return file +
                   " is not the one its file records describe, but another one (a copy from "
                   "before the backup was made anew, say): its identity is " +
                   (identity.empty() ? std::string("missing") : identity) + ", the last run left " +
                   recorded->identity;
    }
    const uint32_t counter = backup_.ChangeCounter();
    if (counter >= recorded->counter)
        return std::string();
    return file + " is older than the one its file records describe (its change counter is " +
           std::to_string(counter) + ", the last run left " + std::to_string(recorded->counter) +
           ")";
}

std::string TBackupGeneration::MakeIdentity() {
    std::unique_ptr<TQLMTable> table = TableOf(backup_, IdentityTableName);
    // One that cannot be read goes whatever it holds.
    if (backup_.TableExists(IdentityTableName))
        table->DeleteTable(true);
    AddIdentityField(*table);
    table->CreateTable();
    const std::string identity = NewIdentity();
    table->Open();
    table->Append();
    table->FieldByName(kIdentityField).SetAsString(identity);
    table->Post();
    table->Close();
    return identity;
}

void TBackupGeneration::Record() {
    std::string identity = Identity();
    if (identity.empty())
        identity = MakeIdentity();
    const uint32_t counter = backup_.ChangeCounter();
    if (kept_ && kept_->counter == counter && kept_->identity == identity)
        return;
    kept_.reset();
    std::unique_ptr<TQLMTable> table = TableOf(integrity_, TableName);
    if (integrity_.TableExists(TableName)) {
        // An earlier version kept the counter alone.
        table->Open();
        const bool withIdentity = table->FindField(kIdentityField) != nullptr;
        table->Close();
        if (!withIdentity) {
            table->DeleteTable();
            table = TableOf(integrity_, TableName);
        }
    }
    if (!integrity_.TableExists(TableName)) {
        table->FieldDefs().Add(kCounterField, ftLargeint, 0, true);
        AddIdentityField(*table);
        table->CreateTable();
    }
    table->Open();
    if (table->IsEmpty())
        table->Append();
    else
        table->Edit();
    table->FieldByName(kCounterField).SetAsLargeInt(counter);
    table->FieldByName(kIdentityField).SetAsString(identity);
    table->Post();
    table->Close();
    kept_ = TKept{counter, identity};
}
