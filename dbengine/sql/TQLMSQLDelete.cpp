/*
 * Parses DELETE as a SELECT * over the rest of the statement, runs it live and deletes the rows it
 * returns. When the dataset has delete record handlers, rows are deleted one at a time under a
 * table write lock and counted one by one. Otherwise the count is taken first and all the records
 * go in one call.
 */
#include "dbengine/sql/TQLMSQLDelete.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/QLMSQLLiveRows.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLSelect.h"

TQLMSQLDelete::TQLMSQLDelete(TQLMLexer& lexer, TQLMQuery* query) : TQLMSQLCommand(lexer, query) {}

TQLMSQLDelete::~TQLMSQLDelete() = default;

// The statement is read as SELECT * followed by what comes after DELETE.
void TQLMSQLDelete::Parse() {
    if (AtEnd())
        throw EQLMException(30225, "Blank SQL command");
    // Steps past DELETE, so the SELECT parses from the token after it.
    NextToken();
    Select = std::make_unique<TQLMSQLSelect>(*Lexer, Query);
    Select->AllColumns = true;
    Select->ParseTail(true);
    // The SELECT moved the lexer; any token left after its tail is an error.
    ReadToken();
    if (!AtEnd())
        RaiseAtToken(30191, "Unexpected token '%s' found at line %d, column %d");
}

void TQLMSQLDelete::Execute(TQLMQuery* query, bool, bool&, bool) {
    RowsAffected = 0;
    TQLMDataSet& rows = RunLiveSelect(*Select, query);
    if (rows.HasBeforeDeleteRecordHandler() || rows.HasAfterDeleteRecordHandler()) {
        // The record handlers receive the query as the sender.
        rows.EventSender = query;
        TQLMTableWriteLock lock(rows, 10679, 10680);
        rows.First();
        // The loop ends only when the dataset is empty, so every returned row is deleted and
        // counted.
        while (!rows.IsEmpty()) {
            rows.Delete();
            ++RowsAffected;
        }
        return;
    }
    // Counted before the bulk delete, which leaves no rows to count.
    RowsAffected = rows.RecordCount();
    rows.DeleteAllRecords();
}
