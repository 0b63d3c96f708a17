#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "tests/sync/CardBackupTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace cardtest {

// A table component of the backup (or integrity) database, closed.
std::unique_ptr<TQLMTable>
BackupTable(const std::string& name,
            const char* database = TDataModuleCardSync::BackupDatabaseName);

// The customers table "Custs" (ID, Name, Logo) in the card folder `folder`
// with rows `card` and, made by hand, its backup table with rows `backup`
// and the key index the first copy gives it.
void MakeCustomers(const std::string& folder, const std::vector<Row>& card,
                   const std::vector<Row>& backup);

} // namespace cardtest
