/*
 * Decides a comparison either through Compare on both children's values or, when Prepare found a
 * column and a constant, straight from the column's stored integer bytes. Prepare records which
 * side holds the column. OrderOutcome and NullOutcome turn a column-versus-constant order into the
 * result Compare would give with the operands in their real places, and OutcomeHolds applies the
 * operator to that result. GetValue, PassesStored and ColumnTest all go through this chain; until
 * Prepare has run, column_ is null and they fall back or return false.
 */
#include "dbengine/sql/TQLMExprNodeComparison.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"

#include <utility>

TQLMExprNodeComparison::TQLMExprNodeComparison(uint8_t op, bool caseInsensitive,
                                               bool partialCompare, bool nullAware,
                                               std::unique_ptr<TQLMExprNode> left,
                                               std::unique_ptr<TQLMExprNode> right)
    : TQLMExprNode(op, caseInsensitive, partialCompare, std::move(left), std::move(right)),
      nullAware_(nullAware) {}

void TQLMExprNodeComparison::Prepare() {
    TQLMExprNode::Prepare();
    // The pointers are reset so that a re-prepared node never keeps a pairing from earlier
    // children.
    column_ = nullptr;
    constant_ = nullptr;
    if (ChildCount() != 2)
        return;
    // Both orders are tried: side 0 means the column is on the left and the constant on the right,
    // side 1 the reverse.
    for (int side = 0; side < 2; ++side) {
        auto* field = dynamic_cast<TQLMExprNodeField*>(Child(side));
        auto* constant = dynamic_cast<TQLMExprNodeConst*>(Child(1 - side));
        if (field == nullptr || constant == nullptr)
            continue;
        column_ = field;
        constant_ = constant;
        columnLeft_ = side == 0;
        const int columnType = field->GetDataType();
        const int constantType = constant->GetDataType();
        // Only a plain-text column with a wide constant is narrowed, and the constant's stored
        // result is changed in place.
        if ((columnType == aftChar || columnType == aftString) &&
            (constantType == aftWideChar || constantType == aftWideString))
            constant->Result().CastTo(bftString);
    }
}

// What Compare gives for these operands, read without filling the
// column's value: integers of any width compare as their common type does,
// and a null column sorts first.
bool TQLMExprNodeComparison::StoredIntegerOutcome(int& outcome) {
    if (!ReadsColumnAndConstant())
        return false;
    const TQLMVariant& fixed = constant_->Result();
    int64_t constant = 0;
    int64_t stored = 0;
    bool isNull = false;
    if (fixed.IsNull() ||
        !ReadIntegerValue(fixed.Data(), fixed.DataType(), fixed.DataSize(), constant) ||
        !column_->ReadStoredInteger(stored, isNull))
        return false;
    if (isNull) {
        outcome = NullOutcome();
        return true;
    }
    // For example, a stored 3 against the constant 5 gives order -1: crLess when the column is on
    // the left, crGreater when it is on the right (5 compared with 3).
    outcome = OrderOutcome(stored < constant ? -1 : constant < stored ? 1 : 0);
    return true;
}

bool TQLMExprNodeComparison::ReadsColumnAndConstant() const {
    // The fast path is taken only while the children are exactly the column and the constant that
    // Prepare recorded, in the recorded places.
    return column_ != nullptr && ChildCount() == 2 && Child(columnLeft_ ? 0 : 1) == column_ &&
           Child(columnLeft_ ? 1 : 0) == constant_;
}

int TQLMExprNodeComparison::OrderOutcome(int order) const {
    if (!columnLeft_)
        order = -order;
    return order < 0 ? crLess : order > 0 ? crGreater : crEqual;
}

int TQLMExprNodeComparison::NullOutcome() const {
    // When null-aware, the null operand is named as first or second; otherwise a null column sorts
    // first, so it is less on the left and greater on the right.
    return nullAware_ ? (columnLeft_ ? crFirstNull : crSecondNull)
                      : (columnLeft_ ? crLess : crGreater);
}

bool TQLMExprNodeComparison::ColumnTest(TQLMColumnTest& test) const {
    if (!ReadsColumnAndConstant())
        return false;
    const TQLMVariant& fixed = constant_->Result();
    int64_t constant = 0;
    if (fixed.IsNull() ||
        !ReadIntegerValue(fixed.Data(), fixed.DataType(), fixed.DataSize(), constant) ||
        !column_->IntegerColumn(test))
        return false;
    bool holds = false;
    // The verdict for a null column depends only on the operator and the side, so it is computed
    // once and stored as NullPasses.
    if (!OutcomeHolds(NullOutcome(), holds))
        return false;
    test.NullPasses = holds;
    test.Constant = constant;
    test.Passing = 0;
    // Each order of column against constant is passed through the operator; for example, ">=" with
    // the column on the left sets toEqual and toGreater.
    const std::pair<int, uint8_t> orders[] = {
        {-1, TQLMColumnTest::toLess}, {0, TQLMColumnTest::toEqual}, {1, TQLMColumnTest::toGreater}};
    for (const auto& [order, flag] : orders)
        if (OutcomeHolds(OrderOutcome(order), holds) && holds)
            test.Passing |= flag;
    return true;
}

bool TQLMExprNodeComparison::OutcomeHolds(int outcome, bool& value) const {
    switch (op_) {
    case eoEqual:
        value = outcome == crEqual;
        return true;
    case eoNotEqual:
        value = outcome != crEqual;
        return true;
    case eoGreater:
        value = outcome == crGreater;
        return true;
    case eoLess:
        value = outcome == crLess;
        return true;
    case eoGreaterOrEqual:
        value = outcome == crEqual || outcome == crGreater;
        return true;
    case eoLessOrEqual:
        value = outcome == crEqual || outcome == crLess;
        return true;
    default:
        return false;
    }
}

bool TQLMExprNodeComparison::PassesStored(bool& passes) {
    int outcome = crEqual;
    return StoredIntegerOutcome(outcome) && OutcomeHolds(outcome, passes);
}

TQLMVariant& TQLMExprNodeComparison::GetValue() {
    int outcome = crEqual;
    if (!StoredIntegerOutcome(outcome)) {
        const TQLMVariant& left = Child(0)->GetValue();
        const TQLMVariant& right = Child(1)->GetValue();
        // This is the general path: a full Compare with the node's null, partial and case flags.
        outcome = left.Compare(right, nullAware_, partialCompare_, caseInsensitive_);
    }
    bool value;
    // An operator code that is not a comparison raises 30117.
    if (!OutcomeHolds(outcome, value))
        throw EQLMException::CreateFmt(30117, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    // A result that already holds a truth value takes the new one in place.
    if (result_.DataType() != bftLogical)
        result_.Clear(bftLogical);
    result_.SetAsBoolean(value);
    return result_;
}

bool TQLMExprNodeComparison::IsJoinCondition(TQLMRelationalOperator* left,
                                             TQLMRelationalOperator* right) {
    // Only "=" between two column references can be a join condition.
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
        // A reference that matches more than once across both inputs is ambiguous: 10404 for the
        // first column, 10405 for the second.
        if (total > 1) {
            const std::string& table = fields[i]->TableName();
            const std::string name =
                table.empty() ? fields[i]->FieldName() : table + "." + fields[i]->FieldName();
            throw EQLMException::CreateFmt(i == 0 ? 10404 : 10405,
                                           "Ambiguous field reference to '%s'", {name});
        }
        // A column found in neither input makes this no join condition.
        if (total == 0)
            return false;
        *inLeft[i] = leftCount == 1;
    }
    // Because total is 1 here, each column lies in exactly one input; when both lie in the same
    // input the result is false.
    return firstInLeft != secondInLeft;
}
