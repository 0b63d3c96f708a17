#include "dbengine/sql/TQLMAOGroupBy.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExprNodeAggregated.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMUnreadColumnsScope.h"

#include <algorithm>

namespace {

// The groups a GROUP BY keeps in slots, each with its running aggregates
// and its key (a few hundred bytes): past them the input is sorted.
constexpr size_t kMostGroupSlots = 100'000;

} // namespace

struct TQLMAOGroupBy::TSlot {
    bool Started = false;
    std::vector<std::unique_ptr<TQLMExprNodeAggregated::TState>> States;
    TBookmark Last;
};

TQLMAOGroupBy::~TQLMAOGroupBy() = default;

TQLMAOGroupBy::TQLMAOGroupBy(std::unique_ptr<TQLMAO> input, const TQLMFields* groupBy)
    : TQLMAO(std::move(input), nullptr, "", ""),
      singleGroup_(groupBy == nullptr || groupBy->empty()) {
    if (!left_)
        throw EQLMException(10344, "Nil pointer occured");
    keepHidden_ = true;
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
    if (singleGroup_)
        return;
    std::vector<std::string> names;
    for (size_t i = 0; i < groupBy->size(); ++i) {
        const TQLMSelectListItem& item = (*groupBy)[i];
        previousKey_.push_back(std::make_unique<TQLMVariant>());
        std::vector<int32_t> found;
        const int32_t count = FindField(item.ColumnName, item.TableName, true, &found, false);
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
    OrderInputByGroups();
}

// The input sorted on the group columns, equal keys in the order they came.
void TQLMAOGroupBy::OrderInputByGroups() {
    left_->SetOrderBy(groupOrder_, "", "", "", true);
    left_->SetSortTiesByArrival(true);
}

void TQLMAOGroupBy::SetProjection(const TQLMFields& items, int32_t lastIndex, bool /*distinct*/) {
    TQLMAO::SetProjection(items, lastIndex, false);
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
    if (condition_ && condition_->IsAggregated())
        expressions.push_back(condition_.get());
    return expressions;
}

void TQLMAOGroupBy::ResetAggregates() {
    for (TQLMExpression* expression : AggregateExpressions())
        expression->ResetAggregates();
}

void TQLMAOGroupBy::Accumulate() {
    for (TQLMExpression* expression : accumulated_)
        expression->AccumulateAggregates();
}

// ---------------------------------------------------------------- groups

void TQLMAOGroupBy::StoreKey() {
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink& link = columns_[groupColumns_[i]];
        left_->GetColumnValue(*previousKey_[i], link.SourceColumn, true);
    }
}

bool TQLMAOGroupBy::KeyChanged() {
    TQLMVariant value;
    bool changed = false;
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink& link = columns_[groupColumns_[i]];
        left_->GetColumnValue(value, link.SourceColumn, true);
        TQLMVariant& previous = *previousKey_[i];
        if (value.Compare(previous, false, false, false) != crEqual)
            changed = true;
        previous.Assign(value, true);
    }
    return changed;
}

void TQLMAOGroupBy::ReadGroup() {
    ResetAggregates();
    StoreKey();
    Accumulate();
    left_->Next();
    while (!left_->Eof()) {
        if (KeyChanged()) {
            left_->ResultTable()->Prior();
            return;
        }
        Accumulate();
        left_->Next();
    }
}

// ---------------------------------------------------------------- slots

// The input is read in the order its rows came while the groups fit their
// slots.
void TQLMAOGroupBy::Execute(bool executeFlag) {
    slotted_ = !materialized_ && !singleGroup_ && CanUseSlots();
    if (slotted_) {
        left_->SetOrderBy("", "", "", "", false);
        left_->SetSortTiesByArrival(false);
    }
    // Asked before: a table handed out takes its condition as its filter.
    mayLeaveSlots_ = slotted_ && MayOutgrowSlots();
    TQLMAO::Execute(executeFlag);
}

// A table of more rows than the slots hold groups, read whole and handed out
// as it is: it can still be copied and sorted once the groups outgrow the
// slots. By a MEMO column only where the sorted copy writes its texts anew
// in key order (plain ones): otherwise it would read each row's text at
// random.
bool TQLMAOGroupBy::MayOutgrowSlots() const {
    const auto* table = dynamic_cast<const TQLMAOTable*>(left_.get());
    const TQLMFieldLink& key = columns_[groupColumns_[0]];
    return table != nullptr && table->ReadsWholeBaseTable() &&
           (!TQLMGroupKeyIndex::TakesByText(key.DataType) ||
            (key.BlobCompressionAlgorithm == 0 &&
             QLMShortcuts::On(QLMShortcuts::TShortcut::KeyTextsAnew))) &&
           table->BaseTable()->RecordCount() > static_cast<int64_t>(kMostGroupSlots);
}

bool TQLMAOGroupBy::CanUseSlots() {
    aggregates_.clear();
    if (groupColumns_.Count() != 1)
        return false;
    const TQLMFieldLink& key = columns_[groupColumns_[0]];
    if (key.Computed || !TQLMGroupKeyIndex::Takes(key.DataType) ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::GroupKeyIndex))
        return false;
    if (TQLMGroupKeyIndex::TakesByText(key.DataType) &&
        !QLMShortcuts::On(QLMShortcuts::TShortcut::MemoGroupSlots))
        return false;
    // A table read through its own index over the key gives equal keys in
    // the index's order, not in the order the rows were stored: the groups'
    // rows and first values are that order's.
    if (const auto* table = dynamic_cast<const TQLMAOTable*>(left_.get());
        table != nullptr && table->IndexServesSort())
        return false;
    for (TQLMExpression* expression : AggregateExpressions())
        if (!CollectAggregates(expression->Root()))
            return false;
    return true;
}

// The aggregates keep their own state; a subquery or DISTINCT keeps more.
bool TQLMAOGroupBy::CollectAggregates(TQLMExprNode* node) {
    if (node == nullptr)
        return true;
    if (dynamic_cast<TQLMExprNodeSubQuery*>(node) != nullptr)
        return false;
    if (auto* aggregate = dynamic_cast<TQLMExprNodeAggregated*>(node)) {
        if (aggregate->Distinct())
            return false;
        if (std::find(aggregates_.begin(), aggregates_.end(), aggregate) == aggregates_.end())
            aggregates_.push_back(aggregate);
        return true;
    }
    // An aggregate of another kind keeps a state that no slot holds.
    bool aggregatedBelow = false;
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
        if (!CollectAggregates(node->Child(i)))
            return false;
        aggregatedBelow = aggregatedBelow || node->Child(i)->IsAggregated();
    }
    return aggregatedBelow || !node->IsAggregated();
}

TQLMAOGroupBy::TSlot& TQLMAOGroupBy::SlotOf(const TQLMVariant& key) {
    const auto group = static_cast<size_t>(keys_.GroupOf(key));
    if (group == slots_.size())
        slots_.push_back(std::make_unique<TSlot>());
    return *slots_[group];
}

void TQLMAOGroupBy::EnterSlot(TSlot& slot) {
    if (!slot.Started) {
        ResetAggregates();
        slot.Started = true;
        return;
    }
    for (size_t i = 0; i < aggregates_.size(); ++i)
        aggregates_[i]->LoadState(*slot.States[i]);
}

void TQLMAOGroupBy::LeaveSlot(TSlot& slot) {
    slot.States.resize(aggregates_.size());
    for (size_t i = 0; i < aggregates_.size(); ++i) {
        if (!slot.States[i])
            slot.States[i] = std::make_unique<TQLMExprNodeAggregated::TState>();
        aggregates_[i]->SaveState(*slot.States[i]);
    }
}

bool TQLMAOGroupBy::CollectInputColumns(TQLMExprNode* node, std::vector<int32_t>& read) {
    if (node == nullptr)
        return true;
    if (dynamic_cast<TQLMExprNodeSubQuery*>(node) != nullptr)
        return false;
    if (auto* field = dynamic_cast<TQLMExprNodeField*>(node)) {
        const int32_t column = field->FieldNo();
        if (field->Cursor() != nullptr)
            return false;
        if (field->Operator() == left_.get()) {
            read.push_back(column);
            return true;
        }
        if (field->Operator() != this || column < 0 || column >= ColumnCount())
            return false;
        const TQLMFieldLink& link = columns_[column];
        if (link.Computed || link.SourceDataSet != nullptr || link.SourceAO != left_.get())
            return false;
        read.push_back(link.SourceColumn);
        return true;
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        if (!CollectInputColumns(node->Child(i), read))
            return false;
    return true;
}

bool TQLMAOGroupBy::FillSlots() {
    keys_.Clear();
    slots_.clear();
    order_.clear();
    const int32_t source = columns_[groupColumns_[0]].SourceColumn;
    // The rows are read for the key and the aggregates' columns only; the
    // slots' rows are shown afterwards, read whole.
    TQLMUnreadColumnsScope unread;
    std::vector<int32_t> read{source};
    bool plain = true;
    for (TQLMExpression* expression : accumulated_)
        plain = plain && CollectInputColumns(expression->Root(), read);
    if (auto* table = dynamic_cast<TQLMAOTable*>(left_.get()); table != nullptr && plain)
        table->LeaveUnread(unread, read);
    TQLMVariant key;
    TSlot* current = nullptr;
    // The table was handed out as it is, not copied.
    const bool leavable =
        mayLeaveSlots_ && dynamic_cast<const TQLMAOTable&>(*left_).BaseTable() != nullptr;
    for (left_->First(); !left_->Eof(); left_->Next()) {
        left_->GetColumnValue(key, source, true);
        TSlot& slot = SlotOf(key);
        if (leavable && slots_.size() > kMostGroupSlots)
            return false;
        if (&slot != current) {
            if (current != nullptr)
                LeaveSlot(*current);
            EnterSlot(slot);
            current = &slot;
        }
        Accumulate();
        slot.Last = left_->ResultTable()->GetBookmark();
    }
    if (current != nullptr)
        LeaveSlot(*current);
    for (int32_t group : keys_.InKeyOrder())
        order_.push_back(slots_[static_cast<size_t>(group)].get());
    return true;
}

// The groups outgrew their slots: they are formed from the input sorted
// instead, as without slots, and the slots' memory goes.
void TQLMAOGroupBy::LeaveSlots() {
    slotted_ = false;
    keys_.Clear();
    slots_.clear();
    order_.clear();
    OrderInputByGroups();
    dynamic_cast<TQLMAOTable&>(*left_).CopyInOrderAfterAll();
}

void TQLMAOGroupBy::ShowSlot() {
    TSlot& slot = *order_[shown_];
    EnterSlot(slot);
    left_->ResultTable()->GotoBookmark(slot.Last);
}

// ---------------------------------------------------------------- reading

void TQLMAOGroupBy::DoFirst() {
    accumulated_ = AggregateExpressions();
    if (slotted_ && !FillSlots())
        LeaveSlots();
    if (slotted_) {
        shown_ = 0;
        end_ = false;
        aggregatesOnly_ = false;
        if (!order_.empty()) {
            ShowSlot();
        } else if (hasAggregates_) {
            aggregatesOnly_ = true;
            ResetAggregates();
        } else {
            end_ = true;
        }
        return;
    }
    left_->First();
    end_ = false;
    aggregatesOnly_ = false;
    if (left_->Eof()) {
        if (hasAggregates_) {
            aggregatesOnly_ = true;
            ResetAggregates();
        } else {
            end_ = true;
        }
        return;
    }
    if (!singleGroup_) {
        ReadGroup();
        return;
    }
    ResetAggregates();
    for (; !left_->Eof(); left_->Next())
        Accumulate();
}

void TQLMAOGroupBy::DoNext() {
    if (singleGroup_ || aggregatesOnly_) {
        end_ = true;
        return;
    }
    if (slotted_) {
        end_ = ++shown_ >= order_.size();
        if (!end_)
            ShowSlot();
        return;
    }
    left_->Next();
    end_ = left_->Eof();
    if (!end_)
        ReadGroup();
}

int64_t TQLMAOGroupBy::DoGetRecordCount() {
    if (materialized_)
        return TQLMAO::DoGetRecordCount();
    return left_ ? left_->GetRecordCount() : 0;
}
