#pragma once

#include "dbengine/sql/TQLMExprNode.h"

// Logic and the predicates that are not comparisons: NOT, AND, OR, IN and
// NOT IN a list, BETWEEN and NOT BETWEEN, LIKE and NOT LIKE, IS NULL and IS
// NOT NULL. The result is a Boolean; it is null where SQL's three-valued
// logic says "unknown" (IS NULL and IS NOT NULL never are).
//
// IN and BETWEEN compare text without regard to case; LIKE follows the
// node's case-insensitive flag.
class TQLMExprNodeBoolean : public TQLMExprNode {
public:
    using TQLMExprNode::TQLMExprNode;

    TQLMVariant& GetValue() override;

private:
    void EvaluateNot();
    void EvaluateAndOr(bool isAnd);
    void EvaluateIn();
    void EvaluateBetween();
    void EvaluateLike();
    // Negates a non-null result (NOT IN, NOT BETWEEN, NOT LIKE).
    void NegateResult();
};
