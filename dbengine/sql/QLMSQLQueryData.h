#pragma once

class TQLMExpression;
class TQLMQuery;

// Gives an expression of a statement what its subqueries and LASTAUTOINC
// calls need of the query the statement runs for: the database, session and
// in-memory flag, and the processor's parameters. Nothing without a query.
void SetExpressionQueryData(TQLMExpression& expression, TQLMQuery* query);
