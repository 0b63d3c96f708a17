/*
 * Evaluates [NOT] EXISTS by opening the subquery once and testing whether it has any row. It then
 * frees the query and keeps the logical result for later calls.
 */
#include "dbengine/sql/TQLMExprNodeSubQueryExists.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/QLMFieldTypes.h"

TQLMVariant& TQLMExprNodeSubQueryExists::GetValue() {
    if (done_)
        return result_;
    OpenQuery();
    const bool exists = !Query().IsEmpty();
    FreeQuery();
    result_.Clear(bftLogical);
    // Negated() flips the answer: under NOT EXISTS, a subquery with rows gives false.
    result_.SetAsBoolean(exists != Negated());
    done_ = true;
    return result_;
}

int TQLMExprNodeSubQueryExists::GetDataType() {
    return aftBoolean;
}
