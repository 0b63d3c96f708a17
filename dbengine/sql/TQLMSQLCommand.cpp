/*
 * Supplies the token handling, error raising, list parsing and keyword registry that SQL
 * statements share. The constructor reads the lexer's current token into Token, so a Parse
 * override starts on the statement's first token. ReadToken and NextToken keep Token in step with
 * the lexer and clear it to tktNone past the end. The Raise helpers place an error at Token or,
 * past the end, at the lexer's last token. A process-wide map, guarded by a mutex and keyed by
 * upper-cased keyword, gives each statement keyword its creator.
 */
#include "dbengine/sql/TQLMSQLCommand.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMNestingLevel.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "platform/rtl/StrUtils.h"

#include <map>
#include <mutex>

TQLMSQLCommand::TQLMSQLCommand(TQLMLexer& lexer, TQLMQuery* query) : Lexer(&lexer), Query(query) {
    ReadToken();
}

TQLMSQLCommand::~TQLMSQLCommand() = default;

// ---------------------------------------------------------------- tokens

bool TQLMSQLCommand::ReadToken() {
    if (Lexer->GetCurrentToken(Token))
        return true;
    // Past the end Token is reset to an empty token, so AtEnd turns true and Position falls back
    // to the last token.
    Token = TToken();
    return false;
}

bool TQLMSQLCommand::NextToken() {
    // The token from GetNextToken is discarded: only the lexer's move matters, and ReadToken then
    // refreshes Token from the lexer.
    TToken next;
    Lexer->GetNextToken(next);
    return ReadToken();
}

void TQLMSQLCommand::RequireToken() {
    if (!NextToken())
        RaiseEndOfCommand(30161);
}

void TQLMSQLCommand::NextTokenOfKinds(std::initializer_list<TTokenType> kinds, int32_t code,
                                      const char* format) {
    if (!NextToken())
        RaiseEndOfCommand(30161);
    // Only the token kind is checked, so a reserved word passes only when tktReservedWord is among
    // the kinds.
    for (TTokenType kind : kinds)
        if (Token.TokenType == kind)
            return;
    RaiseAtToken(code, format);
}

bool TQLMSQLCommand::IsName(const TToken& token) {
    return token.TokenType == tktString || token.TokenType == tktQuotedString ||
           token.TokenType == tktBracketedString;
}

bool TQLMSQLCommand::IsNameOrReservedWord(const TToken& token) {
    return IsName(token) || token.TokenType == tktReservedWord;
}

bool TQLMSQLCommand::IsKeyword(const TToken& token, const char* word) {
    // Quoted and bracketed strings never match, so a quoted word is kept as a name and not read as
    // a keyword.
    return (token.TokenType == tktString || token.TokenType == tktReservedWord) &&
           SameText(token.Text, word);
}

bool TQLMSQLCommand::LookAhead(TToken& token) const {
    return Lexer->LookAheadToken(token);
}

// ---------------------------------------------------------------- errors

void TQLMSQLCommand::Position(int32_t& line, int32_t& column) const {
    if (Token.TokenType != tktNone) {
        line = Token.Line;
        column = Token.Column;
        return;
    }
    line = 0;
    column = 0;
    if (Lexer->TokenCount() == 0)
        return;
    // The lexer has no way to read a token by index without moving, so move
    // to the last one and come back.
    const int here = Lexer->GetPosition();
    TToken last;
    Lexer->SetPosition(Lexer->TokenCount() - 1, last);
    TToken ignored;
    // The saved position is restored so the lexer is left where the parse stood.
    Lexer->SetPosition(here, ignored);
    line = last.Line;
    column = last.Column;
}

void TQLMSQLCommand::RaiseAtToken(int32_t code, const char* format) const {
    int32_t line = 0, column = 0;
    Position(line, column);
    throw EQLMException::CreateFmt(code, format, {Token.Text, line, column});
}

void TQLMSQLCommand::RaiseTokenExpected(int32_t code, const std::string& expected) const {
    int32_t line = 0, column = 0;
    Position(line, column);
    throw EQLMException::CreateFmt(code,
                                   "Token '%s' expected, but '%s' found at line %d, column %d",
                                   {expected, Token.Text, line, column});
}

void TQLMSQLCommand::RaiseEndOfCommand(int32_t code) const {
    RaiseAtPosition(code, "Unexpected end of SQL command found");
}

void TQLMSQLCommand::CheckNesting(const TQLMNestingLevel& level) const {
    // Line and column come straight from Token, not from Position, so past the end there is no
    // fallback to the last token.
    if (level.TooDeep())
        TQLMNestingLevel::RaiseTooDeep(Token.Line, Token.Column);
}

void TQLMSQLCommand::RaiseAtPosition(int32_t code, const std::string& prefix) const {
    int32_t line = 0, column = 0;
    Position(line, column);
    // The prefix is joined to the format, which then takes only line and column.
    throw EQLMException::CreateFmt(code, prefix + " at line %d, column %d", {line, column});
}

// ---------------------------------------------------------------- lists

void TQLMSQLCommand::ReadNameList(std::vector<std::string>& names) {
    // At least one name is required: an empty list raises 10408 and does not return an empty
    // vector.
    if (!IsName(Token))
        RaiseAtToken(10408, "Field name expected, but '%s' found at line %d, column %d");
    for (;;) {
        names.push_back(Token.Text);
        // A name followed by anything but a comma, or by the end, ends the list and leaves that
        // token current.
        if (!NextToken() || Token.TokenType != tktComma)
            return;
        // A comma must be followed by a name; "a, b," raises 10406 past the end, and "a, 1" raises
        // it at the 1.
        if (!NextToken() || !IsName(Token))
            RaiseAtToken(10406, "Unexpected token '%s' found at line %d, column %d");
    }
}

void TQLMSQLCommand::ReadFieldReferenceList(std::vector<TQLMSelectListItem>& items) {
    bool first = true;
    for (;;) {
        // The first item raises 10412 and any later item 10411.
        if (AtEnd())
            RaiseAtToken(first ? 10412 : 10411,
                         "Field name expected, but '%s' found at line %d, column %d");
        // The start token is kept so that an expression that is no column is reported where it
        // began, not where the expression parser stopped.
        const TToken start = Token;
        TQLMExpression expression;
        // The expression parser moves the lexer itself; Token is stale until the ReadToken below.
        expression.ParseValueExpression(*Lexer);
        if (expression.IsEmpty())
            RaiseAtToken(first ? 10412 : 10411,
                         "Field name expected, but '%s' found at line %d, column %d");
        if (!expression.IsFieldReference()) {
            Token = start;
            RaiseAtToken(10409, "Field name expected, but '%s' found at line %d, column %d");
        }
        TQLMSelectListItem item;
        expression.GetFieldNames(item.ColumnName, item.TableName);
        items.push_back(std::move(item));
        first = false;
        // ReadToken takes up the token the expression parser stopped at; anything but a comma ends
        // the list.
        if (!ReadToken() || Token.TokenType != tktComma)
            return;
        TToken next;
        // The token after the comma is checked before moving; here a reserved word may start the
        // next item, unlike in ReadNameList.
        if (!LookAhead(next) || !IsNameOrReservedWord(next)) {
            // Moving onto the offending token makes the error show its text and place.
            NextToken();
            RaiseAtToken(10410, "Unexpected token '%s' found at line %d, column %d");
        }
        NextToken();
    }
}

// ---------------------------------------------------------------- the query

TQLMBaseDatabase& TQLMSQLCommand::QueryDatabase(TQLMQuery* query, int32_t code) {
    // A null query and a query without a database both raise the caller's code.
    if (query == nullptr || query->Database() == nullptr)
        throw EQLMException(code, "Nil pointer occured");
    return *query->Database();
}

// ---------------------------------------------------------------- registry

namespace {

struct TCommandRegistry {
    std::mutex lock;
    std::map<std::string, TQLMSQLCommandCreator> creators;
};

TCommandRegistry& Registry() {
    // A function-local static is built on first use, so registering from start-up code does not
    // depend on the order in which files' statics are initialised.
    static TCommandRegistry registry;
    return registry;
}

} // namespace

void RegisterSQLCommand(const std::string& keyword, TQLMSQLCommandCreator creator) {
    TCommandRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    // A null creator removes the keyword; keys are upper-cased both here and in FindSQLCommand, so
    // lookups ignore letter case.
    if (creator == nullptr)
        registry.creators.erase(UpperCase(keyword));
    else
        registry.creators[UpperCase(keyword)] = creator;
}

TQLMSQLCommandCreator FindSQLCommand(const std::string& keyword) {
    TCommandRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.creators.find(UpperCase(keyword));
    // The creator pointer is copied out under the lock, so the caller runs it without holding the
    // mutex.
    return found == registry.creators.end() ? nullptr : found->second;
}
