#pragma once

class TQLMExprNode;

// Conditions that a join may test on other rows than the join as written,
// and in another order, without changing an answer: they fail for no row.

// Whether values of the two base types compare without a conversion that
// can fail, and equal the same whichever is compared with the other:
// numbers (integers meet floats as floats), and texts of one width.
bool ValuesCompareSafely(int firstBaseType, int secondBaseType);

// Whether the bound condition raises for no row: comparisons of columns and
// constants whose types meet without a failing conversion, over integer
// sums and products that wrap and arithmetic over constants that does not
// fail now, joined by AND, OR and NOT, and IS [NOT] NULL.
bool ConditionCannotRaise(TQLMExprNode& node);
