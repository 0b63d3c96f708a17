/*
 * Binds the leading keywords of query and data-changing statements to factories that create their
 * command classes.
 */
#include "dbengine/sql/QLMSQLDataStatements.h"

#include "dbengine/sql/TQLMSQLCommand.h"
#include "dbengine/sql/TQLMSQLDelete.h"
#include "dbengine/sql/TQLMSQLInsert.h"
#include "dbengine/sql/TQLMSQLUnion.h"
#include "dbengine/sql/TQLMSQLUpdate.h"

void RegisterDataStatements() {
    RegisterSQLCommand("SELECT", &CreateSQLCommand<TQLMSQLUnion>);
    // A statement opening with a parenthesis is a query expression and goes to the union command,
    // as SELECT does.
    RegisterSQLCommand("(", &CreateSQLCommand<TQLMSQLUnion>);
    RegisterSQLCommand("INSERT", &CreateSQLCommand<TQLMSQLInsert>);
    RegisterSQLCommand("UPDATE", &CreateSQLCommand<TQLMSQLUpdate>);
    RegisterSQLCommand("DELETE", &CreateSQLCommand<TQLMSQLDelete>);
}
