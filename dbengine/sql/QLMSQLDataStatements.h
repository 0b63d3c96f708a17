#pragma once

// Registers the query and data-changing statements (SELECT and query
// expressions, INSERT, UPDATE, DELETE) with the processor's command
// registry; RegisterSQLEngine calls it at start-up.
void RegisterDataStatements();
