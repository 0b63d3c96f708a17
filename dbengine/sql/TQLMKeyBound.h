#pragma once

#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <memory>
#include <string>

class TQLMExprNode;

// A top-level comparison of a table column with a constant that an index
// on the column can serve: the column's table name, the operator as read
// with the column on the left (eoEqual, eoLess, eoLessOrEqual, eoGreater,
// eoGreaterOrEqual), the constant in the column's own type and the
// comparison itself (a conjunct of the condition it came from).
struct TQLMKeyBound {
    std::string Column;
    uint8_t Op = 0;
    std::shared_ptr<const TQLMVariant> Value;
    TQLMExprNode* Conjunct = nullptr;
};
