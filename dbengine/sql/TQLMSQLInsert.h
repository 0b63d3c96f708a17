#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"
#include "dbengine/sql/TQLMTransactionTable.h"

#include <memory>
#include <string>
#include <vector>

class TDataSet;
class TQLMExpression;
class TQLMSQLSelect;
class TQLMTable;

// INSERT INTO [MEMORY] table [PASSWORD 'p'] [(columns)] [VALUES (values) |
// SELECT ...]. VALUES posts one row (by column name when the list names as
// many columns as there are values, else by position); SELECT appends the
// query's rows; with neither, one row of defaults is posted.
//
// A VALUES list of constants and lone parameters can run again with new
// parameter values of the same types without being parsed again; its table
// stays open between runs inside a transaction (TQLMTransactionTable.h).
class TQLMSQLInsert : public TQLMSQLCommand {
public:
    TQLMSQLInsert(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLInsert() override;

    void Parse() override;
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;
    bool Rebind(const TQLMSQLParams& params) override;

    std::string TableName;
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TQLMExpression>> Values;
    std::unique_ptr<TQLMSQLSelect> Select;
    bool HasValues = false;

private:
    // A value that is one parameter, with the type and nullness its value
    // had when the statement was parsed.
    struct TParamValue {
        size_t index = 0;
        std::string name;
        int dataType = 0;
        bool null = false;
    };

    void ParseColumnList();
    // Notes whether the value just parsed from token `start` on can take new
    // parameter values without being parsed again.
    void NoteValue(const TQLMExpression& value, int start);
    void ParseValues();
    void InsertValues(TQLMTable& table);
    void InsertSelected(TQLMTable& table, TQLMQuery* query);
    std::vector<int> TargetFields(const TDataSet& rows, const TQLMTable& table) const;

    std::vector<TParamValue> paramValues_;
    // No two of the values' parameter names are alike (case aside).
    bool distinctNames_ = true;
    bool rebindable_ = true; // until a value or a SELECT is found that cannot be
    TQLMTransactionTable table_;
};
