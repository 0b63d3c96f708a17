/*
 * Turns a query's SQL text into commands and runs them. RunText takes statements from a lexer one
 * at a time. CommandKey maps each statement's first keyword (for CREATE, DROP and ALTER also the
 * second) to a registry key, and the registered creator parses the statement into a command.
 * RunCommand executes that command and adds up the rows affected. Execute wraps the run so that
 * C++ allocation failures surface as engine error 30015. RegisterSQLEngine registers the
 * expressions, this processor and the statement classes.
 */
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMSQLProcessorRegistry.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/sql/EQLMParseError.h"
#include "dbengine/sql/QLMSQLDataStatements.h"
#include "dbengine/sql/QLMSQLStatements.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMExpressionParser.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSQLCommand.h"
#include "platform/rtl/StrUtils.h"

#include <new>
#include <stdexcept>

namespace {

// Raises `code` with "Object type keyword expected" for a second token that
// names no object, or `endCode` when the statement ends after its first.
std::string ObjectKeyword(TQLMLexer& lexer, const TToken& first, int32_t code, int32_t endCode) {
    // Looks ahead without moving the lexer, so the creator still starts parsing at the first
    // keyword.
    TToken second;
    if (!lexer.LookAheadToken(second))
        throw EQLMException::CreateFmt(endCode,
                                       "Unexpected end of SQL command found at line %d, column %d",
                                       {first.Line, first.Column});
    // Any string or reserved word comes back upper-cased; callers refuse words that name no object
    // they know.
    if (second.TokenType == tktString || second.TokenType == tktReservedWord)
        return UpperCase(second.Text);
    throw EQLMException::CreateFmt(
        code, "Object type keyword expected, but '%s' found at line %d, column %d",
        {second.Text, second.Line, second.Column});
}

// The lexer is still on the first token, so the second token is read again only for the message.
[[noreturn]] void RaiseObjectType(int32_t code, TQLMLexer& lexer) {
    TToken second;
    lexer.LookAheadToken(second);
    throw EQLMException::CreateFmt(
        code, "Object type keyword expected, but '%s' found at line %d, column %d",
        {second.Text, second.Line, second.Column});
}

// The registry key of a statement's command.
std::string CommandKey(TQLMLexer& lexer, const TToken& first) {
    if (first.TokenType == tktLeftParenthesis)
        return "(";
    if (first.TokenType != tktReservedWord)
        throw EQLMException::CreateFmt(30154,
                                       "SQL token expected, but '%s' found at line %d, column %d",
                                       {first.Text, first.Line, first.Column});
    // Keys are upper case: "select" and "Select" both give "SELECT".
    const std::string word = UpperCase(first.Text);
    if (word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
        word == "START" || word == "COMMIT" || word == "ROLLBACK" || word == "RENAME")
        return word;
    if (word == "CREATE") {
        const std::string object = ObjectKeyword(lexer, first, 30147, 30148);
        if (object == "TABLE")
            return "CREATE TABLE";
        // "CREATE UNIQUE INDEX" gets the same key as "CREATE INDEX"; the creator reads past UNIQUE
        // itself.
        if (object == "UNIQUE" || object == "INDEX")
            return "CREATE INDEX";
        // RaiseObjectType never returns, so control cannot fall through into the DROP and ALTER
        // checks.
        RaiseObjectType(30147, lexer);
    }
    if (word == "DROP") {
        const std::string object = ObjectKeyword(lexer, first, 30149, 30150);
        if (object == "TABLE" || object == "INDEX")
            return "DROP " + object;
        RaiseObjectType(30149, lexer);
    }
    if (word == "ALTER") {
        if (ObjectKeyword(lexer, first, 30151, 30152) == "TABLE")
            return "ALTER TABLE";
        RaiseObjectType(30151, lexer);
    }
    // A reserved word that starts no known statement gives 30153; a token that is not a reserved
    // word gave 30154 above.
    throw EQLMException::CreateFmt(30153,
                                   "SQL token expected, but '%s' found at line %d, column %d",
                                   {first.Text, first.Line, first.Column});
}

// A statement's containers refuse memory as C++ does (bad_alloc, or
// length_error for a size beyond any allocation); the engine's own buffers
// report it as a failed GetMem, and so does the statement.
[[noreturn]] void RaiseOutOfMemory() {
    throw EQLMException::CreateFmt(30015, "GetMem error: %s", {"Out of memory"});
}

} // namespace

TQLMLocalSQLProcessor::TQLMLocalSQLProcessor(TQLMQuery* query) : TQLMSQLProcessor(query) {}

TQLMLocalSQLProcessor::~TQLMLocalSQLProcessor() = default;

std::unique_ptr<TQLMSQLCommand> TQLMLocalSQLProcessor::CreateCommand(TQLMLexer& lexer) {
    TToken first;
    if (!lexer.GetCurrentToken(first))
        throw EQLMException(30146, "Blank SQL command");
    const std::string key = CommandKey(lexer, first);
    const TQLMSQLCommandCreator creator = FindSQLCommand(key);
    // A key that CommandKey knows but no creator has registered gives EQLMNotBuilt instead of a
    // parse error.
    if (creator == nullptr)
        throw EQLMNotBuilt(key + " statements are not built yet");
    try {
        // Only errors raised while the creator parses are wrapped with the furthest token reached;
        // errors from CommandKey come before this try and pass through unwrapped.
        return creator(lexer, Query); // parses the statement
    } catch (const EQLMException& e) {
        throw EQLMParseError(e, lexer.FurthestToken());
    }
}

// RaiseOutOfMemory never returns, so every path either returns a cursor or throws.
TQLMCursor* TQLMLocalSQLProcessor::Execute() {
    try {
        return RunText();
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
}

TQLMCursor* TQLMLocalSQLProcessor::RunText() {
    TQLMSQLProcessor::Execute(); // rows affected back to 0
    // Short-circuit: Rebind is asked only when the last run read exactly one statement and its
    // command still exists.
    const bool rebound = singleStatement_ && command_ && command_->Rebind(Params);
    // If the command throws, this stays false, so the next run reads the text again.
    singleStatement_ = false; // until the run has ended well
    if (rebound) {
        TQLMCursor* result = RunCommand();
        singleStatement_ = true;
        return result;
    }
    // The kept command and its result cursor are freed before a new text run starts.
    command_.reset();
    TQLMLexer lexer(SQLText, &Params);
    TQLMCursor* result = nullptr;
    int statements = 0;
    // The loop ends at the end of the text or at the first empty statement; statements after an
    // empty one are never run.
    while (lexer.NextCommand()) {
        // The previous statement's result goes with its command, so a
        // statement without rows leaves the run without a result.
        result = nullptr;
        // The old command goes first, so a statement that fails to parse leaves command_ null, not
        // the previous statement's command.
        command_.reset();
        command_ = CreateCommand(lexer);
        result = RunCommand();
        ++statements;
    }
    // A text of one statement may run again without being read again.
    singleStatement_ = statements == 1;
    return result;
}

TQLMCursor* TQLMLocalSQLProcessor::RunCommand() {
    // The command may change whether its result is read-only, so the flag goes in and comes back
    // out.
    bool readOnly = ReadOnlyResult;
    command_->Execute(Query, true, readOnly, RequestLive);
    ReadOnlyResult = readOnly;
    // Adds to the total, so a run's count covers every statement executed since the reset in
    // RunText.
    RowsAffected += command_->RowsAffected;
    TQLMCursor* cursor = command_->GetResultCursor();
    // Rewound so that the caller reads from the first row.
    if (cursor != nullptr)
        cursor->SetToBegin();
    return cursor;
}

void RegisterSQLEngine() {
    RegisterSQLExpressions();
    RegisterSQLProcessorCreator([](TQLMQuery* query) -> std::unique_ptr<TQLMSQLProcessor> {
        return std::make_unique<TQLMLocalSQLProcessor>(query);
    });
    RegisterDataDefinitionStatements();
    RegisterDataStatements();
}
