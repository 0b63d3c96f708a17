/*
 * Parses DROP INDEX into its flags, the table and index names and an optional quoted password,
 * raising a coded error at the first token out of place.
 */
#include "dbengine/sql/TQLMDDLDropIndex.h"

#include "dbengine/base/EQLMException.h"

namespace {

constexpr const char* kExistsMessage =
    "'EXISTS' keyword expected, but '%s' found at line %d, column %d";

} // namespace

void TQLMDDLDropIndex::Parse() {
    NextToken(); // INDEX
    // Reads the token after INDEX; a statement that ends there has no table and raises 30278.
    if (!NextToken())
        RaiseEndOfCommand(30278);
    if (AtKeyword("IF")) {
        if (!NextToken())
            RaiseEndOfCommand(11242);
        if (!AtKeyword("EXISTS"))
            RaiseAtToken(11241, kExistsMessage);
        IfExists = true;
        if (!NextToken())
            RaiseEndOfCommand(11243);
    }
    // MEMORY marks the table as in-memory and must be followed by the table name itself, so a
    // statement ending after MEMORY raises inside RequireToken.
    if (AtKeyword("MEMORY")) {
        InMemory = true;
        RequireToken();
        if (!IsNameOrReservedWord(Token))
            RaiseAtToken(11302, "Table name expected, but '%s' found at line %d, column %d");
    } else if (!IsNameOrReservedWord(Token)) {
        RaiseAtToken(11686, "Table name expected, but '%s' found at line %d, column %d");
    }
    TableName = Token.Text;
    // A statement that ends after the table lacks the "." before the index
    // name, which the message says.
    NextToken();
    if (Token.TokenType != tktDot)
        RaiseTokenExpected(30280, ".");
    if (!NextToken())
        RaiseEndOfCommand(30281);
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(11687, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    // The statement may end right after the index name; the only thing allowed to follow it is a
    // PASSWORD clause.
    if (!NextToken())
        return;
    if (!AtKeyword("PASSWORD"))
        RaiseAtToken(11689, "Unexpected token '%s' found at line %d, column %d");
    RequireToken();
    if (Token.TokenType != tktQuotedString)
        RaiseAtToken(30282, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                            "found at line %d, column %d");
    Password = Token.Text;
    // The quoted password must be the last token of the statement.
    if (NextToken())
        RaiseAtToken(11690, "Unexpected token '%s' found at line %d, column %d");
}
