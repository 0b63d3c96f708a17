#pragma once

#include "tools/common/TRowWriter.h"
#include "tools/qlmquery/TSqlScript.h"

#include <cstddef>
#include <exception>
#include <string>

class TQLMDatabase;
class TQLMQuery;

// Runs the statements of a script against an open database, in order, and
// prints each one's rows (with a header line) or its count of changed rows.
// It stops at the first statement that fails and raises its error, with the
// statement's number when the script holds more than one and the engine's
// positions counted from the start of the script; further lines of the
// error say where parsing stopped and what an outer join needs. Without `write`
// a script with a statement that changes the database is refused before any
// statement runs.
//
// With `write` the run goes on under a TInterrupt: a signal stops an INSERT
// (its SELECT part included) or a SELECT before its next row, lets any other
// statement run to its end, and the run then raises EInterrupted saying how
// far it got. A run that stops (a signal, a failed statement, output that
// cannot be written) inside a transaction rolls it back first, and its error
// says so; a stop outside one says what stays. Output that cannot be written
// raises EOutputError.
class TQueryRunner {
public:
    TQueryRunner(TQLMDatabase& database, TRowWriter& out, bool write)
        : Database(database), Out(out), Write(write) {}

    void Run(const TSqlScript& script);

private:
    void RunStatement(const TSqlScript::TStatement& statement);
    void PrintRows(TQLMQuery& query, const TSqlScript::TStatement& statement);
    std::string Failure(const std::exception& error, const TSqlScript::TStatement& statement);
    // The message for a failed statement: a table the engine could not open
    // is named as missing or as damaged (with the reason).
    std::string Explain(const std::string& message);

    // Runs a statement that changes the database; its count of rows.
    int Change(TQLMQuery& query, const TSqlScript::TStatement& statement);

    // After the statement `index` (from 0) has run: whether it began or
    // ended a transaction.
    void NoteTransaction(std::size_t index);
    // Rolls back a transaction the run leaves open, as closing the file
    // would; says so (or why it failed), empty when none was open.
    std::string RollBackOpenTransaction();
    // What stays when the output fails at the statement `index`, which had
    // changed the file before it printed (`ran`) or not; after "; ".
    std::string OutputStays(std::size_t index, bool ran);

    TQLMDatabase& Database;
    TRowWriter& Out;
    bool Write;
    // Rows the running INSERT has written.
    int inserted_ = 0;
    // The statement (from 1) that began the open transaction; 0 when none.
    std::size_t transactionStart_ = 0;
};
