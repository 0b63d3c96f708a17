#include "dbengine/sql/TQLMDDLRenameTable.h"

void TQLMDDLRenameTable::Parse() {
    if (!NextToken())
        RaiseEndOfCommand(30353);
    if (AtKeyword("TABLE"))
        ParseTableName(30354);
    else
        ReadTableName();
    RequireToken();
    if (!AtKeyword("TO"))
        RaiseTokenExpected(30355, "TO");
    RequireToken();
    if (!IsNameOrReservedWord(Token))
        RaiseAtToken(30230, "Table name expected, but '%s' found at line %d, column %d");
    Action = ataRenameTable;
    NewTableName = Token.Text;
    CheckStatementEnd(11688);
}
