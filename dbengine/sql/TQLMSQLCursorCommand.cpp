/*
 * Runs a row-returning statement: it builds the operator tree, opens it for reading, executes it
 * and gives out the top operator's result table as the statement's dataset and cursor. Execute
 * owns the tree for the run and drops it on failure. RunTree picks how an INTO target is filled: a
 * tree that is not a plain table writes its result into a new table through SetInto, while a plain
 * table operator's result is copied afterwards by ImportInto. Both paths refuse an INTO table that
 * already exists.
 */
#include "dbengine/sql/TQLMSQLCursorCommand.h"

#include "dbengine/access/QLMRecordCopy.h"
#include "dbengine/access/TQLMDatabaseReadHold.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/QLMSQLQueryData.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExpression.h"

#include <optional>

TQLMSQLCursorCommand::TQLMSQLCursorCommand(TQLMLexer& lexer, TQLMQuery* query)
    : TQLMSQLCommand(lexer, query) {}

TQLMSQLCursorCommand::~TQLMSQLCursorCommand() = default;

std::unique_ptr<TQLMExpression> TQLMSQLCursorCommand::NewExpression() const {
    auto expression = std::make_unique<TQLMExpression>();
    SetExpressionQueryData(*expression, Query);
    return expression;
}

void TQLMSQLCursorCommand::Execute(TQLMQuery* query, bool execute, bool& readOnly,
                                   bool requestLive) {
    RowsAffected = 0;
    RequestLive = requestLive;
    // The last run's tree is dropped before a new one is built, so a failed build leaves no stale
    // result behind.
    tree_.reset();
    treeQuery_ = query;
    // A result copied INTO a table may be written to the query's database
    // file: such a statement must not hold it shared while it commits.
    std::optional<TQLMDatabaseReadHold> reading;
    if (IntoTableName.empty())
        reading.emplace(query != nullptr ? query->Database() : nullptr);
    tree_ = BuildOperatorTree(query);
    // BeginRead is paired with EndRead on both the normal and the failing path.
    tree_->BeginRead();
    try {
        RunTree(query, execute, readOnly, requestLive);
    } catch (...) {
        try {
            tree_->EndRead();
        } catch (...) {
            // The statement's own error is the one to report.
        }
        // After a failure the tree is dropped, so GetResultDataset gives no half-built result.
        tree_.reset();
        throw;
    }
    tree_->EndRead();
}

void TQLMSQLCursorCommand::RunTree(TQLMQuery* query, bool execute, bool& readOnly,
                                   bool requestLive) {
    // For a plain table operator, INTO goes through ImportInto and not through SetInto.
    const bool plainTable = dynamic_cast<TQLMAOTable*>(tree_.get()) != nullptr;
    const bool inMemory = InMemory || (query != nullptr && query->InMemory());
    if (!IntoTableName.empty() && !plainTable) {
        std::string database = IntoDatabaseName;
        // Without an INTO database, a disk target goes to the query's database; in memory the name
        // stays empty and the target uses MEMORY.
        if (database.empty() && !inMemory && query != nullptr)
            database = query->DatabaseName();
        // The operators would build their result over an existing table.
        TQLMTable target(nullptr);
        target.SetDatabaseName(inMemory ? "MEMORY" : database);
        if (query != nullptr)
            target.SetSessionName(query->SessionName());
        target.SetTableName(IntoTableName);
        if (target.Exists())
            throw EQLMException::CreateFmt(
                10403, "Error importing table. Cannot copy data due to error: %s\r\n",
                {"Table '" + IntoTableName + "' already exists"});
        tree_->SetInto(inMemory, IntoTableName, database);
    }
    tree_->Execute(execute);
    if (execute) {
        // The result is live only when it was asked for, the tree is a plain table and that
        // operator reports itself live; requestLive over any other tree gives readOnly true.
        readOnly = !(requestLive && plainTable && tree_->IsLive());
        if (TQLMCursor* cursor = GetResultCursor())
            cursor->ReadOnly = readOnly;
    }
    // The import runs after Execute, so the result table is already filled when it is copied.
    if (!IntoTableName.empty() && plainTable)
        ImportInto(query, inMemory);
}

void TQLMSQLCursorCommand::ImportInto(TQLMQuery* query, bool inMemory) {
    TQLMTable* source = tree_->ResultTable();
    TQLMTable target(nullptr);
    target.SetDatabaseName(inMemory ? "MEMORY" : (query != nullptr ? query->DatabaseName() : ""));
    if (query != nullptr)
        target.SetSessionName(query->SessionName());
    target.SetTableName(IntoTableName);
    // The INTO table gets the result's columns as they are shown.
    for (int i = 0; i < source->FieldCount(); ++i) {
        const TField& field = source->Fields(i);
        target.FieldDefs().Add(field.FieldName(), field.DataType(), field.Size());
    }
    std::string log;
    try {
        // An existing table is never replaced by a query's result.
        if (target.Exists())
            throw Exception("Table '" + IntoTableName + "' already exists");
        target.CreateTable();
        target.Open();
        // Errors the copy records go into the log, and a thrown Exception is added to it too, so
        // both end in a single 10403.
        CopyDataSetRecords(*source, target, false, tbopImport, log);
        target.Close();
    } catch (const Exception& e) {
        log += e.Message();
    }
    if (!log.empty())
        throw EQLMException::CreateFmt(
            10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
}

TQLMDataSet* TQLMSQLCursorCommand::GetResultDataset() {
    // Null before the first run and after a failed one.
    return tree_ ? tree_->ResultTable() : nullptr;
}

TQLMCursor* TQLMSQLCursorCommand::GetResultCursor() {
    TQLMDataSet* result = GetResultDataset();
    return result != nullptr ? result->Handle() : nullptr;
}
