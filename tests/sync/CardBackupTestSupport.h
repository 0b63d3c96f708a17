#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/paradox/TTable.h"
#include "sync/TDataModuleCardSync.h"
#include "tests/sync/EngineStart.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cardtest {

using Row = std::vector<TVariant>;

struct TColumn {
    std::string name;
    TFieldType type;
    int size = 0;
};

// A Paradox table on the card, keyed on `key` unless it is empty.
inline void MakeCardTable(const std::string& folder, const std::string& name,
                          const std::vector<TColumn>& columns, const std::string& key) {
    TTable table(nullptr);
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    for (const TColumn& c : columns)
        table.FieldDefs().Add(c.name, c.type, c.size);
    if (!key.empty())
        table.IndexDefs().Add("", key, ixPrimary | ixUnique);
    table.CreateTable();
}

inline void AppendRows(TDataSet& table, const std::vector<Row>& rows) {
    const bool wasOpen = table.Active();
    table.Open();
    for (const Row& row : rows)
        table.AppendRecord(row);
    if (!wasOpen)
        table.Close();
}

// Every row of a table as text, "v1|v2|...", in the table's own order.
inline std::vector<std::string> Rows(TDataSet& table) {
    std::vector<std::string> rows;
    const bool wasOpen = table.Active();
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            std::string text = table.Fields(i).AsString();
            text.erase(text.find_last_not_of(' ') + 1);
            row += (i ? "|" : "") + text;
        }
        rows.push_back(row);
    }
    if (!wasOpen)
        table.Close();
    return rows;
}

inline std::unique_ptr<TTable> CardTable(const std::string& folder, const std::string& name) {
    auto table = std::make_unique<TTable>(nullptr);
    table->SetDatabaseName(folder);
    table->SetTableName(name);
    return table;
}

inline std::unique_ptr<TQLMTable>
BackupTable(const std::string& name,
            const char* database = TDataModuleCardSync::BackupDatabaseName) {
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetDatabaseName(database);
    table->SetTableName(name);
    return table;
}

// Records, in order, every row written into the backup database ("insert
// Custs", "update Custs") and every announcement in the journal ("journal
// -1 @3": field -1 of record 3).
class TWriteLog {
public:
    explicit TWriteLog(TDataModuleCardSync& sync) {
        TQLMDatabase& backup = *sync.QLMDatabaseBackup;
        backup.AfterInsertRecord = [this](TQLMDataSet*, const std::string& table,
                                          const TQLMArrayOfTQLMVariant&) {
            lines.push_back("insert " + table);
        };
        backup.AfterUpdateRecord =
            [this](TQLMDataSet*, const std::string& table, const TQLMArrayOfTQLMVariant&,
                   const TQLMArrayOfTQLMVariant&) { lines.push_back("update " + table); };
        TQLMDatabase& integrity = *sync.QLMDatabaseIntegrity;
        auto journal = [this](TQLMDataSet* dataSet, const std::string& table) {
            if (table != "BackupTableEdits")
                return;
            lines.push_back("journal " + dataSet->FieldByName("FieldNo").AsString() + " @" +
                            dataSet->FieldByName("RecordNumber").AsString());
        };
        integrity.AfterInsertRecord = [journal](TQLMDataSet* dataSet, const std::string& table,
                                                const TQLMArrayOfTQLMVariant&) {
            journal(dataSet, table);
        };
        integrity.AfterUpdateRecord =
            [journal](TQLMDataSet* dataSet, const std::string& table, const TQLMArrayOfTQLMVariant&,
                      const TQLMArrayOfTQLMVariant&) { journal(dataSet, table); };
    }

    std::vector<std::string> lines;
};

} // namespace cardtest
