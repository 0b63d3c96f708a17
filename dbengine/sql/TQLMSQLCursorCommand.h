#pragma once

#include "dbengine/sql/TQLMSQLCommand.h"

#include <memory>
#include <string>

class TQLMAO;
class TQLMDataSet;
class TQLMExpression;
class TQLMTable;

// Base of the statements that return rows (SELECT and query expressions).
// Parsing fills the statement's clauses; running builds a tree of
// relational operators from them, executes it and hands out the top
// operator's result table.
class TQLMSQLCursorCommand : public TQLMSQLCommand {
public:
    TQLMSQLCursorCommand(TQLMLexer& lexer, TQLMQuery* query);
    ~TQLMSQLCursorCommand() override;

    // Builds and runs the operator tree; the top operator's result table is
    // the statement's result (or is copied into the INTO table).
    void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) override;
    TQLMCursor* GetResultCursor() override;
    TQLMDataSet* GetResultDataset() override;

    // Gets the statement ready to run again (a query expression passes it to
    // its SELECTs).
    virtual void Prepare() = 0;
    // Frees what the last run left beside the operator tree.
    virtual void ClearAuxiliaryObjects() = 0;
    // The operator tree of the statement; the caller owns it.
    virtual std::unique_ptr<TQLMAO> BuildOperatorTree(TQLMQuery* query) = 0;

    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool RequestLive = false;

protected:
    // A new expression with the query's database, session, memory flag and
    // parameters.
    std::unique_ptr<TQLMExpression> NewExpression() const;

private:
    void RunTree(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive);
    // Copies the plain table operator's result into the INTO table.
    void ImportInto(TQLMQuery* query, bool inMemory);

    std::unique_ptr<TQLMAO> tree_;
    TQLMQuery* treeQuery_ = nullptr;
};
