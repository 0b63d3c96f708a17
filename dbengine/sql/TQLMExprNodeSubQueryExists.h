#pragma once

#include "dbengine/sql/TQLMExprNodeSubQuery.h"

// [NOT] EXISTS (SELECT ...): true when the subquery gives a row; it runs
// once, at the first evaluation.
class TQLMExprNodeSubQueryExists : public TQLMExprNodeSubQuery {
public:
    using TQLMExprNodeSubQuery::TQLMExprNodeSubQuery;

    TQLMVariant& GetValue() override;
    int GetDataType() override;
    int32_t GetDataSize() override { return 0; }
};
