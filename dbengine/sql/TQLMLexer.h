#pragma once

#include "dbengine/sql/TToken.h"

#include <cstdint>
#include <string>
#include <vector>

class TQLMSQLParams;

// Cuts SQL text into statements at semicolons (outside quotes and comments)
// and each statement into tokens that know their line and column, so that
// every parser error can say where it happened. Named parameters (":name")
// are resolved against the parameter list while the statement is read: a
// token carries a copy of the value, never its text, so parameters cannot
// change what a statement does.
//
// The parsers walk the current statement's tokens by index and may move back
// to a saved index to try another production.
class TQLMLexer {
public:
    // `params` may be null (filters); it must outlive the lexer.
    TQLMLexer(std::string sql, const TQLMSQLParams* params);
    TQLMLexer(const TQLMLexer&) = delete;
    TQLMLexer& operator=(const TQLMLexer&) = delete;

    // Reads the next statement and moves to its first token. False when that
    // statement holds no token (the end of the text, or an empty statement
    // between two semicolons); callers stop there. Raises EQLMException for
    // malformed text and unknown parameters.
    bool NextCommand();

    // The token at the current index; false and tktNone past the last one.
    bool GetCurrentToken(TToken& token) const;
    // The token after the current one, without moving.
    bool LookAheadToken(TToken& token) const;
    // The token after the current one, not copied; null past the last one.
    const TToken* PeekNextToken() const;
    // As LookAheadToken, then moves forward by one even when there was none.
    bool GetNextToken(TToken& token);
    int GetPosition() const noexcept { return current_; }
    // Moves to a saved index and returns GetCurrentToken.
    bool SetPosition(int index, TToken& token);
    // Drops the lexer's hold on the current statement's parameter values.
    void FreeTokenValues();
    // The furthest token of the current statement that the parsers moved to,
    // trying and backing off included: where a statement that fails to parse
    // stopped being readable. Past the last token, a tktNone token at the
    // statement's end (its semicolon, or the end of the text).
    TToken FurthestToken() const;

    // Number of the current statement from 0; -1 before the first.
    int StatementNumber() const noexcept { return statement_; }
    int TokenCount() const noexcept { return static_cast<int>(tokens_.size()); }
    // Where the next statement starts in the text: after NextCommand, just past
    // the current statement's semicolon (or the end of the text).
    size_t Offset() const noexcept { return pos_; }

private:
    struct TOpenToken;
    struct TScanState;

    void ScanStatement();
    bool ScanComment(TScanState& scan);
    void StartToken(TScanState& scan, char c);
    void ReadQuoted(TScanState& scan, char closing, TTokenType kind);
    void AppendToToken(TScanState& scan, char c);
    void CloseToken(TScanState& scan);
    void EmitWord(TScanState& scan, std::string text);
    void CheckStatementEnd(const TScanState& scan) const;
    void Advance(char c);
    char PeekNext() const;
    bool TokenAt(int index, TToken& token) const;

    std::string text_;
    const TQLMSQLParams* params_;
    size_t pos_ = 0; // where the next statement starts, then the scan position
    int32_t line_ = 1;
    int32_t column_ = 1;
    int statement_ = -1;
    std::vector<TToken> tokens_;
    int current_ = 0;
    int furthest_ = 0;
    int32_t endLine_ = 1;
    int32_t endColumn_ = 1;
};
