// FROM lists whose written order pairs tables that no equality links, or
// searches a unique index per row: the rows are found joining linked tables
// only (TQLMFromListPlan) and read in the order the written joins give.
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMFromListPlan.h"
#include "dbengine/sql/TQLMHashKeyTable.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// FROM lists join at most this many tables.
constexpr size_t kMostTables = 64;

} // namespace

struct TQLMAOJoin::TFromList {
    struct TPair {
        size_t table;
        int32_t column;
        size_t otherTable;
        int32_t otherColumn;
    };
    // Bottom up: step i joins tables 0 .. i with table i + 1.
    std::vector<TQLMAOJoin*> steps;
    std::vector<TQLMAO*> tables;
    // Per table, its columns that equalities compare, as key columns.
    std::vector<std::vector<int32_t>> keyColumns;
    std::vector<TPair> pairs;
    // Steps below the last with a condition of their own.
    std::vector<TQLMAOJoin*> filtered;
    // Per table, what decides whether its step reads it row by row.
    std::vector<TQLMFromListPlan::TLead> leads{TQLMFromListPlan::ldByCount};
    // Whether the written list would search an index per row.
    bool searchesIndex = false;

    // The table and table column a column of a step reads.
    std::pair<size_t, int32_t> TableColumn(TQLMAO* op, int32_t column) const {
        while (std::find(tables.begin(), tables.end(), op) == tables.end()) {
            const TQLMFieldLink& link = op->Columns()[static_cast<size_t>(column)];
            op = link.SourceAO;
            column = link.SourceColumn;
        }
        const auto table =
            static_cast<size_t>(std::find(tables.begin(), tables.end(), op) - tables.begin());
        return {table, column};
    }
    int32_t KeyColumn(size_t table, int32_t column) {
        std::vector<int32_t>& columns = keyColumns[table];
        const auto found = std::find(columns.begin(), columns.end(), column);
        if (found != columns.end())
            return static_cast<int32_t>(found - columns.begin());
        columns.push_back(column);
        return static_cast<int32_t>(columns.size()) - 1;
    }
};

void TQLMAOJoin::ExecuteInputs() {
    planned_ = false;
    if (plansFromList_ && QLMShortcuts::On(QLMShortcuts::TShortcut::HashJoins) && RunFromListPlan())
        return;
    TQLMAO::ExecuteInputs();
}

// Equalities whose keys decide them, and no index that the written join
// would search instead, which lists its matches in the index's order, unless
// the index is unique: a key has one row at most, in any order. The side
// without an index is then read row by row.
bool TQLMAOJoin::StepServed(const TQLMAOJoin& step, bool first, TFromList& list) const {
    list.leads.push_back(TQLMFromListPlan::ldByCount);
    if (step.kind_ == jkCross)
        return true;
    if (step.kind_ != jkInner || step.natural_)
        return false;
    for (int32_t i = 0; i < step.leftJoinColumns_.Count(); ++i) {
        const int left = step.columns_[step.leftJoinColumns_[i]].DataType;
        const int right = step.columns_[step.rightJoinColumns_[i]].DataType;
        if (!TQLMHashKeyTable::KeysDecideEquality(AdvancedToBaseFieldType(left),
                                                  AdvancedToBaseFieldType(right)))
            return false;
    }
    TQLMTable* right = step.right_->ResultTable();
    TQLMTable* left = step.left_->ResultTable();
    if (right == nullptr || (first && left == nullptr))
        return false;
    auto* self = const_cast<TQLMAOJoin*>(this);
    const bool rightIndexed = self->HasUsableIndex(*right, step.rightJoinNames_);
    const bool leftIndexed = first && self->HasUsableIndex(*left, step.leftJoinNames_);
    if (!rightIndexed && !leftIndexed)
        return true;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::UniqueKeyPlans) ||
        (rightIndexed && !KeyIsUnique(*right, step.rightJoinNames_)) ||
        (leftIndexed && !KeyIsUnique(*left, step.leftJoinNames_)))
        return false;
    if (leftIndexed != rightIndexed)
        list.leads.back() =
            leftIndexed ? TQLMFromListPlan::ldTableLeads : TQLMFromListPlan::ldTableFollows;
    list.searchesIndex = true;
    return true;
}

bool TQLMAOJoin::KeyIsUnique(TQLMTable& table, const std::vector<std::string>& joinNames) {
    const TQLMIndexDefs* indexes = table.Handle() ? table.Handle()->GetIndexDefs() : nullptr;
    for (int32_t i = 0; indexes != nullptr && i < indexes->GetCount(); ++i) {
        const TQLMIndexDef& index = *indexes->GetIndexDef(i);
        if (!(index.Unique || index.Primary) || index.GetColumnCount() == 0)
            continue;
        bool overJoinColumns = true;
        for (int32_t c = 0; c < index.GetColumnCount(); ++c)
            overJoinColumns =
                overJoinColumns && ContainsColumnName(joinNames, index.GetColumn(c).FieldName);
        if (overJoinColumns)
            return true;
    }
    return false;
}

// Worth it only when a step of the written list pairs unlinked tables.
bool TQLMAOJoin::CollectFromList(TFromList& list) {
    TQLMAO* node = this;
    for (auto* step = this; step != nullptr && step->fromListStep_;
         step = dynamic_cast<TQLMAOJoin*>(node)) {
        list.steps.push_back(step);
        node = step->left_.get();
    }
    std::reverse(list.steps.begin(), list.steps.end());
    list.tables.push_back(node);
    for (TQLMAOJoin* step : list.steps)
        list.tables.push_back(step->right_.get());
    if (list.tables.size() < 3 || list.tables.size() > kMostTables)
        return false;
    for (TQLMAO* table : list.tables)
        if (dynamic_cast<TQLMAOTable*>(table) == nullptr || table->IsMaterialized())
            return false;
    list.keyColumns.resize(list.tables.size());
    bool unlinked = false;
    for (size_t i = 0; i < list.steps.size(); ++i) {
        TQLMAOJoin& step = *list.steps[i];
        if (!StepServed(step, i == 0, list))
            return false;
        if (&step != this && step.condition_ && !step.condition_->IsEmpty())
            list.filtered.push_back(&step);
        unlinked = unlinked || step.kind_ == jkCross;
        for (int32_t p = 0; step.kind_ != jkCross && p < step.leftJoinColumns_.Count(); ++p) {
            const auto [later, laterColumn] = list.TableColumn(&step, step.rightJoinColumns_[p]);
            const auto [earlier, earlierColumn] = list.TableColumn(&step, step.leftJoinColumns_[p]);
            list.pairs.push_back({later, list.KeyColumn(later, laterColumn), earlier,
                                  list.KeyColumn(earlier, earlierColumn)});
        }
    }
    return unlinked || list.searchesIndex;
}

// A condition the plan may test on other rows than the written join does,
// and in another order: it must not be able to fail. Comparisons of columns
// and constants of one type (or two integer types), joined by AND, OR and
// NOT, and IS [NOT] NULL, raise nothing for any row.
bool TQLMAOJoin::CannotRaise(TQLMExprNode& node) {
    if (dynamic_cast<TQLMExprNodeField*>(&node) != nullptr ||
        dynamic_cast<TQLMExprNodeConst*>(&node) != nullptr)
        return !IsBLOBBaseFieldType(AdvancedToBaseFieldType(node.GetDataType()));
    const uint8_t op = node.Operator();
    if (dynamic_cast<TQLMExprNodeComparison*>(&node) != nullptr) {
        if (op < eoEqual || op > eoLessOrEqual || node.ChildCount() != 2 ||
            !CannotRaise(*node.Child(0)) || !CannotRaise(*node.Child(1)))
            return false;
        const int left = AdvancedToBaseFieldType(node.Child(0)->GetDataType());
        const int right = AdvancedToBaseFieldType(node.Child(1)->GetDataType());
        return left == right || (IntegerTypeWidth(left) > 0 && IntegerTypeWidth(right) > 0);
    }
    if (dynamic_cast<TQLMExprNodeBoolean*>(&node) == nullptr ||
        (op != eoNot && op != eoAnd && op != eoOr && op != eoIsNull && op != eoIsNotNull))
        return false;
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (!CannotRaise(*node.Child(i)))
            return false;
    return true;
}

// The tables a step's condition reads, as a mask; 0 when it reads none.
uint64_t TQLMAOJoin::ConditionTables(TQLMAOJoin& step, const TFromList& list) {
    uint64_t tables = 0;
    std::vector<TQLMExprNode*> pending{step.condition_->Root()};
    while (!pending.empty()) {
        TQLMExprNode* node = pending.back();
        pending.pop_back();
        if (const auto* field = dynamic_cast<TQLMExprNodeField*>(node))
            tables |= uint64_t{1} << list.TableColumn(&step, field->FieldNo()).first;
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            pending.push_back(node->Child(i));
    }
    return tables;
}

// The conditions of lower steps filter the plan's rows: each tested on the
// rows of the tables it reads, through its step.
bool TQLMAOJoin::AddFromListConditions(const TFromList& list, TQLMFromListPlan& plan) {
    for (TQLMAOJoin* step : list.filtered) {
        BindExpressionToAO(*step->condition_, step);
        const uint64_t tables = ConditionTables(*step, list);
        if (tables == 0 || !CannotRaise(*step->condition_->Root()))
            return false;
        const auto table = static_cast<int32_t>(
            std::find(list.tables.begin(), list.tables.end(), step->right_.get()) -
            list.tables.begin());
        plan.AddCondition(tables, table, [this, step, tables](const int32_t* tuple) {
            for (size_t t = 0; t < plannedTables_.size(); ++t)
                if ((tables & (uint64_t{1} << t)) != 0)
                    PlaceOn(*plannedTables_[t]->ResultTable(),
                            plannedIds_[t][static_cast<size_t>(tuple[t])]);
            return step->condition_->EvaluateAsBoolean();
        });
    }
    return true;
}

// A key column stored in the table's row bytes, not a BLOB, is read
// straight from the bytes: its table column number, else -1.
int32_t TQLMAOJoin::StoredKeyColumn(TQLMAO& input, TQLMTable& rows, int32_t column) {
    const TQLMFieldLink& link = input.Columns()[static_cast<size_t>(column)];
    const TQLMCursor* cursor = rows.Handle();
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::PlanKeyBytes) || link.SourceDataSet != &rows ||
        link.Computed || cursor == nullptr || !cursor->FieldDefs || link.SourceColumn < 0 ||
        link.SourceColumn >= cursor->FieldDefs->GetCount())
        return -1;
    const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(link.SourceColumn);
    if (IsBLOBBaseFieldType(def.DataType) || def.FullSize <= 0 ||
        def.BufferOffset + def.FullSize > cursor->RecordSize)
        return -1;
    return link.SourceColumn;
}

bool TQLMAOJoin::ReadFromListTable(TFromList& list, size_t table, TQLMFromListPlan& plan) {
    TQLMAO& input = *list.tables[table];
    TQLMTable* rows = input.ResultTable();
    if (rows == nullptr)
        return false;
    const std::vector<int32_t>& columns = list.keyColumns[table];
    std::vector<int32_t> stored(columns.size());
    // Per column, the stored integer's field, else nullptr: its key is made
    // from the bytes, as AppendKey makes it from the value.
    std::vector<const TQLMFieldDef*> integers(columns.size(), nullptr);
    for (size_t c = 0; c < columns.size(); ++c) {
        stored[c] = StoredKeyColumn(input, *rows, columns[c]);
        if (stored[c] >= 0) {
            const TQLMFieldDef* def = rows->Handle()->FieldDefs->GetFieldDef(stored[c]);
            if (IsIntegerBaseType(def->DataType))
                integers[c] = def;
        }
    }
    std::vector<std::vector<int32_t>> keys(columns.size());
    std::vector<TQLMRecordID> ids;
    TQLMVariant value;
    std::string key;
    for (input.First(); !input.Eof(); input.Next()) {
        if (ids.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            return false;
        ids.emplace_back();
        rows->GetCurrentRecordID(ids.back());
        const uint8_t* bytes = rows->BrowsedRowBytes();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (bytes != nullptr && integers[c] != nullptr) {
                if (IsNullBitSet(bytes, stored[c])) {
                    keys[c].push_back(-1);
                    continue;
                }
                int64_t number = 0;
                ReadIntegerValue(bytes + integers[c]->BufferOffset, integers[c]->DataType,
                                 integers[c]->FullSize, number);
                char integerKey[1 + sizeof number] = {TQLMHashKeyTable::kIntegerKey};
                std::memcpy(integerKey + 1, &number, sizeof number);
                keys[c].push_back(plan.KeyNumber({integerKey, sizeof integerKey}));
                continue;
            }
            if (bytes != nullptr && stored[c] >= 0)
                rows->Handle()->ReadStoredValue(value, stored[c], bytes, true);
            else
                input.GetColumnValue(value, columns[c], true);
            key.clear();
            if (TQLMHashKeyTable::AppendKey(value, key) == TQLMHashKeyTable::krNoKey)
                return false;
            keys[c].push_back(plan.KeyNumber(key));
        }
    }
    const auto planTable =
        plan.AddTable(static_cast<int32_t>(ids.size()), WeightedCount(*rows), list.leads[table]);
    for (auto& column : keys)
        plan.AddKeyColumn(planTable, std::move(column));
    plannedIds_.push_back(std::move(ids));
    return true;
}

bool TQLMAOJoin::RunFromListPlan() {
    TFromList list;
    if (!CollectFromList(list))
        return false;
    for (TQLMAOJoin* step : list.filtered)
        step->RevealReferencedColumns(*step->condition_);
    for (TQLMAO* table : list.tables)
        table->Execute(false);
    TQLMFromListPlan plan;
    plannedIds_.clear();
    for (size_t t = 0; t < list.tables.size(); ++t)
        if (!ReadFromListTable(list, t, plan)) {
            plannedIds_.clear();
            return false;
        }
    for (const TFromList::TPair& pair : list.pairs)
        plan.AddLink(static_cast<int32_t>(pair.table), pair.column,
                     static_cast<int32_t>(pair.otherTable), pair.otherColumn);
    plannedTables_ = list.tables;
    if (!AddFromListConditions(list, plan)) {
        plannedIds_.clear();
        plannedTables_.clear();
        return false;
    }
    plannedRows_ = plan.OrderedRows();
    planned_ = true;
    FindPlannedSources(list);
    return true;
}

// Through joins that were not executed, a column's value is its table
// column's: each join of the list would only hand it on.
void TQLMAOJoin::FindPlannedSources(const TFromList& list) {
    plannedSources_.assign(columns_.size(), {-1, -1});
    for (size_t c = 0; c < columns_.size(); ++c) {
        const TQLMFieldLink& link = columns_[c];
        if (link.Computed || link.SourceDataSet != nullptr || link.SourceAO == nullptr ||
            link.SourceAO == this)
            continue;
        const auto [table, column] = list.TableColumn(this, static_cast<int32_t>(c));
        plannedSources_[c] = {static_cast<int32_t>(table), column};
    }
}

void TQLMAOJoin::GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) {
    if (planned_ && !materialized_ && plannedRow_ < plannedRows_.size()) {
        const bool known = column >= 0 && static_cast<size_t>(column) < plannedSources_.size();
        const auto [table, tableColumn] =
            known ? plannedSources_[static_cast<size_t>(column)] : std::pair{-1, -1};
        const TQLMFieldLink* link = known ? &columns_[static_cast<size_t>(column)] : nullptr;
        if (table >= 0 && link->SourceDataSet == nullptr && !aggregatesOnly_ &&
            (allowHidden || !link->Hidden)) {
            PlacePlannedTable(static_cast<size_t>(table));
            plannedTables_[static_cast<size_t>(table)]->GetColumnValue(value, tableColumn, true);
            return;
        }
        for (size_t t = 0; t < plannedTables_.size(); ++t)
            PlacePlannedTable(t);
    }
    if (lookupByHash_ && ReadKeptInnerValue(value, column, allowHidden))
        return;
    TQLMAO::GetColumnValue(value, column, allowHidden);
}

void TQLMAOJoin::PlacePlannedRow() {
    plannedPlaced_.assign(plannedTables_.size(), 0);
}

void TQLMAOJoin::PlacePlannedTable(size_t table) {
    if (plannedPlaced_[table])
        return;
    const std::vector<int32_t>& row = plannedRows_[plannedRow_];
    PlaceOn(*plannedTables_[table]->ResultTable(),
            plannedIds_[table][static_cast<size_t>(row[table])]);
    plannedPlaced_[table] = 1;
}
