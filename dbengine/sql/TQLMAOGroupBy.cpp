/*
 * Builds the GROUP BY operator's columns as hidden copies of its input's, resolves the GROUP BY
 * list to those columns and checks the projection against it. The constructor asks the input for
 * rows sorted by the group columns. Execute may instead clear that order and have the operator
 * group rows of its own, and it drops those rows whether the run ends or throws. DoFirst fixes the
 * accumulated expressions before reading, and DoNext stops after the one row of a whole-input
 * group or of an empty input's aggregates.
 */
#include "dbengine/sql/TQLMAOGroupBy.h"

#include "dbengine/access/TQLMKeyBytesSort.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMExpression.h"

#include <algorithm>

TQLMAOGroupBy::~TQLMAOGroupBy() = default;

TQLMAOGroupBy::TQLMAOGroupBy(std::unique_ptr<TQLMAO> input, const TQLMFields* groupBy)
    : TQLMAO(std::move(input), nullptr, "", ""),
      singleGroup_(groupBy == nullptr || groupBy->empty()) {
    if (!left_)
        throw EQLMException(10344, "Nil pointer occured");
    keepHidden_ = true;
    // Column i mirrors input column i (SourceAO and SourceColumn point back to it), so later code
    // can map a column of this operator straight onto the input. Every copy starts hidden, and
    // only the projection shows columns.
    for (int32_t i = 0; i < left_->ColumnCount(); ++i) {
        const TQLMFieldLink& source = left_->Columns()[i];
        TQLMFieldLink link;
        link.Name = source.Name;
        link.TableName = source.TableName;
        link.TableAlias = source.TableAlias;
        link.DataType = source.DataType;
        link.Extra = source.Extra;
        link.Size = source.Size;
        link.Computed = source.Computed;
        link.Aggregated = source.Aggregated;
        link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
        link.BlobCompressionMode = source.BlobCompressionMode;
        link.BlobBlockSize = source.BlobBlockSize;
        link.Hidden = true;
        link.SourceAO = left_.get();
        link.SourceColumn = i;
        columns_.push_back(std::move(link));
    }
    // Without a GROUP BY list, no previous keys are stored and the input is not reordered: the
    // whole input is a single group.
    if (singleGroup_)
        return;
    std::vector<std::string> names;
    for (size_t i = 0; i < groupBy->size(); ++i) {
        const TQLMSelectListItem& item = (*groupBy)[i];
        // previousKey_ holds one slot per GROUP BY item, at the same index as the item's entry in
        // groupColumns_.
        previousKey_.push_back(std::make_unique<TQLMVariant>());
        std::vector<int32_t> found;
        const int32_t count = FindField(item.ColumnName, item.TableName, true, &found, false);
        // A name that matches two columns (count 2) is refused just like one that matches none.
        if (count != 1 || found.size() != 1)
            throw EQLMException::CreateFmt(
                10343,
                "Invalid field for join operation. Table name = '%s', "
                "FieldName = '%s', i = %d, FieldExists = %d",
                {item.TableName, item.ColumnName, static_cast<int32_t>(i), count});
        groupColumns_.Append(found[0]);
        names.push_back(columns_[found[0]].Name);
    }
    groupOrder_ = JoinColumnNames(names);
    // Sorting by groupOrder_ is what lets a group end where a key value changes.
    OrderInputByGroups();
}

void TQLMAOGroupBy::SetProjection(const TQLMFields& items, int32_t lastIndex, bool /*distinct*/) {
    // DISTINCT is always passed on as false.
    TQLMAO::SetProjection(items, lastIndex, false);
    // Items past lastIndex are ignored; for example, lastIndex 4 with 3 items checks all 3.
    const int32_t count = std::min<int32_t>(lastIndex + 1, static_cast<int32_t>(items.size()));
    for (int32_t i = 0; i < count; ++i) {
        const TQLMSelectListItem& item = items[i];
        if (item.Computed || item.AllColumnsOfTable || item.ColumnName == "*")
            continue;
        std::vector<int32_t> found;
        FindField(item.ColumnName, item.TableName, false, &found, false);
        if (found.empty())
            throw EQLMException::CreateFmt(10341, "Cannot find field %s in table %s",
                                           {item.ColumnName, item.TableName});
        // Every column a name matches must be grouped, not just one of them.
        for (int32_t column : found)
            if (!IsGrouped(column))
                throw EQLMException::CreateFmt(
                    10342,
                    "Field is not included in GROUP BY list. Table name = '%s', Field name = "
                    "'%s', FieldNo = %d, Found field name = '%s'",
                    {item.TableName, item.ColumnName, column, columns_[column].Name});
    }
}

// A grouped column selected more than once is projected as copies of it,
// which read the same input column.
bool TQLMAOGroupBy::IsGrouped(int32_t column) const {
    if (groupColumns_.Contains(column))
        return true;
    const TQLMFieldLink& link = columns_[column];
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink& grouped = columns_[groupColumns_[i]];
        // A computed column is never treated as a copy, even when its link points at the same
        // input column.
        if (!link.Computed && link.SourceAO == grouped.SourceAO &&
            link.SourceColumn == grouped.SourceColumn)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- aggregates

// Copies of a projected column share its expression: each expression once.
std::vector<TQLMExpression*> TQLMAOGroupBy::AggregateExpressions() {
    std::vector<TQLMExpression*> expressions;
    if (hasAggregates_)
        for (const TQLMFieldLink& link : columns_)
            if (link.Aggregated && link.Expression &&
                std::find(expressions.begin(), expressions.end(), link.Expression.get()) ==
                    expressions.end())
                expressions.push_back(link.Expression.get());
    // HAVING joins the list only when it holds aggregates, and it is added after the projected
    // ones.
    if (condition_ && condition_->IsAggregated())
        expressions.push_back(condition_.get());
    return expressions;
}

void TQLMAOGroupBy::ResetAggregates() {
    for (TQLMExpression* expression : accumulated_)
        expression->ResetAggregates();
}

void TQLMAOGroupBy::Accumulate() {
    for (TQLMExpression* expression : accumulated_)
        expression->AccumulateAggregates();
}

// ---------------------------------------------------------------- reading

void TQLMAOGroupBy::Execute(bool executeFlag) {
    // SortsRowsItself runs last and only if the other tests pass, because it binds HAVING as a
    // side effect.
    ownRows_ = !materialized_ && !singleGroup_ && !distinct_ && SortsRowsItself();
    if (ownRows_) {
        // Clearing the input's order lets the input be read once in its own order instead of
        // through a sort index.
        left_->SetOrderBy("", "", "", "", false);
        left_->SetRowsReadOnce(true);
    }
    try {
        TQLMAO::Execute(executeFlag);
    } catch (...) {
        // The group rows are released on the exception path as well as after a normal run.
        ForgetRows();
        throw;
    }
    ForgetRows();
}

// The groups of rows of its own are formed by CopyRows.
void TQLMAOGroupBy::DoFirst() {
    accumulated_ = AggregateExpressions();
    FirstOrdered();
}

void TQLMAOGroupBy::DoNext() {
    // A single group, or an empty input's aggregate row, yields exactly one row.
    if (singleGroup_ || aggregatesOnly_) {
        end_ = true;
        return;
    }
    NextOrdered();
}

int64_t TQLMAOGroupBy::DoGetRecordCount() {
    if (materialized_)
        return TQLMAO::DoGetRecordCount();
    // With no input there are no rows, so the count is 0.
    return left_ ? left_->GetRecordCount() : 0;
}
