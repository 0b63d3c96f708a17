/*
 * Holds the token kinds' names in enum order and tests whether a token is a given reserved word.
 */
#include "dbengine/sql/TToken.h"

const char* const TokenTypeNames[12] = {
    "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
    "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
    "tktComma", "tktDot"};

bool IsReservedWordToken(const TToken& token, int word) {
    // Other kinds fail first, so a plain word never matches, even when kNoReservedWord asks for
    // any reserved word.
    if (token.TokenType != tktReservedWord)
        return false;
    return word == kNoReservedWord || token.ReservedWord == word;
}
