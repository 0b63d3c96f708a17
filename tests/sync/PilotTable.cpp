/*
 * Creates the Pilot table with a single 30-character text field, appends one row per name, then
 * closes the data module's backup database.
 */
#include "tests/sync/PilotTable.h"

#include "dbengine/access/TQLMDatabase.h"
#include "tests/sync/CardBackupTables.h"
#include "tests/sync/CardBackupTestSupport.h"

void cardtest::MakePilotTable(const std::vector<std::string>& names) {
    auto table = BackupTable("Pilot");
    table->FieldDefs().Add("Pilot", ftString, 30);
    table->CreateTable();
    std::vector<Row> rows;
    for (const std::string& name : names) {
        rows.push_back({name});
    }
    AppendRows(*table, rows);
    DataModuleCardSync->QLMDatabaseBackup->Close();
}
