#include "dbengine/sql/TQLMSQLCursorCommand.h"

#include "dbengine/sql/QLMSQLQueryData.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMExpressionParser.h"

TQLMSQLCursorCommand::TQLMSQLCursorCommand(TQLMLexer& lexer, TQLMQuery* query)
    : TQLMSQLCommand(lexer, query) {}

TQLMSQLCursorCommand::~TQLMSQLCursorCommand() = default;

void TQLMSQLCursorCommand::Execute(TQLMQuery*, bool, bool&, bool) {
    throw EQLMNotBuilt("Running queries is not built yet: the relational operators are missing");
}

std::unique_ptr<TQLMExpression> TQLMSQLCursorCommand::NewExpression() const {
    auto expression = std::make_unique<TQLMExpression>();
    SetExpressionQueryData(*expression, Query);
    return expression;
}
