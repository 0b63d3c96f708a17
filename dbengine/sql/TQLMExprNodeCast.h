#pragma once

#include "dbengine/sql/TQLMExprNode.h"

// CAST of the one child to an advanced field type.
class TQLMExprNodeCast : public TQLMExprNode {
public:
    TQLMExprNodeCast(int targetType, std::unique_ptr<TQLMExprNode> operand);

    // The operand's value converted to the target's base type.
    TQLMVariant& GetValue() override;
    int GetDataType() override { return targetType_; }

private:
    uint8_t targetType_;
};
