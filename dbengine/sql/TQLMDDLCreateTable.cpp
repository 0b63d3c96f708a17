/*
 * Parses CREATE TABLE: the table name, the parenthesised elements, then nothing more.
 */
#include "dbengine/sql/TQLMDDLCreateTable.h"

#include "dbengine/base/EQLMException.h"

void TQLMDDLCreateTable::Parse() {
    NextToken(); // TABLE
    ParseTableName(30249);
    RequireToken();
    ParseElements();
    CheckStatementEnd(30246);
}
