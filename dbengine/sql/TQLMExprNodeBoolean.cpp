/*
 * GetValue clears the result to a null Boolean and sends each operator to one evaluator, which
 * sets a truth value only when it is known; the NOT forms are then flipped. The evaluators read
 * children by position: child 0 is the tested value, and the list, the bounds or the pattern
 * follow it. An evaluator returns null (unknown) by leaving the result untouched, so each of them
 * relies on the Clear done first.
 */
#include "dbengine/sql/TQLMExprNodeBoolean.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMLikeMatch.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMVariant& TQLMExprNodeBoolean::GetValue() {
    // Clearing first is what makes every early return in an evaluator yield null.
    result_.Clear(bftLogical);
    switch (op_) {
    case eoNot:
        EvaluateNot();
        break;
    case eoAnd:
    case eoOr:
        EvaluateAndOr(op_ == eoAnd);
        break;
    case eoIn:
    case eoNotIn:
        EvaluateIn();
        break;
    case eoBetween:
    case eoNotBetween:
        EvaluateBetween();
        break;
    case eoLike:
    case eoNotLike:
        EvaluateLike();
        break;
    case eoIsNull:
    case eoIsNotNull:
        // IS NULL is true for a null child and IS NOT NULL for a non-null one, and both always set
        // a value.
        result_.SetAsBoolean(Child(0)->GetValue().IsNull() == (op_ == eoIsNull));
        break;
    default:
        throw EQLMException::CreateFmt(30116, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    // The NOT forms reuse the positive evaluators and flip their answer afterwards; an unknown
    // result stays null.
    if (op_ == eoNotIn || op_ == eoNotBetween || op_ == eoNotLike)
        NegateResult();
    return result_;
}

void TQLMExprNodeBoolean::NegateResult() {
    if (!result_.IsNull())
        result_.SetAsBoolean(!result_.GetAsBoolean());
}

void TQLMExprNodeBoolean::EvaluateNot() {
    const TQLMVariant& value = Child(0)->GetValue();
    if (!value.IsNull())
        result_.SetAsBoolean(!value.GetAsBoolean());
}

// A child that decides (false for AND, true for OR) ends the evaluation;
// otherwise any null child makes the result null.
void TQLMExprNodeBoolean::EvaluateAndOr(bool isAnd) {
    bool sawNull = false;
    for (auto& child : children_) {
        const TQLMVariant& value = child->GetValue();
        if (value.IsNull()) {
            sawNull = true;
            continue;
        }
        // For example, AND over (null, false) gives false here, while AND over (null, true) ends
        // the loop with sawNull set and stays null.
        if (value.GetAsBoolean() != isAnd) {
            result_.SetAsBoolean(!isAnd);
            return;
        }
    }
    if (!sawNull)
        result_.SetAsBoolean(isAnd);
}

void TQLMExprNodeBoolean::EvaluateIn() {
    const TQLMVariant& value = Child(0)->GetValue();
    if (value.IsNull())
        return;
    for (int32_t i = 1; i < ChildCount(); ++i) {
        const TQLMVariant& item = Child(i)->GetValue();
        // Null list items are skipped; the flags ask for a null-aware, whole-value,
        // case-insensitive compare.
        if (!item.IsNull() && value.Compare(item, true, false, true) == crEqual) {
            result_.SetAsBoolean(true);
            return;
        }
    }
    // When no item matches, the result is false even if some null item was skipped.
    result_.SetAsBoolean(false);
}

void TQLMExprNodeBoolean::EvaluateBetween() {
    const TQLMVariant& value = Child(0)->GetValue();
    const TQLMVariant& low = Child(1)->GetValue();
    const TQLMVariant& high = Child(2)->GetValue();
    if (value.IsNull() || low.IsNull() || high.IsNull())
        return;
    const int fromLow = value.Compare(low, true, false, true);
    const int toHigh = value.Compare(high, true, false, true);
    // Both ends are inclusive: 5 BETWEEN 5 AND 7 is true, and bounds given high first (7, 5) give
    // false.
    result_.SetAsBoolean((fromLow == crEqual || fromLow == crGreater) &&
                         (toHigh == crEqual || toHigh == crLess));
}

void TQLMExprNodeBoolean::EvaluateLike() {
    const TQLMVariant& value = Child(0)->GetValue();
    const TQLMVariant& pattern = Child(1)->GetValue();
    if (value.IsNull() || pattern.IsNull())
        return;
    // Operands with no common text type raise 30120; when the common type is wide, both sides are
    // matched as wide strings.
    const int common = GetCommonDataType(value.DataType(), pattern.DataType());
    if (!IsStringBaseFieldType(common))
        throw EQLMException::CreateFmt(30120, "Not string argument in function '%s'", {"LIKE"});
    bool matches;
    if (IsWideBaseFieldType(common))
        matches = MatchLikePatternWide(value.GetAsWideString(), pattern.GetAsWideString(),
                                       caseInsensitive_);
    else
        matches = MatchLikePattern(value.GetAsString(), pattern.GetAsString(), caseInsensitive_);
    result_.SetAsBoolean(matches);
}
