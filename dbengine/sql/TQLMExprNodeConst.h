#pragma once

#include "dbengine/sql/TQLMExprNode.h"

// A constant: its value is the node's result, filled by whoever builds it.
class TQLMExprNodeConst : public TQLMExprNode {
public:
    TQLMExprNodeConst() : TQLMExprNode(0, false, false) {}
    // A copy of `value`.
    explicit TQLMExprNodeConst(const TQLMVariant& value);

    TQLMVariant& GetValue() override { return result_; }
    // The advanced type of the value's base type.
    int GetDataType() override;
    // Bytes of a text value without its terminator; 0 for other values.
    int32_t GetDataSize() override;
    bool RefersOnlyTo(TQLMRelationalOperator*) override { return true; }
};
