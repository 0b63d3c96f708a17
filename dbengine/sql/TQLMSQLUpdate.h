#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMDataSet;
class TQLMDataSetRowSource;
class TQLMExpression;
class TQLMVariant;
class TQLMSQLSelect;

// UPDATE [MEMORY] table [PASSWORD 'p'] SET column = value {, ...} [WHERE
// condition]. The rows are found by a live SELECT * over the table with the
// statement's WHERE; constant values go into all of them in one operation
// when the database has no update events, otherwise row by row, all under
// one commit when the session has no transaction (TQLMStatementTransaction).
// Without update events, rows are changed in a buffer of their own rather
// than through the dataset's current row, where the columns allow.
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
    // The visible columns assigned, in the order of the assignments; false
    // when a column needs the field's own conversion (or is not there).
    bool CanUpdateInPlace(TQLMDataSet& rows, std::vector<int>& columns) const;
    void UpdateInPlace(TQLMDataSet& rows, TQLMDataSetRowSource& row,
                       const std::vector<int>& columns);
    // One flag per table column: the text columns stored out of row that
    // the statement neither reads nor assigns and that no index, constraint,
    // default or required value involves. Empty when there are none or the
    // statement's reads are not known.
    std::vector<uint8_t> ColumnsLeftUnread(TQLMDataSet& rows) const;
    // The table columns read by the values and the WHERE clause; false when
    // an expression reads through a subquery.
    bool CollectReadColumns(std::vector<std::string>& names) const;
    std::vector<std::unique_ptr<TQLMVariant>> ComputeValues();
    // ComputeValues into the values of the row before, reusing their blocks.
    void ComputeValuesInto(std::vector<std::unique_ptr<TQLMVariant>>& computed);
};
