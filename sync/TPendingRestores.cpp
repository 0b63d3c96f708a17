/*
 * Stores a set of table names as the rows of one string field in a table of the integrity
 * database, opened through ExclusiveTable. Read gives the stored names, or none while the table
 * does not exist. Write brings the stored rows in line with a new set in place, appending the
 * missing names and deleting the surplus rows rather than rewriting the table. The field
 * definition is added to every table object before it is opened or created.
 */
#include "sync/TPendingRestores.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "sync/ExclusiveTable.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/WriteFailure.h"

#include <memory>

const char* const TPendingRestores::Every = "*";
const char* const TPendingRestores::TableName = "BackupRestores";

namespace {

const char* const kTableField = "TableName";

std::unique_ptr<TQLMTable> RestoresTable(TQLMDatabase& integrity) {
    std::unique_ptr<TQLMTable> table = ExclusiveTable(integrity, TPendingRestores::TableName);
    table->FieldDefs().Add(kTableField, ftString, 100, true);
    return table;
}

} // namespace

TPendingRestores::TPendingRestores(TQLMDatabase& integrity) : integrity_(integrity) {}

std::set<std::string> TPendingRestores::Read() const {
    std::set<std::string> tables;
    if (!integrity_.TableExists(TableName))
        return tables;
    std::unique_ptr<TQLMTable> table = RestoresTable(integrity_);
    table->Open();
    for (table->First(); !table->Eof(); table->Next())
        tables.insert(table->FieldByName(kTableField).AsString());
    table->Close();
    return tables;
}

// The tables new to the list are added before those no longer in it go: a
// run cut off in between leaves more tables to take back, never fewer.
void TPendingRestores::Write(const std::set<std::string>& tables) {
    // An empty set with no table yet needs nothing. The table is created only when there are names
    // to keep, or an existing list has to be emptied.
    if (tables.empty() && !integrity_.TableExists(TableName))
        return;
    std::unique_ptr<TQLMTable> table = RestoresTable(integrity_);
    if (!integrity_.TableExists(TableName))
        table->CreateTable();
    const std::set<std::string> kept = Read();
    table->Open();
    try {
        for (const std::string& name : tables)
            if (kept.count(name) == 0)
                table->AppendRecord({TVariant(name)});
        table->First();
        // Next is called only past the rows that stay, because the loop relies on Delete to leave
        // the cursor on the following row.
        while (!table->Eof()) {
            if (tables.count(table->FieldByName(kTableField).AsString()) == 0)
                table->Delete();
            else
                table->Next();
        }
    } catch (const std::exception& e) {
        throw ECardSyncError("the list of the backup tables whose rows are still to be taken "
                             "back cannot be kept in the integrity file: " +
                             WriteFailure(e, *table));
    }
    table->Close();
}
