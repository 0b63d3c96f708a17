/*
 * Parses CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table (items) into the command's
 * fields. Parse walks the header keyword by keyword, using the expect helper for each fixed word.
 * ParseItems then reads the parenthesised list, which must end the statement.
 */
#include "dbengine/sql/TQLMDDLCreateIndex.h"

#include "dbengine/base/EQLMException.h"

namespace {

constexpr const char* kListMessage =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";

} // namespace

void TQLMDDLCreateIndex::Parse() {
    // Each expected word has two codes: a wrong token, and the end.
    const auto expect = [this](const char* word, int32_t wrongCode, int32_t endCode,
                               const char* format) {
        if (!NextToken())
            RaiseEndOfCommand(endCode);
        if (!AtKeyword(word))
            RaiseAtToken(wrongCode, format);
    };
    // Without UNIQUE this token is INDEX itself, so in both cases the following NextToken reaches
    // the index name.
    NextToken(); // UNIQUE or INDEX
    if (AtKeyword("UNIQUE")) {
        Unique = true;
        expect("INDEX", 30267, 30268,
               "'INDEX' keyword expected, but '%s' found at line %d, column %d");
    }
    // Reaching the end of the command right after INDEX raises 30266.
    if (!NextToken())
        throw EQLMException(30266, "Blank SQL command");
    if (AtKeyword("IF")) {
        expect("NOT", 11236, 11237, "'NOT' keyword expected, but '%s' found at line %d, column %d");
        expect("EXISTS", 11238, 11239,
               "'EXISTS' keyword expected, but '%s' found at line %d, column %d");
        IfNotExists = true;
        RequireToken();
    }
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
    IndexName = Token.Text;
    expect("ON", 30270, 30271, "'ON' keyword expected, but '%s' found at line %d, column %d");
    RequireToken();
    // The same missing table name raises 11301 after MEMORY and 30272 without it.
    if (AtKeyword("MEMORY")) {
        InMemory = true;
        RequireToken();
        if (!IsNameOrReservedWord(Token))
            RaiseAtToken(11301, "Table name expected, but '%s' found at line %d, column %d");
    } else if (!IsNameOrReservedWord(Token)) {
        RaiseAtToken(30272, "Table name expected, but '%s' found at line %d, column %d");
    }
    TableName = Token.Text;
    RequireToken();
    if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
    ParseItems();
    // Any token after the closing ')' raises 11685.
    if (NextToken())
        RaiseAtToken(11685, "Unexpected token '%s' found at line %d, column %d");
}

void TQLMDDLCreateIndex::ParseItems() {
    for (;;) {
        // Each pass reads the token after '(' or ','. An empty list such as "()" therefore raises
        // 30274, because ')' is not a name.
        RequireToken();
        // A PASSWORD "..." item can stand anywhere in the list and adds no field. When PASSWORD
        // appears more than once, the last one sets Password.
        if (AtKeyword("PASSWORD")) {
            RequireToken();
            if (Token.TokenType != tktQuotedString)
                RaiseAtToken(30275, "Quoted password expected (for PASSWORD \"passwordData\"), "
                                    "but '%s' found at line %d, column %d");
            Password = Token.Text;
            RequireToken();
            if (Token.TokenType != tktRightParenthesis && Token.TokenType != tktComma)
                RaiseAtToken(30276, kListMessage);
        } else {
            if (!IsNameOrReservedWord(Token))
                RaiseAtToken(30274, "Field name expected, but '%s' found at line %d, column %d");
            TQLMIndexField field;
            field.Name = Token.Text;
            RequireToken();
            // Words after the column: the four this engine knows set the
            // order and case; others (another dialect's) are passed over.
            while (Token.TokenType == tktString || Token.TokenType == tktReservedWord) {
                // When a column has several order words, the last one wins. For example, "a ASC
                // DESC" gives a descending field.
                if (AtKeyword("ASC") || AtKeyword("DESC"))
                    field.Descending = AtKeyword("DESC");
                else if (AtKeyword("CASE") || AtKeyword("NOCASE"))
                    field.CaseInsensitive = AtKeyword("NOCASE");
                RequireToken();
            }
            if (Token.TokenType != tktRightParenthesis && Token.TokenType != tktComma)
                RaiseAtToken(30276, kListMessage);
            Fields.push_back(field);
        }
        // The list ends only at ')', and a comma starts another item.
        if (Token.TokenType == tktRightParenthesis)
            return;
    }
}
