#pragma once

// Registration of the statement classes with the processor's command
// registry (TQLMSQLCommand.h); RegisterSQLEngine calls each at start-up.

// CREATE/DROP/ALTER/RENAME TABLE, CREATE/DROP INDEX, START TRANSACTION,
// COMMIT and ROLLBACK.
void RegisterDataDefinitionStatements();
