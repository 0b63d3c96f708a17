#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <memory>
#include <string>
#include <vector>

class TQLMExpression;
class TQLMSQLSelect;
class TQLMTable;

// INSERT INTO [MEMORY] table [PASSWORD 'p'] [(columns)] [VALUES (values) |
// SELECT ...]. VALUES posts one row (by column name when the list names as
// many columns as there are values, else by position); SELECT appends the
// query's rows; with neither, one row of defaults is posted.
class TQLMSQLInsert : public TQLMSQLCommand {
public:
    TQLMSQLInsert(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLInsert() override;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    std::string TableName;
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TQLMExpression>> Values;
    std::unique_ptr<TQLMSQLSelect> Select;
    bool HasValues = false;

private:
    void ParseColumnList();
    void ParseValues();
    void InsertValues(TQLMTable& table);
    void InsertSelected(TQLMTable& table, TQLMQuery* query);
};
