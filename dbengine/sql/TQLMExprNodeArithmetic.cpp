/*
 * Evaluates +, * (over two or more children, folded from left to right), unary minus and division,
 * writing into the node's own result. Any other operator raises 30121. The variant's own Add,
 * Multiply, Divide and Negate decide the type of the result and how nulls are treated.
 */
#include "dbengine/sql/TQLMExprNodeArithmetic.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMVariant& TQLMExprNodeArithmetic::GetValue() {
    switch (op_) {
    case eoAdd:
    case eoMultiply:
        // With two operands, the first is written straight into the result as their common type
        // where possible.
        if (ChildCount() == 2) {
            // The first value goes in as the common type at once, so that
            // the value of the row before keeps its block.
            const TQLMVariant& first = Child(0)->GetValue();
            const TQLMVariant& second = Child(1)->GetValue();
            // When the second operand is null, or the first cannot be stored as the common type, a
            // plain copy of the first is made instead.
            if (second.IsNull() ||
                !result_.AssignIntegerAs(first,
                                         GetCommonDataType(first.DataType(), second.DataType())))
                result_.Assign(first, true);
            if (op_ == eoAdd)
                result_.Add(second);
            else
                result_.Multiply(second);
            break;
        }
        // With more than two children, a + b + c is computed as (a + b) + c.
        result_.Assign(Child(0)->GetValue(), true);
        for (int32_t i = 1; i < ChildCount(); ++i) {
            const TQLMVariant& operand = Child(i)->GetValue();
            if (op_ == eoAdd)
                result_.Add(operand);
            else
                result_.Multiply(operand);
        }
        break;
    case eoNegate:
        result_.Assign(Child(0)->GetValue(), true);
        result_.Negate();
        break;
    case eoDivide:
        // Division takes the first child as the dividend and the second as the divisor; children
        // beyond two are not read.
        result_.Assign(Child(0)->GetValue(), true);
        result_.Divide(Child(1)->GetValue());
        break;
    default:
        throw EQLMException::CreateFmt(30121, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    return result_;
}
