#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "tests/sync/CardBackupTestSupport.h"

#include <memory>
#include <string>

namespace cardtest {

// A table component of the backup (or integrity) database, closed.
std::unique_ptr<TQLMTable>
BackupTable(const std::string& name,
            const char* database = TDataModuleCardSync::BackupDatabaseName);

} // namespace cardtest
