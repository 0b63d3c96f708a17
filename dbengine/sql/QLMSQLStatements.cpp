/*
 * Binds the leading keywords of definition and transaction statements to factories for their
 * command classes.
 */
#include "dbengine/sql/QLMSQLStatements.h"

#include "dbengine/sql/TQLMCommit.h"
#include "dbengine/sql/TQLMDDLAlterTable.h"
#include "dbengine/sql/TQLMDDLCreateIndex.h"
#include "dbengine/sql/TQLMDDLCreateTable.h"
#include "dbengine/sql/TQLMDDLDropIndex.h"
#include "dbengine/sql/TQLMDDLDropTable.h"
#include "dbengine/sql/TQLMDDLRenameTable.h"
#include "dbengine/sql/TQLMRollback.h"
#include "dbengine/sql/TQLMStartTransaction.h"

void RegisterDataDefinitionStatements() {
    // The CREATE and DROP keys carry their second word, which tells the table commands from the
    // index ones.
    RegisterSQLCommand("CREATE TABLE", &CreateSQLCommand<TQLMDDLCreateTable>);
    RegisterSQLCommand("DROP TABLE", &CreateSQLCommand<TQLMDDLDropTable>);
    RegisterSQLCommand("ALTER TABLE", &CreateSQLCommand<TQLMDDLAlterTable>);
    RegisterSQLCommand("RENAME", &CreateSQLCommand<TQLMDDLRenameTable>);
    RegisterSQLCommand("CREATE INDEX", &CreateSQLCommand<TQLMDDLCreateIndex>);
    RegisterSQLCommand("DROP INDEX", &CreateSQLCommand<TQLMDDLDropIndex>);
    // START alone selects the transaction-start command, as RENAME alone selects the table rename.
    RegisterSQLCommand("START", &CreateSQLCommand<TQLMStartTransaction>);
    RegisterSQLCommand("COMMIT", &CreateSQLCommand<TQLMCommit>);
    RegisterSQLCommand("ROLLBACK", &CreateSQLCommand<TQLMRollback>);
}
