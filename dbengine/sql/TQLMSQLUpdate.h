#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <memory>
#include <string>
#include <vector>

class TQLMDataSet;
class TQLMExpression;
class TQLMSQLSelect;

// UPDATE [MEMORY] table [PASSWORD 'p'] SET column = value {, ...} [WHERE
// condition]. The rows are found by a live SELECT * over the table with the
// statement's WHERE; constant values go into all of them in one operation
// when the database has no update events, otherwise row by row, all under
// one commit when the session has no transaction (TQLMStatementTransaction).
class TQLMSQLUpdate : public TQLMSQLCommand {
public:
    TQLMSQLUpdate(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLUpdate() override;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;

    std::string TableName;
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TQLMExpression>> Values;
    std::unique_ptr<TQLMSQLSelect> Select;

private:
    void ParseAssignments();
    bool CanUpdateInBulk(TQLMDataSet& rows) const;
    void UpdateInBulk(TQLMDataSet& rows);
    void UpdateRowByRow(TQLMDataSet& rows);
};
