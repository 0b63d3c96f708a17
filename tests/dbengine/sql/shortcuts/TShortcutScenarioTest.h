#pragma once

#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class TUnflushedDatabase;

// Work of the engine that the SQL corpus cannot ask for, in scenarios whose
// answers (rows, rows affected, error codes, bytes read back) the shortcut
// verification compares as it compares the corpus's: a file that two
// connections share, transactions larger than the memory they may keep on
// plain and encrypted files, statements run again with other parameters,
// rows a table's filter finds, a temporary stream past its memory, sorted
// results of rows wider than a result keeps in memory, rows of every kind
// INSERT ... SELECT copies as bytes, indexes added over a temporary
// table's rows (in no order, and in key order past its memory).
// Each scenario works on files of its own.
class TShortcutScenarioTest : public sqlrun::TSqlRunTest {
public:
    using TAnswerList = std::vector<std::string>;
    struct TScenario {
        const char* Name;
        TAnswerList (TShortcutScenarioTest::*Run)();
    };
    static const std::vector<TScenario>& Scenarios();

protected:
    TShortcutScenarioTest() { unflushed_.SkipFlushes(); }

    TAnswerList Answers(const TScenario& scenario) { return (this->*scenario.Run)(); }
    // A new file of the test's folder.
    std::string NewFile();

    TQLMFaultyFileSystem unflushed_;

private:
    // The statement's answer on the database, after the statement: a
    // query's rows, in their order (each scenario's queries order their
    // rows), else as Exec.
    std::string Ask(const std::string& sql, const std::string& database);
    static std::string Outcome(const std::function<std::string()>& work);
    // Each statement's answer, the lines of `script` run one by one.
    TAnswerList AskAll(const std::vector<std::string>& script, const std::string& database);

    TAnswerList TwoConnections();
    TAnswerList SpilledTransactions();
    TAnswerList Parameters();
    TAnswerList FilteredTables();
    TAnswerList LargeTemporaryStream();
    TAnswerList LargeSortedResults();
    TAnswerList CopiedRows();
    TAnswerList IndexedTemporaryRows();
    TAnswerList IndexedRowsInKeyOrder();
    TAnswerList ReadThroughNewIndexes(TQLMTable& table,
                                      std::initializer_list<const char*> fieldLists);

    int files_ = 0;
};
