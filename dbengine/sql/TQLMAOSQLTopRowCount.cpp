#include "dbengine/sql/TQLMAOSQLTopRowCount.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMExpression.h"

#include <algorithm>
#include <string>
#include <vector>

TQLMAOSQLTopRowCount::TQLMAOSQLTopRowCount(std::unique_ptr<TQLMAO> input)
    : TQLMAO(std::move(input), nullptr, "", "") {
    if (!left_)
        throw EQLMException(10380, "Nil pointer occured");
    tableName_ = left_->TableName();
    tableAlias_ = left_->TableAlias();
    for (int32_t i = 0; i < left_->ColumnCount(); ++i) {
        TQLMFieldLink link = left_->Columns()[i];
        link.Hidden = true;
        link.SourceAO = left_.get();
        link.SourceDataSet = nullptr;
        link.SourceColumn = i;
        link.Expression.reset();
        columns_.push_back(std::move(link));
    }
}

int64_t TQLMAOSQLTopRowCount::DoGetRecordCount() {
    if (materialized_ && result_)
        return result_->RecordCount();
    return left_ ? left_->GetRecordCount() : 0;
}

void TQLMAOSQLTopRowCount::ExecuteInputs() {
    SortInputKeepingTopRows();
    TQLMAO::ExecuteInputs();
}

// The table's rows sorted with equal keys in the order the table reads them
// are the rows this operator would sort so, in the same order; its own sort
// then orders the rows kept once more. Only a table read whole in its own
// order gives its rows in the order this operator would read them: not one
// with a condition (a walk of an index it bounds), nor one whose index gives
// the sort (equal keys in that index's order).
bool TQLMAOSQLTopRowCount::SortInputKeepingTopRows() {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::TopRowsKept) || !orderBySet_ ||
        !HasSortLists() || topRowCount_ < 0 || distinct_ || sortByAllColumns_ ||
        (condition_ && !condition_->IsEmpty()) || left_->IsMaterialized() ||
        !left_->SortColumns().empty() ||
        (left_->GetCondition() && !left_->GetCondition()->IsEmpty()))
        return false;
    const int64_t rows = std::max<int64_t>(topFirstRow_, 1) - 1 + topRowCount_;
    if (rows <= 0)
        return false;
    std::vector<std::string> names;
    std::vector<std::string> descending;
    std::vector<std::string> caseInsensitive;
    for (size_t k = 0; k < sortColumns_.size(); ++k) {
        // A sort column is a stored column of the table, by the name it has
        // there.
        const auto column = std::find_if(columns_.begin(), columns_.end(), [&](const auto& link) {
            return SameColumnName(link.Name, sortColumns_[k]);
        });
        const auto at = static_cast<int32_t>(column - columns_.begin());
        if (column == columns_.end() || at >= left_->ColumnCount() || column->Computed ||
            column->SourceAO != left_.get() || column->SourceColumn != at)
            return false;
        const TQLMFieldLink& source = left_->Columns()[static_cast<size_t>(at)];
        if (source.Computed || !SameColumnName(source.Name, column->Name))
            return false;
        names.push_back(source.Name);
        if (sortDirections_[k] == "DESC")
            descending.push_back(source.Name);
        if (sortCases_[k] == "NO_CASE")
            caseInsensitive.push_back(source.Name);
    }
    left_->SetOrderBy(JoinColumnNames(names), JoinColumnNames(descending),
                      JoinColumnNames(caseInsensitive), "", true);
    if (left_->IndexServesSort()) {
        left_->SetOrderBy("", "", "", "", false);
        return false;
    }
    // The table copies only the columns read here.
    if (columns_.size() == left_->Columns().size())
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].Hidden)
                left_->Columns()[i].Hidden = true;
    left_->KeepFirstSortedRows(rows);
    return true;
}
