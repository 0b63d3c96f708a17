/*
 * Reads a database's tables whole to find the ones that are damaged. Damage opens one table on its
 * own, exclusively, and walks every row, reading each value. It checks the row count against
 * RecordCount, then walks each of the table's indexes and checks its entry count against the rows.
 * DamagedTables runs Damage over every table name and keeps each non-empty reason. Any exception
 * raised on the way becomes the reason.
 */
#include "sync/TBackupTableCheck.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"

#include <exception>
#include <memory>
#include <vector>

TBackupTableCheck::TBackupTableCheck(TQLMDatabase& database) : database_(database) {}

std::string TBackupTableCheck::Damage(const std::string& tableName) {
    TQLMTable table(nullptr);
    table.SetDatabaseName(database_.DatabaseName());
    table.SetTableName(tableName);
    table.SetExclusive(true);
    try {
        // The index definitions are emptied before Open; UpdateIndexDefs later fills them from the
        // table as stored.
        table.IndexDefs().Clear();
        table.Open();
        const int count = table.RecordCount();
        const int rows = Walk(table, true);
        if (rows != count)
            return "it counts " + std::to_string(count) + " rows, " + std::to_string(rows) +
                   " of them read";
        table.UpdateIndexDefs();
        std::vector<std::string> indexes;
        for (const TIndexDef& index : table.IndexDefs().List())
            indexes.push_back(index.Name);
        for (const std::string& index : indexes) {
            table.SetIndexName(index);
            const int entries = Walk(table, false);
            // Example: a table of 10 rows whose index X walks 9 entries gives "its index X has 9
            // entries for 10 rows".
            if (entries != rows)
                return "its index " + index + " has " + std::to_string(entries) + " entries for " +
                       std::to_string(rows) + " rows";
        }
        table.Close();
        return std::string();
    } catch (const std::exception& e) {
        // A read that fails part way raises, and its message is the reason.
        return e.what();
    }
}

std::map<std::string, std::string> TBackupTableCheck::DamagedTables() {
    std::vector<std::string> names;
    database_.GetTableNames(names);
    std::map<std::string, std::string> damaged;
    for (const std::string& name : names) {
        std::string why = Damage(name);
        if (!why.empty())
            damaged.emplace(name, std::move(why));
    }
    return damaged;
}

int TBackupTableCheck::Walk(TQLMTable& table, bool values) {
    int rows = 0;
    // Before any SetIndexName this walks in storage order; after it, in that index's order.
    for (table.First(); !table.Eof(); table.Next()) {
        if (values)
            for (int i = 0; i < table.FieldCount(); ++i)
                table.Fields(i).Value();
        ++rows;
    }
    return rows;
}
