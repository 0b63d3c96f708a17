#include "dbengine/sql/TQLMExprNodeComparison.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"

TQLMExprNodeComparison::TQLMExprNodeComparison(uint8_t op, bool caseInsensitive,
                                               bool partialCompare, bool nullAware,
                                               std::unique_ptr<TQLMExprNode> left,
                                               std::unique_ptr<TQLMExprNode> right)
    : TQLMExprNode(op, caseInsensitive, partialCompare, std::move(left), std::move(right)),
      nullAware_(nullAware) {}

void TQLMExprNodeComparison::Prepare() {
    TQLMExprNode::Prepare();
    if (ChildCount() != 2)
        return;
    for (int side = 0; side < 2; ++side) {
        auto* field = dynamic_cast<TQLMExprNodeField*>(Child(side));
        auto* constant = dynamic_cast<TQLMExprNodeConst*>(Child(1 - side));
        if (field == nullptr || constant == nullptr)
            continue;
        const int columnType = field->GetDataType();
        const int constantType = constant->GetDataType();
        if ((columnType == aftChar || columnType == aftString) &&
            (constantType == aftWideChar || constantType == aftWideString))
            constant->Result().CastTo(bftString);
    }
}

TQLMVariant& TQLMExprNodeComparison::GetValue() {
    const TQLMVariant& left = Child(0)->GetValue();
    const TQLMVariant& right = Child(1)->GetValue();
    const int outcome = left.Compare(right, nullAware_, partialCompare_, caseInsensitive_);
    bool value;
    switch (op_) {
    case eoEqual:
        value = outcome == crEqual;
        break;
    case eoNotEqual:
        value = outcome != crEqual;
        break;
    case eoGreater:
        value = outcome == crGreater;
        break;
    case eoLess:
        value = outcome == crLess;
        break;
    case eoGreaterOrEqual:
        value = outcome == crEqual || outcome == crGreater;
        break;
    case eoLessOrEqual:
        value = outcome == crEqual || outcome == crLess;
        break;
    default:
        throw EQLMException::CreateFmt(30117, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    // A result that already holds a truth value takes the new one in place.
    if (result_.DataType() != bftLogical)
        result_.Clear(bftLogical);
    result_.SetAsBoolean(value);
    return result_;
}

bool TQLMExprNodeComparison::IsJoinCondition(TQLMRelationalOperator* left,
                                             TQLMRelationalOperator* right) {
    if (op_ != eoEqual || ChildCount() != 2)
        return false;
    auto* first = dynamic_cast<TQLMExprNodeField*>(Child(0));
    auto* second = dynamic_cast<TQLMExprNodeField*>(Child(1));
    if (first == nullptr || second == nullptr)
        return false;
    bool firstInLeft = false;
    bool secondInLeft = false;
    const TQLMExprNodeField* fields[2] = {first, second};
    bool* inLeft[2] = {&firstInLeft, &secondInLeft};
    for (int i = 0; i < 2; ++i) {
        const int32_t leftCount = fields[i]->CountMatches(left);
        const int32_t total = leftCount + fields[i]->CountMatches(right);
        if (total > 1) {
            const std::string& table = fields[i]->TableName();
            const std::string name =
                table.empty() ? fields[i]->FieldName() : table + "." + fields[i]->FieldName();
            throw EQLMException::CreateFmt(i == 0 ? 10404 : 10405,
                                           "Ambiguous field reference to '%s'", {name});
        }
        if (total == 0)
            return false;
        *inLeft[i] = leftCount == 1;
    }
    return firstInLeft != secondInLeft;
}
