/*
 * Copies the query's database, session and in-memory flag into an expression, plus a pointer to
 * the processor's parameters when a processor exists; a null query changes nothing.
 */
#include "dbengine/sql/QLMSQLQueryData.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/TQLMSQLProcessor.h"
#include "dbengine/sql/TQLMExpression.h"

void SetExpressionQueryData(TQLMExpression& expression, TQLMQuery* query) {
    if (query == nullptr)
        return;
    expression.DatabaseName = query->DatabaseName();
    expression.SessionName = query->SessionName();
    expression.InMemory = query->InMemory();
    if (query->Processor() != nullptr)
        expression.Params = &query->Processor()->Params;
}
