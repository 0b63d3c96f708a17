#pragma once

#include "tools/common/TRowWriter.h"
#include "tools/qlmquery/TSqlScript.h"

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
// A statement that changes the database runs under a TInterrupt: an INSERT
// stops before its next row when a signal comes, any other such statement
// runs to its end; the run then raises EInterrupted with the rows written.
// Output that cannot be written raises EOutputError.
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

    TQLMDatabase& Database;
    TRowWriter& Out;
    bool Write;
    // Rows the running INSERT has written.
    int inserted_ = 0;
};
