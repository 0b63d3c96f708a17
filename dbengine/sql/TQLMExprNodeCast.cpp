/*
 * Evaluates the child, copies its value into the result and converts that copy to the base type of
 * the target advanced type, which GetDataType reports.
 */
#include "dbengine/sql/TQLMExprNodeCast.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMExprNodeCast::TQLMExprNodeCast(int targetType, std::unique_ptr<TQLMExprNode> operand)
    : TQLMExprNode(eoCast, false, false, std::move(operand)),
      targetType_(static_cast<uint8_t>(targetType)) {}

TQLMVariant& TQLMExprNodeCast::GetValue() {
    result_.Assign(Child(0)->GetValue(), true);
    result_.CastTo(AdvancedToBaseFieldType(targetType_));
    return result_;
}
