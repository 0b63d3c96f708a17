#pragma once

#include "dbengine/sql/TQLMExpression.h"

#include <memory>
#include <string>
#include <vector>

// One item of a select list (also a GROUP BY column or one column of a join
// column list): a plain column reference, a table's "*", or a computed
// expression with an optional alias. Items are copied freely: a copy shares
// the expression, which the relational operator that projects it then reads.
struct TQLMSelectListItem {
    std::string TableName;          // table name or alias as written; may be empty
    bool AllColumnsOfTable = false; // written as table name, "." and "*"
    std::string ColumnName;
    bool Computed = false;                      // the item is an expression, not a plain column
    std::shared_ptr<TQLMExpression> Expression; // none for a plain column
    std::string Alias;

    bool IsPlainColumn() const noexcept { return !Computed && !AllColumnsOfTable; }
};

// GROUP BY columns, join column lists and CORRESPONDING BY lists.
using TQLMFields = std::vector<TQLMSelectListItem>;
