/*
 * Parses DROP TABLE: the table name, an optional CASCADE or RESTRICT, then the end of the
 * statement.
 */
#include "dbengine/sql/TQLMDDLDropTable.h"

void TQLMDDLDropTable::Parse() {
    NextToken(); // TABLE
    ParseTableName(30251);
    NextToken();
    // RESTRICT is consumed only so that Cascade stays false.
    if (AtKeyword("CASCADE") || AtKeyword("RESTRICT")) {
        Cascade = AtKeyword("CASCADE");
        NextToken();
    }
    if (!AtEnd())
        RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
}
