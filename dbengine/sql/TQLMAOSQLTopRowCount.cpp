/*
 * Passes a table operator's rows through, so that TOP, ORDER BY and DISTINCT can be applied by the
 * base materialisation. Before the inputs execute, OrderInput hands the sort lists to the table,
 * and TOP's window too where nothing here filters the rows further. It then clears this operator's
 * own TOP settings. Materialize first tries TakeOverInputResult, which adopts the table's
 * temporary result when its fields match the shown columns. Otherwise the base materialisation
 * runs.
 */
#include "dbengine/sql/TQLMAOSQLTopRowCount.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>
#include <string>
#include <vector>

TQLMAOSQLTopRowCount::TQLMAOSQLTopRowCount(std::unique_ptr<TQLMAO> input)
    : TQLMAO(std::move(input), nullptr, "", "") {
    // left_ is the moved input; a null input is refused here.
    if (!left_)
        throw EQLMException(10380, "Nil pointer occured");
    tableName_ = left_->TableName();
    tableAlias_ = left_->TableAlias();
    // Column i mirrors the input's column i as a hidden link with no expression. OrderInput and
    // TakeOverInputResult rely on this identity mapping (SourceColumn equals position).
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
    // Once a result is taken over or copied, it holds the counted rows; before that, the input's
    // count stands.
    if (materialized_ && result_)
        return result_->RecordCount();
    return left_ ? left_->GetRecordCount() : 0;
}

void TQLMAOSQLTopRowCount::ExecuteInputs() {
    // The order and window must be set before the input executes, because the input uses them when
    // it materialises.
    OrderInput();
    TQLMAO::ExecuteInputs();
}

void TQLMAOSQLTopRowCount::Materialize() {
    // A failed takeover changes nothing, so the base materialisation can still run.
    if (!materialized_ && inputTookTop_ && TakeOverInputResult())
        return;
    TQLMAO::Materialize();
}

// Only a sort column that is a stored column of the table, by the name it has
// there, is the table's to sort by. TOP's window goes to the table only
// where this operator keeps every row it reads: its own TOP then counts
// nothing more.
bool TQLMAOSQLTopRowCount::OrderInput() {
    // DISTINCT, a sort by all columns, an input already materialised or one that already sorts
    // keeps the sort here.
    if (!orderBySet_ || !HasSortLists() || distinct_ || sortByAllColumns_ ||
        left_->IsMaterialized() || !left_->SortColumns().empty())
        return false;
    std::vector<std::string> names;
    std::vector<std::string> descending;
    std::vector<std::string> caseInsensitive;
    for (size_t k = 0; k < sortColumns_.size(); ++k) {
        const auto column = std::find_if(columns_.begin(), columns_.end(), [&](const auto& link) {
            return SameColumnName(link.Name, sortColumns_[k]);
        });
        const auto at = static_cast<int32_t>(column - columns_.begin());
        // The sort column must be an unchanged mirror of the input's column at the same index.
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
    // A negative row count means no limit; a first row above 1 is an offset. For example, first
    // row 3 with count 5 gives true.
    const bool top = topRowCount_ >= 0 || topFirstRow_ > 1;
    // The order alone was handed over, so true still holds.
    if (!top || (condition_ && !condition_->IsEmpty()) ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::TopRowsKept))
        return true;
    left_->SetTop(topFirstRow_, topRowCount_);
    // Set to -1 so the base materialisation does not apply the window a second time.
    topFirstRow_ = -1;
    topRowCount_ = -1;
    inputTookTop_ = true;
    // The table copies only the columns read here.
    if (columns_.size() == left_->Columns().size())
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].Hidden)
                left_->Columns()[i].Hidden = true;
    return true;
}

// Each shown column reads a column of the table that is a field of its
// result under the column's own name; none is computed or shown twice.
bool TQLMAOSQLTopRowCount::TakeOverInputResult() {
    TQLMTable* input = left_->ResultTable();
    const TQLMCursor* cursor = input != nullptr ? input->Handle() : nullptr;
    // Only a temporary result table is taken over.
    if (cursor == nullptr || !cursor->FieldDefs || !input->Temporary())
        return false;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    const std::vector<int32_t> visible = VisibleColumns();
    const std::vector<std::string> fields = NameResultFields(names, displayNames);
    std::vector<int32_t> fieldNumbers;
    std::vector<int32_t> sources;
    for (size_t i = 0; i < visible.size(); ++i) {
        const TQLMFieldLink& link = columns_[visible[i]];
        // A source column shown twice would need two fields of one result, so it is refused.
        if (link.Computed || link.SourceAO != left_.get() ||
            std::find(sources.begin(), sources.end(), link.SourceColumn) != sources.end())
            return false;
        sources.push_back(link.SourceColumn);
        const TQLMFieldLink& source = left_->Columns()[static_cast<size_t>(link.SourceColumn)];
        const int32_t field = cursor->FieldDefs->IndexOfName(fields[i]);
        // The input column must read exactly the result field that carries the shown name.
        if (field < 0 || source.SourceDataSet != input || source.SourceColumn != field)
            return false;
        fieldNumbers.push_back(field);
    }
    // All checks pass before the release, so an earlier false leaves the input untouched.
    result_ = left_->ReleaseResultTable();
    for (size_t i = 0; i < visible.size(); ++i) {
        TQLMFieldLink& link = columns_[visible[i]];
        link.SourceDataSet = result_.get();
        link.SourceColumn = fieldNumbers[i];
        link.SourceAO = nullptr;
    }
    for (TQLMFieldLink& link : columns_)
        if (link.Hidden) {
            // Its source is gone with the input.
            link.SourceAO = nullptr;
            link.SourceDataSet = nullptr;
        }
    rowWriter_.reset();
    if (HasSortLists() && useSortIndex_)
        UseSortIndex(*result_);
    if (projection_.Count() > 0)
        SetResultProjection(names, displayNames);
    result_->First();
    materialized_ = true;
    // The result table is now owned here, so the input is no longer read.
    FreeInputs();
    return true;
}
