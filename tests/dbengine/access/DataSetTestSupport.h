#pragma once

// Shared set-up of the dataset tests: a database component "AccessTest" in
// the default session and datasets over test tables opened through it.

#include "dbengine/access/TQLMEngine.h"
#include "platform/rtl/Exception.h"
#include "tests/dbengine/access/TQLMTestDataSet.h"
#include "tests/dbengine/access/TQLMTestDatabase.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace accesstest {

// ID integer, NAME string(10).
inline std::shared_ptr<TTestTable> PeopleTable() {
    return std::make_shared<TTestTable>(
        "PEOPLE", std::vector<TColumn>{{"ID", aftInteger}, {"NAME", aftString, 10}});
}

class TDataSetTest : public ::testing::Test {
protected:
    TDataSetTest() : database(nullptr) { database.SetDatabaseName("AccessTest"); }

    std::unique_ptr<TQLMTestDataSet> Open(std::shared_ptr<TTestTable> table,
                                          const std::string& name = "T1") {
        auto dataSet = std::make_unique<TQLMTestDataSet>(nullptr, std::move(table));
        dataSet->SetName(name);
        dataSet->SetDatabaseName("AccessTest");
        dataSet->Open();
        return dataSet;
    }

    // A PEOPLE table with the rows (1, A) .. (n, <letter>), opened.
    std::unique_ptr<TQLMTestDataSet> People(int rows) {
        auto dataSet = Open(PeopleTable());
        for (int i = 1; i <= rows; ++i)
            dataSet->AppendRecord({i, std::string(1, static_cast<char>('A' + i - 1))});
        dataSet->First();
        return dataSet;
    }

    static std::vector<int> Ids(TQLMTestDataSet& dataSet) {
        std::vector<int> ids;
        dataSet.First();
        while (!dataSet.Eof()) {
            ids.push_back(dataSet.FieldByName("ID").AsInteger());
            dataSet.Next();
        }
        return ids;
    }

    TQLMTestDatabase database;
};

} // namespace accesstest
