#include "sync/TBackupGeneration.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"

#include <memory>

const char* const TBackupGeneration::TableName = "BackupGeneration";

namespace {

const char* const kCounterField = "ChangeCounter";

std::unique_ptr<TQLMTable> GenerationTable(TQLMDatabase& integrity) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(integrity.DatabaseName());
    table->SetTableName(TBackupGeneration::TableName);
    table->SetExclusive(true);
    table->FieldDefs().Add(kCounterField, ftLargeint, 0, true);
    return table;
}

} // namespace

TBackupGeneration::TBackupGeneration(TQLMDatabase& backup, TQLMDatabase& integrity)
    : backup_(backup), integrity_(integrity) {}

std::optional<uint32_t> TBackupGeneration::Recorded() const {
    if (!integrity_.TableExists(TableName))
        return std::nullopt;
    std::unique_ptr<TQLMTable> table = GenerationTable(integrity_);
    table->Open();
    std::optional<uint32_t> counter;
    if (!table->IsEmpty())
        counter = static_cast<uint32_t>(table->FieldByName(kCounterField).AsLargeInt());
    table->Close();
    return counter;
}

std::string TBackupGeneration::WhyOlder() const {
    const std::optional<uint32_t> recorded = Recorded();
    if (!recorded)
        return std::string();
    const uint32_t counter = backup_.ChangeCounter();
    if (counter >= *recorded)
        return std::string();
    return "the backup file " + backup_.DatabaseFileName() +
           " is older than the one its file records describe (its change counter is " +
           std::to_string(counter) + ", the last run left " + std::to_string(*recorded) + ")";
}

void TBackupGeneration::Record() {
    const uint32_t counter = backup_.ChangeCounter();
    if (kept_ == counter)
        return;
    kept_.reset();
    std::unique_ptr<TQLMTable> table = GenerationTable(integrity_);
    if (!integrity_.TableExists(TableName))
        table->CreateTable();
    table->Open();
    if (table->IsEmpty())
        table->Append();
    else
        table->Edit();
    table->FieldByName(kCounterField).SetAsLargeInt(counter);
    table->Post();
    table->Close();
    kept_ = counter;
}
