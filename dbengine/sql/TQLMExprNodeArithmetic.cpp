#include "dbengine/sql/TQLMExprNodeArithmetic.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMVariant& TQLMExprNodeArithmetic::GetValue() {
    switch (op_) {
    case eoAdd:
    case eoMultiply:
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
        result_.Assign(Child(0)->GetValue(), true);
        result_.Divide(Child(1)->GetValue());
        break;
    default:
        throw EQLMException::CreateFmt(30121, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    return result_;
}
