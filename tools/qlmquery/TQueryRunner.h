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

    TQLMDatabase& Database;
    TRowWriter& Out;
    bool Write;
};
