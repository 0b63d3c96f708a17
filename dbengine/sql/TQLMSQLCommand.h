#pragma once

#include "dbengine/sql/TToken.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TQLMBaseDatabase;
class TQLMCursor;
class TQLMDataSet;
class TQLMLexer;
class TQLMNestingLevel;
class TQLMQuery;
class TQLMSQLParams;
struct TQLMSelectListItem;

// One SQL statement of a query's text: parsed from the lexer's current
// statement when it is made, then executed against the query's database.
//
// How a statement class joins the processor: derive from TQLMSQLCommand,
// parse in Parse() (the lexer stands on the statement's first token, which
// is already in Token), execute in Execute(), and register a creator for the
// statement's first keyword with RegisterSQLCommand (below) from a function
// that RegisterSQLEngine() (TQLMLocalSQLProcessor.h) calls at start-up:
//
//     RegisterSQLCommand("INSERT", &CreateSQLCommand<TQLMSQLInsert>);
//
// The keys the processor looks up are SELECT, "(" (a parenthesised query
// expression), INSERT, UPDATE and DELETE; CREATE, DROP, ALTER, RENAME,
// START, COMMIT and ROLLBACK belong to the processor itself.
class TQLMSQLCommand {
public:
    TQLMSQLCommand(TQLMLexer& lexer, TQLMQuery* query);
    TQLMSQLCommand(const TQLMSQLCommand&) = delete;
    TQLMSQLCommand& operator=(const TQLMSQLCommand&) = delete;
    virtual ~TQLMSQLCommand();

    // Reads the statement from the lexer; the base reads nothing.
    virtual void Parse() {}
    // Runs the statement; `readOnly` receives whether its result is read-only.
    virtual void Execute(TQLMQuery* query, bool execute, bool& readOnly, bool requestLive) = 0;
    // Takes new parameter values into the parsed statement, so that it runs
    // again as if it had been parsed with them; false (the base's answer)
    // when the statement must be parsed again.
    virtual bool Rebind(const TQLMSQLParams&) { return false; }
    // The cursor of the statement's result; nullptr when it returns no rows.
    virtual TQLMCursor* GetResultCursor() { return nullptr; }
    // The dataset that holds (and owns) the result cursor.
    virtual TQLMDataSet* GetResultDataset() { return nullptr; }

    int32_t RowsAffected = 0;
    bool InMemory = false; // MEMORY was written in the statement

protected:
    // ---- tokens
    // The lexer's current token into Token; false past the statement's end.
    bool ReadToken();
    // Moves to the next token and reads it; false past the end.
    bool NextToken();
    // Moves to the next token; past the end raises 30161 "Unexpected end ...".
    void RequireToken();
    // Moves to the next token, which must be of one of the kinds: past the
    // end raises 30161 "Unexpected end ..."; another kind raises `code` with
    // `format`, which takes the token's text, line and column.
    void NextTokenOfKinds(std::initializer_list<TTokenType> kinds, int32_t code,
                          const char* format);
    // A name: a word, quoted string or bracketed string.
    static bool IsName(const TToken& token);
    static bool IsNameOrReservedWord(const TToken& token);
    // The token is the word (reserved or not), letter case aside.
    static bool IsKeyword(const TToken& token, const char* word);
    bool AtKeyword(const char* word) const { return IsKeyword(Token, word); }
    // True when there is no current token.
    bool AtEnd() const { return Token.TokenType == tktNone; }
    // The text of the token after the current one without moving ("" when none).
    bool LookAhead(TToken& token) const;

    // ---- errors at the current token (past the end: at the last token)
    // `format` takes the token's text, line and column.
    [[noreturn]] void RaiseAtToken(int32_t code, const char* format) const;
    // "Token '%s' expected, but '%s' found at line %d, column %d".
    [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;
    // "Unexpected end of SQL command found at line %d, column %d".
    [[noreturn]] void RaiseEndOfCommand(int32_t code) const;
    // A message without the token, ending at the current token's place.
    [[noreturn]] void RaiseAtPosition(int32_t code, const std::string& prefix) const;
    // 30072 at the current token when the statement now nests too deeply.
    void CheckNesting(const TQLMNestingLevel& level) const;

    // ---- lists
    // Names separated by "," from the current token on; the list ends at the
    // first token after a name that is no ",", which is left current.
    void ReadNameList(std::vector<std::string>& names);
    // Single column references separated by ",".
    void ReadFieldReferenceList(std::vector<TQLMSelectListItem>& items);

    // ---- the query
    // The database component the query is bound to while it runs; raises
    // "Nil pointer occured" with `code` when there is none.
    static TQLMBaseDatabase& QueryDatabase(TQLMQuery* query, int32_t code);

    // Valid while the statement is parsed and first executed; null once it
    // is rebound to run again. Not owned.
    TQLMLexer* Lexer;
    TToken Token;
    TQLMQuery* Query; // the query the statement runs for; not owned

private:
    // Line and column of the current token, or of the last one past the end.
    void Position(int32_t& line, int32_t& column) const;
};

// Makes a statement on the lexer's current statement and parses it.
using TQLMSQLCommandCreator = std::unique_ptr<TQLMSQLCommand> (*)(TQLMLexer& lexer,
                                                                  TQLMQuery* query);

template <class T>
std::unique_ptr<TQLMSQLCommand> CreateSQLCommand(TQLMLexer& lexer, TQLMQuery* query) {
    auto command = std::make_unique<T>(lexer, query);
    command->Parse();
    return command;
}

// Registers the creator of the statements that start with `keyword` (upper
// case, or "("); nullptr removes it.
void RegisterSQLCommand(const std::string& keyword, TQLMSQLCommandCreator creator);
// The registered creator; nullptr when none.
TQLMSQLCommandCreator FindSQLCommand(const std::string& keyword);
