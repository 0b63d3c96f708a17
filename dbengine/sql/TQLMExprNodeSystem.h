#pragma once

#include "dbengine/sql/TQLMExprNode.h"

#include <memory>
#include <string>

class TQLMTable;

// LASTAUTOINC(table, column): the last autoincrement value a table gave out
// for a column. The table is opened read-only when the statement is parsed
// and stays open while the node lives.
class TQLMExprNodeSystem : public TQLMExprNode {
public:
    // 30337 for a column the table does not have; 30338 for another code.
    TQLMExprNodeSystem(uint8_t op, const std::string& databaseName, const std::string& sessionName,
                       const std::string& tableName, const std::string& columnName, bool inMemory);
    ~TQLMExprNodeSystem() override;

    TQLMVariant& GetValue() override;
    // The column's advanced type.
    int GetDataType() override { return advancedType_; }
    bool RefersOnlyTo(TQLMRelationalOperator*) override { return true; }

private:
    std::string databaseName_;
    std::string sessionName_;
    std::string tableName_;
    std::string columnName_;
    bool inMemory_;
    int advancedType_ = 0;
    std::unique_ptr<TQLMTable> table_;
};
