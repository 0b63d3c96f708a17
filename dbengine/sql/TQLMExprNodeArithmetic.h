#pragma once

#include "dbengine/sql/TQLMExprNode.h"

// Addition of all children (texts concatenate), negation of the one child,
// multiplication of all children and division of the first child by the
// second, with the value type's own rules for types and nulls.
class TQLMExprNodeArithmetic : public TQLMExprNode {
public:
    using TQLMExprNode::TQLMExprNode;

    TQLMVariant& GetValue() override;
};
