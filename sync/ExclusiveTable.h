#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"

#include <memory>
#include <string>

// A closed table component on the table `name` of the database component
// `database`, to be opened for this program alone, as the backup's work
// opens every table.
inline std::unique_ptr<TQLMTable> ExclusiveTable(TQLMDatabase& database, const std::string& name) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(database.DatabaseName());
    table->SetTableName(name);
    table->SetExclusive(true);
    return table;
}
