#pragma once

#include "dbengine/sql/TQLMExprNodeSubQuery.h"

// operand [NOT] IN (SELECT ...): the subquery runs once and stays open; each
// evaluation looks the operand's value up in its first column (exactly, and
// a null finds a null).
class TQLMExprNodeSubQueryIN : public TQLMExprNodeSubQuery {
public:
    using TQLMExprNodeSubQuery::TQLMExprNodeSubQuery;

    // 10850 without operand.
    TQLMVariant& GetValue() override;
    int GetDataType() override;
    int32_t GetDataSize() override { return 0; }
};
