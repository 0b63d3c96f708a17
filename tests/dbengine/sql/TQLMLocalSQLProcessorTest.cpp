/*
 * Checks how the local SQL processor runs a text of several statements: it builds each one through
 * the creator registered under its first keyword, sums the rows they affect, hands back the last
 * one's cursor and stops at an empty statement or the first error. The fixture swaps fake commands
 * in for INSERT, SELECT, DELETE and UPDATE, and they log to the shared `ran` list; the destructor
 * puts the saved creators back. Further tests cover the base command's list readers and the
 * registry that hands the query component its processor.
 */
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMSQLProcessorRegistry.h"
#include "dbengine/sql/EQLMParseError.h"
#include "dbengine/sql/TQLMExpressionParser.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLCommand.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <gtest/gtest.h>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// What the fake statements saw, in order.
std::vector<std::string> ran;

// "INSERT <n>": n rows affected, no result.
class TFakeInsert : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        NextToken();
        // With no word after INSERT the command counts zero rows; otherwise std::stoi reads the
        // word and throws on text that is not a number.
        rows_ = AtEnd() ? 0 : std::stoi(Token.Text);
    }
    void Execute(TQLMQuery*, bool, bool&, bool) override {
        ran.push_back("INSERT " + std::to_string(rows_));
        RowsAffected = rows_;
    }

private:
    int rows_ = 0;
};

// "SELECT <name>": a cursor of its own, moved off its start so that the
// processor's reset shows.
class TFakeSelect : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        NextToken();
        name_ = Token.Text;
    }
    void Execute(TQLMQuery*, bool, bool& readOnly, bool) override {
        ran.push_back("SELECT " + name_);
        cursor_.TableName = name_;
        cursor_.SetToEnd();
        // Setting the out-parameter is what makes the processor's ReadOnlyResult true after a
        // SELECT.
        readOnly = true;
    }
    TQLMCursor* GetResultCursor() override { return &cursor_; }

private:
    std::string name_;
    // The cursor is a member, so it is destroyed with its command; that is why a later statement
    // without rows leaves the run with no result.
    sqltest::TTestCursor cursor_{{{"A", 7, 0}}};
};

// Registered as DELETE; its Execute always throws native error 99999, so the tests can check that
// a run ends at it.
class TFailing : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Execute(TQLMQuery*, bool, bool&, bool) override {
        throw EQLMException(99999, "statement failed");
    }
};

// "UPDATE <word> <word>": refuses "fail" as its second word; running, it
// finds no memory for its rows.
class TStarved : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        NextToken();
        NextToken();
        // Two NextToken calls step past the first word to the second, so "UPDATE a fail b" throws
        // on "fail" while still parsing.
        if (Token.Text == "fail")
            throw EQLMException(99998, "cannot read it");
    }
    // The tests expect the processor to turn this std::bad_alloc into the engine's GetMem error
    // 30015.
    void Execute(TQLMQuery*, bool, bool&, bool) override { throw std::bad_alloc(); }
};

class TQLMLocalSQLProcessorTest : public ::testing::Test {
protected:
    // RegisterSQLEngine runs first so the saved creators are the engine's own. `ran` is a global
    // shared by every test, so it is cleared here.
    TQLMLocalSQLProcessorTest() {
        RegisterSQLEngine();
        for (const char* key : {"INSERT", "SELECT", "DELETE", "UPDATE"})
            saved_[key] = FindSQLCommand(key);
        RegisterSQLCommand("INSERT", &CreateSQLCommand<TFakeInsert>);
        RegisterSQLCommand("SELECT", &CreateSQLCommand<TFakeSelect>);
        RegisterSQLCommand("DELETE", &CreateSQLCommand<TFailing>);
        RegisterSQLCommand("UPDATE", &CreateSQLCommand<TStarved>);
        ran.clear();
    }
    // Restoring each saved creator also undoes the test that registers nullptr for UPDATE.
    ~TQLMLocalSQLProcessorTest() override {
        for (const auto& [key, creator] : saved_)
            RegisterSQLCommand(key, creator);
    }

    TQLMCursor* Run(const std::string& text) {
        processor.SetSQLText(text);
        return processor.Execute();
    }

    // Returns the native error of an EQLMException, or 0 when the run completes; any other
    // exception passes through to the caller.
    int32_t CodeOf(const std::string& text, std::string* message = nullptr) {
        try {
            Run(text);
        } catch (const EQLMException& e) {
            if (message)
                *message = e.Message();
            return e.NativeError();
        }
        return 0;
    }

    TQLMLocalSQLProcessor processor{nullptr};

private:
    std::map<std::string, TQLMSQLCommandCreator> saved_;
};

TEST_F(TQLMLocalSQLProcessorTest, SumsRowsAndReturnsTheLastStatementsCursor) {
    EXPECT_EQ(Run("INSERT 1; INSERT 2"), nullptr);
    // The two inserts' counts add up: 1 + 2 = 3.
    EXPECT_EQ(processor.RowsAffected, 3);

    TQLMCursor* cursor = Run("SELECT a; SELECT b");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->TableName, "b");
    EXPECT_TRUE(cursor->BeforeFirst && !cursor->AfterLast)
        << "the result starts before its first row";
    EXPECT_TRUE(processor.ReadOnlyResult);
    // The selects affect no rows, and the 3 from the previous run is not carried over.
    EXPECT_EQ(processor.RowsAffected, 0) << "each run counts afresh";

    // A statement without rows after a query leaves no result: the query's
    // cursor went with its command.
    EXPECT_EQ(Run("SELECT a; INSERT 4"), nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"INSERT 1", "INSERT 2", "SELECT a", "SELECT b",
                                             "SELECT a", "INSERT 4"}));
}

TEST_F(TQLMLocalSQLProcessorTest, StopsAtTheFirstEmptyStatement) {
    // The empty statement between the two semicolons ends the run, so INSERT 5 never executes and
    // no rows are counted.
    Run("SELECT a;;INSERT 5");
    EXPECT_EQ(ran, std::vector<std::string>{"SELECT a"});
    EXPECT_EQ(processor.RowsAffected, 0);
}

TEST_F(TQLMLocalSQLProcessorTest, AFailingStatementEndsTheRunAndKeepsWhatRanBefore) {
    // DELETE throws before INSERT 3 can run, so only INSERT 2 is logged.
    EXPECT_EQ(CodeOf("INSERT 2; DELETE FROM t; INSERT 3"), 99999);
    EXPECT_EQ(ran, std::vector<std::string>{"INSERT 2"});
    // The next run starts clean.
    Run("INSERT 1");
    EXPECT_EQ(processor.RowsAffected, 1);
}

// A statement's own error comes as it was raised, with where parsing
// stopped when it came while parsing; a failed allocation of a statement's
// containers comes as the engine's buffers report it.
TEST_F(TQLMLocalSQLProcessorTest,
       ParseErrorsTellWhereParsingStoppedAndMemoryFailuresAreGetMemErrors) {
    processor.SetSQLText("INSERT 1;\n UPDATE a fail b");
    try {
        processor.Execute();
        ADD_FAILURE() << "the statement cannot be read";
    } catch (const EQLMParseError& e) {
        EXPECT_EQ(e.NativeError(), 99998);
        EXPECT_EQ(e.StoppedAt().Text, "fail");
        EXPECT_EQ(std::make_pair(e.StoppedAt().Line, e.StoppedAt().Column), std::make_pair(2, 11));
    }
    std::string message;
    // INSERT 1 runs before UPDATE's Execute throws bad_alloc, so RowsAffected keeps that 1.
    EXPECT_EQ(CodeOf("INSERT 1; UPDATE a b", &message), 30015);
    EXPECT_EQ(message, "GetMem error: Out of memory - Native error: 30015");
    EXPECT_EQ(processor.RowsAffected, 1);
}

TEST_F(TQLMLocalSQLProcessorTest, TheFirstTokensChooseTheStatement) {
    struct TCase {
        const char* sql;
        int32_t code;
        const char* message;
    };
    const TCase cases[] = {
        {"GRANT ALL", 30153, "SQL token expected, but 'GRANT' found at line 1, column 1"},
        {"'x'", 30154, "SQL token expected, but 'x' found at line 1, column 1"},
        {"frobnicate", 30154, nullptr},
        {"CREATE VIEW v", 30147,
         "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
        {"CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
        {"DROP VIEW v", 30149, nullptr},
        {"DROP", 30150, nullptr},
        {"\n  ALTER INDEX i", 30151,
         "Object type keyword expected, but 'INDEX' found at line 2, column 9"},
        {"ALTER", 30152, nullptr},
    };
    for (const TCase& c : cases) {
        std::string message;
        EXPECT_EQ(CodeOf(c.sql, &message), c.code) << c.sql;
        if (c.message) {
            // Only the part before the " - Native error" suffix is compared; the full form is
            // shown in the memory-failure test.
            EXPECT_EQ(message.substr(0, message.find(" - Native error")), c.message);
        }
    }
}

TEST_F(TQLMLocalSQLProcessorTest, AnUnregisteredStatementSaysItIsNotBuilt) {
    // With no creator registered, UPDATE is still recognised as a keyword, but building it raises
    // EQLMNotBuilt.
    RegisterSQLCommand("UPDATE", nullptr);
    processor.SetSQLText("UPDATE t SET a = 1");
    EXPECT_THROW(processor.Execute(), EQLMNotBuilt);
}

// Reads "<word> list" with the base's list readers.
class TListReader : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        // The keyword is tested before NextToken, so "REFS" must be the first word; NextToken then
        // moves to the start of the list.
        const bool references = AtKeyword("REFS");
        NextToken();
        if (references)
            ReadFieldReferenceList(items);
        else
            ReadNameList(names);
    }
    void Execute(TQLMQuery*, bool, bool&, bool) override {}

    std::vector<TQLMSelectListItem> items;
    std::vector<std::string> names;
};

// NextCommand positions the lexer on the first statement before the reader is built. Only a reader
// that parsed without error is moved into *parsed.
int32_t ListCode(const std::string& sql, std::unique_ptr<TListReader>* parsed = nullptr) {
    TQLMLexer lexer(sql, nullptr);
    lexer.NextCommand();
    try {
        auto reader = std::make_unique<TListReader>(lexer, nullptr);
        reader->Parse();
        if (parsed)
            *parsed = std::move(reader);
    } catch (const EQLMException& e) {
        return e.NativeError();
    }
    return 0;
}

TEST(TQLMSQLCommand, ReadsNameAndColumnLists) {
    std::unique_ptr<TListReader> list;
    // The names may be plain, quoted or bracketed. The trailing x has no comma before it, so it
    // does not join the list.
    ASSERT_EQ(ListCode("NAMES a, 'b c', [d] x", &list), 0);
    EXPECT_EQ(list->names, (std::vector<std::string>{"a", "b c", "d"}));
    ASSERT_EQ(ListCode("REFS a, t.b", &list), 0);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[1].TableName, "t");
    EXPECT_EQ(list->items[1].ColumnName, "b");

    EXPECT_EQ(ListCode("NAMES 5"), 10408);
    EXPECT_EQ(ListCode("NAMES a, 5"), 10406);
    EXPECT_EQ(ListCode("REFS"), 10412);
    EXPECT_EQ(ListCode("REFS a + 1"), 10409);
    EXPECT_EQ(ListCode("REFS a, 5"), 10410);
}

TEST(QLMSQLProcessorRegistry, TheQueryComponentGetsTheRegisteredProcessor) {
    // With a null creator registered, CreateSQLProcessor throws 11680. RegisterSQLEngine then
    // installs the local processor again for the check below.
    RegisterSQLProcessorCreator(nullptr);
    try {
        CreateSQLProcessor(nullptr);
        ADD_FAILURE() << "no processor without the SQL layer";
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 11680);
    }
    RegisterSQLEngine();
    EXPECT_NE(dynamic_cast<TQLMLocalSQLProcessor*>(CreateSQLProcessor(nullptr).get()), nullptr);
}

} // namespace
