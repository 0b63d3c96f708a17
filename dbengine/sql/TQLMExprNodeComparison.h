#pragma once

#include "dbengine/base/TQLMColumnTest.h"
#include "dbengine/sql/TQLMExprNode.h"

class TQLMExprNodeConst;
class TQLMExprNodeField;

// "=", "<>", ">", "<", ">=" and "<=" between the left and the right child.
// The result is a Boolean and never null. With the null-aware flag a
// comparison with a null operand is false, except "<>", which is true;
// without it nulls sort before every value and two nulls are equal.
class TQLMExprNodeComparison : public TQLMExprNode {
public:
    TQLMExprNodeComparison(uint8_t op, bool caseInsensitive, bool partialCompare, bool nullAware,
                           std::unique_ptr<TQLMExprNode> left, std::unique_ptr<TQLMExprNode> right);

    // Also turns a wide text constant compared with a plain text column
    // into plain text, so that the two compare as the column does.
    void Prepare() override;
    TQLMVariant& GetValue() override;
    // For a column of an integer type against a non-null integer constant.
    bool PassesStored(bool& passes) override;
    // The comparison as a test of the stored column (see TQLMColumnTest):
    // false unless it compares a column of an integer type with a non-null
    // whole number, as PassesStored does for every row.
    bool ColumnTest(TQLMColumnTest& test) const;
    // True for "=" between a column found only in `left` and a column found
    // only in `right` (either way round); 10404 / 10405 when the left / right
    // column is found more than once.
    bool IsJoinCondition(TQLMRelationalOperator* left, TQLMRelationalOperator* right) override;

    bool NullAware() const noexcept { return nullAware_; }
    void SetNullAware(bool value) noexcept { nullAware_ = value; }

private:
    // A column of an integer type against a non-null integer constant:
    // the outcome (a TQLMCompareResult) from the stored bytes, false when
    // the operands are not of that kind right now.
    bool StoredIntegerOutcome(int& outcome);
    // The column and the constant as StoredIntegerOutcome finds them.
    bool ReadsColumnAndConstant() const;
    // The outcome of a column compared with the constant: `order` < 0, 0 or
    // > 0 as the column's value is below, equal to or above it.
    int OrderOutcome(int order) const;
    int NullOutcome() const;
    // The operator applied to a compare outcome; false for an operator that
    // is no comparison.
    bool OutcomeHolds(int outcome, bool& value) const;

    bool nullAware_;
    // Set by Prepare when the children are a column and a constant.
    TQLMExprNodeField* column_ = nullptr;
    TQLMExprNodeConst* constant_ = nullptr;
    bool columnLeft_ = true;
};
