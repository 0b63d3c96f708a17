/*
 * TQLMMemoryTables opens the MEMORY database when it is built and creates randomly named tables
 * from column, index and constraint descriptions. It hands out unopened cursors or opened datasets
 * on those tables. A dataset's CreateHandle builds a local cursor on the session behind the
 * database handle and opens the table. Each table the helper created is deleted when it goes, with
 * errors swallowed.
 */
#pragma once

// A dataset over a real table of the MEMORY database, opened through a
// local cursor as the table component opens its tables, with a progress
// hook in place of the component's progress event.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/access/TQLMSession.h"
#include "dbengine/base/QLMRandomName.h"
#include "tests/dbengine/access/QLMLocalTestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace accesstest {

class TQLMLocalTableDataSet : public TQLMDataSet {
public:
    explicit TQLMLocalTableDataSet(std::string tableName)
        : TQLMDataSet(nullptr), tableName_(std::move(tableName)) {
        SetInMemory(true);
    }
    // Tearing down here means the teardown runs while this class's overrides are still in place;
    // virtual calls made from the base destructor would no longer reach them.
    ~TQLMLocalTableDataSet() override { DestroyDataSet(); }

    const std::string& TableName() const noexcept { return tableName_; }

    std::function<void(double, TQLMTableOperation, bool&)> OnProgressHook;
    // With no hook set, abort keeps the value the caller passed in.
    void DoProgress(double percent, TQLMTableOperation operation, bool& abort) override {
        if (OnProgressHook)
            OnProgressHook(percent, operation, abort);
    }

protected:
    // The session is the database handle cast down to a local session. The table is opened with no
    // extra arguments, and AdoptCursor takes ownership of the cursor.
    TQLMCursor* CreateHandle() override {
        auto cursor = std::make_unique<TQLMLocalCursor>();
        cursor->Session = dynamic_cast<TQLMLocalSession*>(Database()->Handle());
        cursor->TableName = tableName_;
        cursor->InMemory = true;
        cursor->OpenTable(nullptr, nullptr, nullptr);
        return AdoptCursor(std::move(cursor));
    }

private:
    std::string tableName_;
};

// MEMORY tables made for one test and dropped with it.
class TQLMMemoryTables {
public:
    TQLMMemoryTables() {
        StartTestEngine();
        RegisterDatabaseCreator(&TQLMDatabase::CreateForSession);
        database_.SetDatabaseName("MEMORY");
        database_.Open();
    }
    // A failed drop is swallowed, so the remaining tables are still tried and the destructor never
    // throws.
    ~TQLMMemoryTables() {
        for (const std::string& name : made_) {
            try {
                Cursor(name)->DeleteTable(true);
            } catch (...) {
            }
        }
    }

    // A new table of the columns (and indexes, constraints); its name.
    std::string Create(const std::vector<TQLMTestColumn>& columns,
                       const std::vector<TQLMTestIndex>& indexes = {},
                       const TQLMConstraintDefs& constraints = TQLMConstraintDefs()) {
        // Turns the test descriptions into engine definitions through Fields and Indexes, then
        // creates the table from them.
        return Create(*Fields(columns), *Indexes(indexes), constraints);
    }
    std::string Create(const TQLMFieldDefs& fields, const TQLMIndexDefs& indexes,
                       const TQLMConstraintDefs& constraints) {
        // A fresh random name per table keeps tests apart. The name is recorded only after
        // CreateTable returns, so a table whose creation threw is never dropped.
        const std::string name = MakeRandomName("RC");
        Cursor(name)->CreateTable(fields, indexes, constraints);
        made_.push_back(name);
        return name;
    }

    std::unique_ptr<TQLMLocalTableDataSet> Open(const std::string& table) {
        auto dataSet = std::make_unique<TQLMLocalTableDataSet>(table);
        dataSet->Open();
        return dataSet;
    }

    // The cursor is returned unopened; callers open the table or act on it themselves.
    std::unique_ptr<TQLMLocalCursor> Cursor(const std::string& table) {
        auto cursor = std::make_unique<TQLMLocalCursor>();
        cursor->Session = dynamic_cast<TQLMLocalSession*>(database_.Handle());
        cursor->TableName = table;
        cursor->InMemory = true;
        return cursor;
    }

private:
    TQLMDatabase database_{nullptr};
    std::vector<std::string> made_;
};

} // namespace accesstest
