#pragma once

// Shared set-up of the table component tests: database components of the
// default session on a disk database file, MEMORY and TEMP.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "platform/rtl/Exception.h"
#include "tests/dbengine/access/QLMLocalTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tabletest {

// A database component of the default session: a disk database file
// (created when missing; opened exclusively or shared) or one of the
// built-in databases.
inline std::unique_ptr<TQLMDatabase>
LocalDatabase(const std::string& name, const std::string& fileName = "", bool exclusive = true) {
    auto database = std::make_unique<TQLMDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(fileName);
    database->SetExclusive(exclusive);
    database->LockParams().SetRetryCount(1);
    database->LockParams().SetDelay(1);
    if (!fileName.empty() && !database->DatabaseExists())
        database->CreateDatabase();
    database->Open();
    return database;
}

// Tests name it as this set-up's own.
using ::ErrorOf;

// One column of every row, as text, in the table's current order.
inline std::vector<std::string> Column(TQLMTable& table, const std::string& field) {
    std::vector<std::string> values;
    table.First();
    while (!table.Eof()) {
        values.push_back(table.FieldByName(field).AsString());
        table.Next();
    }
    return values;
}

// Every test gets a fresh disk database "DISK" and the built-in databases
// as components of the default session; the tables made in MEMORY and TEMP
// go with the fixture.
class TTableTest : public ::testing::Test {
protected:
    TTableTest()
        : disk(LocalDatabase("DISK", folder.File("tables.adb"))), memory(LocalDatabase("MEMORY")),
          temp(LocalDatabase("TEMP")) {}
    ~TTableTest() override {
        tables.clear();
        disk->Close();
        for (const char* name : {"MEMORY", "TEMP"}) {
            TQLMDatabaseData* data = OpenDatabaseList().FindByName(name);
            for (TQLMTableData* table : data->TableDataList())
                data->FreeTableData(table);
        }
    }

    // A closed table component on the database.
    TQLMTable& Table(const std::string& database, const std::string& name) {
        tables.push_back(std::make_unique<TQLMTable>(nullptr));
        TQLMTable& table = *tables.back();
        table.SetName("T" + std::to_string(tables.size()));
        table.SetDatabaseName(database);
        table.SetTableName(name);
        return table;
    }

    static std::vector<std::string> Column(TQLMTable& table, const std::string& field) {
        return tabletest::Column(table, field);
    }

    bool engineStarted = (StartTestEngine(), true);
    TQLMTestFolder folder;
    std::unique_ptr<TQLMDatabase> disk;
    std::unique_ptr<TQLMDatabase> memory;
    std::unique_ptr<TQLMDatabase> temp;
    std::vector<std::unique_ptr<TQLMTable>> tables;
};

} // namespace tabletest
