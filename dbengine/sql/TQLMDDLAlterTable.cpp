/*
 * Parses ALTER TABLE into Action and the names that action needs, while execution is left to other
 * methods. Parse reads the table name, dispatches on the action keyword through the Parse*
 * helpers, and then requires the statement to end. Each helper sets Action and its fields before
 * it stops.
 */
#include "dbengine/sql/TQLMDDLAlterTable.h"

#include "dbengine/base/EQLMException.h"

namespace {

constexpr const char* kActionMessage =
    "ADD, DROP or ALTER keyword expected, but '%s' found at line %d, column %d";

} // namespace

void TQLMDDLAlterTable::Parse() {
    NextToken(); // TABLE
    ParseTableName(30261);
    RequireToken();
    ParseAction();
    // Every action leaves the token after it current.
    if (!AtEnd())
        RaiseAtToken(11684, "Unexpected token '%s' found at line %d, column %d");
}

void TQLMDDLAlterTable::ParseAction() {
    // A token that is not a reserved word raises 30253. An unknown reserved word raises 30252 with
    // the same message.
    if (Token.TokenType != tktReservedWord)
        RaiseAtToken(30253, kActionMessage);
    if (AtKeyword("ADD")) {
        ParseAdd();
    } else if (AtKeyword("DROP")) {
        ParseDrop();
    } else if (AtKeyword("ALTER") || AtKeyword("MODIFY")) {
        // ALTER and MODIFY are synonyms, and each may be followed by an optional COLUMN.
        Action = ataAlterColumns;
        RequireToken();
        if (AtKeyword("COLUMN"))
            RequireToken();
        ParseElements();
        // This steps past the last token that ParseElements read, so the token after the action is
        // current as Parse expects.
        NextToken();
    } else if (AtKeyword("RENAME")) {
        ParseRename();
    } else {
        RaiseAtToken(30252, kActionMessage);
    }
}

void TQLMDDLAlterTable::ParseAdd() {
    RequireToken();
    if (AtKeyword("PRIMARY")) {
        Action = ataAddPrimaryKey;
        ParsePrimaryKey();
        return;
    }
    if (AtKeyword("FOREIGN")) {
        Action = ataAddForeignKey;
        ParseForeignKey();
        return;
    }
    Action = ataAddColumns;
    if (AtKeyword("COLUMN"))
        RequireToken();
    ParseElements();
    NextToken();
}

void TQLMDDLAlterTable::ParseDrop() {
    RequireToken();
    if (AtKeyword("CONSTRAINT")) {
        Action = ataDropConstraint;
        RequireToken();
        if (!IsName(Token))
            RaiseAtToken(11495, "Constraint name expected, but '%s' found at line %d, column %d");
        ConstraintName = Token.Text;
        // CASCADE or RESTRICT is optional. When neither follows, Cascade keeps its false default,
        // and RESTRICT also sets it to false.
        if (NextToken()) {
            if (!AtKeyword("CASCADE") && !AtKeyword("RESTRICT"))
                RaiseTokenExpected(11496, "CASCADE or RESTRICT");
            Cascade = AtKeyword("CASCADE");
            NextToken();
        }
        return;
    }
    Action = ataDropColumns;
    if (AtKeyword("COLUMN"))
        RequireToken();
    // The names may stand bare or in parentheses. With an opening parenthesis, a closing ')' must
    // follow the list, or the parser raises 30245.
    const bool parenthesised = Token.TokenType == tktLeftParenthesis;
    if (parenthesised)
        RequireToken();
    ReadNameList(DroppedColumns);
    if (parenthesised) {
        if (Token.TokenType != tktRightParenthesis)
            RaiseAtToken(30245, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
        NextToken();
    }
}

void TQLMDDLAlterTable::ParseRename() {
    RequireToken();
    TToken next;
    if (AtKeyword("TO") && !(LookAhead(next) && IsKeyword(next, "TO"))) {
        // RENAME TO new; a column called TO is renamed by RENAME TO TO new.
        Action = ataRenameTable;
        RequireToken();
        if (!IsNameOrReservedWord(Token))
            RaiseAtToken(30230, "Table name expected, but '%s' found at line %d, column %d");
        NewTableName = Token.Text;
        NextToken();
        return;
    }
    Action = ataRenameColumn;
    // COLUMN is skipped only when the next token is not TO. For example, RENAME COLUMN TO x
    // renames a column called COLUMN.
    if (AtKeyword("COLUMN") && LookAhead(next) && !IsKeyword(next, "TO"))
        RequireToken();
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
    // One RENAME adds exactly one entry to each of OldColumnNames and NewColumnNames.
    OldColumnNames.push_back(Token.Text);
    RequireToken();
    if (!AtKeyword("TO"))
        RaiseTokenExpected(30352, "TO");
    RequireToken();
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(30227, "Field name expected, but '%s' found at line %d, column %d");
    NewColumnNames.push_back(Token.Text);
    NextToken();
}
