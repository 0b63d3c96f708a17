/*
 * Decides whether a bound condition tree can be evaluated for any row without raising.
 * ConditionCannotRaise accepts leaves whose type is not a BLOB, then recurses into the children.
 * Above the leaves it accepts only comparisons of compatible types, integer sums and products that
 * wrap, constant arithmetic that evaluates now, and the boolean connectives; every other node kind
 * is refused. ValuesCompareSafely answers the same question for a pair of base types.
 */
#include "dbengine/sql/QLMSafeConditions.h"

#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeArithmetic.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"

#include <exception>
#include <vector>

namespace {

// Integers of any width and the three floating-point types count as numbers.
bool IsNumber(int base) {
    return IsIntegerBaseType(base) || base == bftSingle || base == bftFloat || base == bftExtended;
}

// Integer sums and products of these types wrap instead of raising.
bool WrapsOnOverflow(int base) {
    return base == bftSignedInt32 || base == bftSignedInt64 || base == bftUnsignedInt32;
}

int BaseTypeOf(TQLMExprNode& node) {
    return AdvancedToBaseFieldType(node.GetDataType());
}

// Whether each operand is an integer and each step of a sum or product,
// taken left to right in their common type, is of a type that wraps.
bool WrapsThroughout(TQLMExprNode& node) {
    int type = 0;
    // The first operand only seeds the running type; from the second on, each common type must be
    // one that wraps.
    for (int32_t i = 0; i < node.ChildCount(); ++i) {
        const int operand = BaseTypeOf(*node.Child(i));
        if (!IsIntegerBaseType(operand))
            return false;
        type = i == 0 ? operand : GetCommonDataType(type, operand);
        if (i > 0 && !WrapsOnOverflow(type))
            return false;
    }
    // A lone operand is not a sum or product, so it does not qualify.
    return node.ChildCount() >= 2;
}

// Arithmetic over constants alone gives the same value for every row: it
// fails for none when it does not fail now.
bool ConstantAndSound(TQLMExprNode& node) {
    // Walks the tree without recursion; one node that is neither a constant nor arithmetic, such
    // as a field, rejects the whole tree.
    std::vector<TQLMExprNode*> pending{&node};
    while (!pending.empty()) {
        TQLMExprNode* part = pending.back();
        pending.pop_back();
        if (dynamic_cast<TQLMExprNodeConst*>(part) == nullptr &&
            dynamic_cast<TQLMExprNodeArithmetic*>(part) == nullptr)
            return false;
        for (int32_t i = 0; i < part->ChildCount(); ++i)
            pending.push_back(part->Child(i));
    }
    try {
        // One evaluation decides: any std::exception counts as a possible failure.
        node.GetValue();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool ValuesCompareSafely(int first, int second) {
    const bool narrow = first == bftChar || first == bftString;
    const bool wide = first == bftWideChar || first == bftWideString;
    // Narrow and wide texts never pair, so a char compared with a wide string gives false.
    return (IsNumber(first) && IsNumber(second)) ||
           (narrow && (second == bftChar || second == bftString)) ||
           (wide && (second == bftWideChar || second == bftWideString));
}

bool ConditionCannotRaise(TQLMExprNode& node) {
    // At the leaves, columns and constants are sound unless they hold BLOBs.
    if (dynamic_cast<TQLMExprNodeField*>(&node) != nullptr ||
        dynamic_cast<TQLMExprNodeConst*>(&node) != nullptr)
        return !IsBLOBBaseFieldType(BaseTypeOf(node));
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (!ConditionCannotRaise(*node.Child(i)))
            return false;
    const uint8_t op = node.Operator();
    if (dynamic_cast<TQLMExprNodeComparison*>(&node) != nullptr) {
        // Only codes from eoEqual to eoLessOrEqual with two operands pass; LIKE and the other
        // comparison codes are refused.
        if (op < eoEqual || op > eoLessOrEqual || node.ChildCount() != 2)
            return false;
        const int left = BaseTypeOf(*node.Child(0));
        const int right = BaseTypeOf(*node.Child(1));
        // Stricter than ValuesCompareSafely for texts, which must share the exact base type here.
        return left == right || (IsNumber(left) && IsNumber(right));
    }
    if (dynamic_cast<TQLMExprNodeArithmetic*>(&node) != nullptr)
        return ((op == eoAdd || op == eoMultiply) && WrapsThroughout(node)) ||
               ConstantAndSound(node);
    return dynamic_cast<TQLMExprNodeBoolean*>(&node) != nullptr &&
           (op == eoNot || op == eoAnd || op == eoOr || op == eoIsNull || op == eoIsNotNull);
}
