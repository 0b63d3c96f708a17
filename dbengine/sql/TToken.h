#pragma once

#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <memory>
#include <string>

// Kind of a lexer token.
enum TTokenType : uint8_t {
    tktNone = 0,            // no token (past the end of a statement)
    tktString = 1,          // a word: identifier, operator or other run of characters
    tktQuotedString = 2,    // text in single or double quotes, without the quotes
    tktBracketedString = 3, // text in square brackets, without the brackets
    tktInt = 4,             // a number without "." and exponent
    tktFloat = 5,           // a number with "." or an exponent
    tktReservedWord = 6,    // a word of the reserved-word table
    tktParameter = 7,       // ":name"; the text is the name
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
};

// The kinds' names ("tktNone" .. "tktDot"), indexed by TTokenType.
extern const char* const TokenTypeNames[12];

// One token of a statement, with the line and column (both from 1) of its
// first character. Copies share the parameter value; it holds the
// parameter's value as it was when the statement was read.
struct TToken {
    TTokenType TokenType = tktNone;
    uint16_t ReservedWord = kNoReservedWord; // index in the reserved-word table
    std::string Text;                        // as written, not upper-cased
    std::shared_ptr<TQLMVariant> Value;      // set for tktParameter only
    int32_t Line = 0;
    int32_t Column = 0;
};

// True when the token is the reserved word with index `word`;
// kNoReservedWord asks for any reserved word.
bool IsReservedWordToken(const TToken& token, int word);
