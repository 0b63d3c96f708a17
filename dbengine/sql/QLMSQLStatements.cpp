#include "dbengine/sql/QLMSQLStatements.h"

#include "dbengine/sql/TQLMCommit.h"
#include "dbengine/sql/TQLMRollback.h"
#include "dbengine/sql/TQLMStartTransaction.h"

void RegisterDataDefinitionStatements() {
    RegisterSQLCommand("START", &CreateSQLCommand<TQLMStartTransaction>);
    RegisterSQLCommand("COMMIT", &CreateSQLCommand<TQLMCommit>);
    RegisterSQLCommand("ROLLBACK", &CreateSQLCommand<TQLMRollback>);
}
