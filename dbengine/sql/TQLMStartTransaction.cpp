/*
 * Parses START TRANSACTION, requiring TRANSACTION as the token after START, and on execution
 * starts a transaction on the query's database.
 */
#include "dbengine/sql/TQLMStartTransaction.h"

#include "dbengine/access/TQLMBaseDatabase.h"

void TQLMStartTransaction::Parse() {
    if (!NextToken())
        RaiseEndOfCommand(10845);
    if (!AtKeyword("TRANSACTION"))
        RaiseAtToken(10846, "SQL token expected, but '%s' found at line %d, column %d");
}

void TQLMStartTransaction::Execute(TQLMQuery* query, bool, bool&, bool) {
    QueryDatabase(query, 11681).StartTransaction();
}
