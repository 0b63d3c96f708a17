#pragma once

// Shared set-up of the table component tests: database components of the
// default session that connect through a real local session to a disk
// database file, to MEMORY or to TEMP.

#include "dbengine/access/TQLMBaseDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalSession.h"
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

// A database component over a local session: the file is created when
// missing; MEMORY and TEMP need no file.
class TLocalDatabase : public TQLMBaseDatabase {
public:
    TLocalDatabase(const std::string& name, const std::string& fileName)
        : TQLMBaseDatabase(nullptr), fileName_(fileName) {
        SetDatabaseName(name);
    }
    ~TLocalDatabase() override {
        SetDestroying();
        Close();
    }

    void SetSessionName(const std::string& name) override {
        StoreSessionName(name);
        AttachSession(false);
    }
    bool Connected() const override { return handle_ != nullptr; }
    void Open() override {
        if (handle_)
            return;
        auto handle = std::make_unique<TQLMLocalSession>();
        handle->DatabaseName = DatabaseName();
        handle->DatabaseFileName = fileName_;
        handle->LockRetryCount = 1;
        handle->LockDelay = 1;
        handle->ReadOnly = ReadOnly();
        if (!fileName_.empty() && !handle->DatabaseExists())
            handle->CreateDatabase();
        handle->SetConnected(true);
        handle_ = std::move(handle);
    }
    void Close() override {
        if (!handle_)
            return;
        CloseDataSets();
        handle_.reset();
        SetRefCount(0);
    }
    TQLMBaseSession* Handle() const override { return handle_.get(); }
    void AttachSession(bool activate) override {
        TQLMSession& session = Sessions().GetSession(SessionName());
        MoveToSession(&session);
        if (activate)
            session.SetActive(true);
    }
    bool InTransaction() override { return handle_ && handle_->InTransaction(); }
    void StartTransaction() override { handle_->StartTransaction(); }
    void Commit(bool flush) override { handle_->Commit(flush); }
    void Rollback() override { handle_->Rollback(); }

private:
    std::string fileName_;
    std::unique_ptr<TQLMLocalSession> handle_;
};

inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

// Every test gets a fresh disk database "DISK" and the built-in databases
// as components of the default session; the tables made in MEMORY and TEMP
// go with the fixture.
class TTableTest : public ::testing::Test {
protected:
    TTableTest() : disk("DISK", folder.File("tables.adb")), memory("MEMORY", ""), temp("TEMP", "") {
        StartTestEngine();
        for (TLocalDatabase* database : {&disk, &memory, &temp})
            database->Open();
    }
    ~TTableTest() override {
        tables.clear();
        disk.Close();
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

    // One column of every row, as text, in the table's current order.
    static std::vector<std::string> Column(TQLMTable& table, const std::string& field) {
        std::vector<std::string> values;
        table.First();
        while (!table.Eof()) {
            values.push_back(table.FieldByName(field).AsString());
            table.Next();
        }
        return values;
    }

    TQLMTestFolder folder;
    TLocalDatabase disk;
    TLocalDatabase memory;
    TLocalDatabase temp;
    std::vector<std::unique_ptr<TQLMTable>> tables;
};

} // namespace tabletest
