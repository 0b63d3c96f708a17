/*
 * Rolls back the transaction of the query's database, raising 11683 when none is bound.
 */
#include "dbengine/sql/TQLMRollback.h"

#include "dbengine/access/TQLMBaseDatabase.h"

void TQLMRollback::Execute(TQLMQuery* query, bool, bool&, bool) {
    QueryDatabase(query, 11683).Rollback();
}
