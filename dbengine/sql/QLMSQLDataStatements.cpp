#include "dbengine/sql/QLMSQLDataStatements.h"

#include "dbengine/sql/TQLMSQLCommand.h"
#include "dbengine/sql/TQLMSQLInsert.h"

void RegisterDataStatements() {
    RegisterSQLCommand("INSERT", &CreateSQLCommand<TQLMSQLInsert>);
}
