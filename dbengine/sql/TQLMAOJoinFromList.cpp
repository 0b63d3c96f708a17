// FROM lists whose written order pairs tables that no equality links, or
// searches an index per row: the rows are found joining linked tables only
// (TQLMFromListPlan) and read in the order the written joins give.
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/QLMSafeConditions.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMFromListPlan.h"
#include "dbengine/sql/TQLMHashKeyTable.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

namespace {

using TLead = TQLMFromListPlan::TLead;

uint64_t RecordKey(const TQLMRecordID& id) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
}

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
    // Per table, its columns that equalities compare by key, and those
    // whose values equalities compare.
    std::vector<std::vector<int32_t>> keyColumns;
    std::vector<std::vector<int32_t>> valueColumns;
    // Per table, per value column, per row: its value.
    std::vector<std::vector<std::deque<TQLMVariant>>> values;
    // Equalities of key columns, and of value columns (filters).
    std::vector<TPair> pairs;
    std::vector<TPair> filters;
    // Steps below the last with a condition of their own (their numbers),
    // the tables each condition reads and whether it may fail for a row.
    std::vector<size_t> filtered;
    std::vector<TQLMNumberSet> conditionTables;
    std::vector<char> mayFail;
    // Per table, what decides whether its step reads it row by row, and
    // whether its step searches it through an index.
    std::vector<TLead> leads{TQLMFromListPlan::ldByCount};
    std::vector<char> searched{0};
    // Per table, the tables whose values its step's search takes where no
    // key decides a link; none where keys tell its searches apart.
    std::vector<TQLMNumberSet> searchReads{TQLMNumberSet()};
    // Per step, whether a link of it compares values that no key decides.
    std::vector<char> byValues;
    // Whether the written list would search an index per row.
    bool searchesIndex = false;

    // The table and table column that a column of step `step` reads: each
    // step reads its left input's columns and then the next table's.
    std::pair<size_t, int32_t> TableColumn(size_t step, int32_t column) const {
        for (;; --step) {
            const TQLMFieldLink& link = steps[step]->Columns()[static_cast<size_t>(column)];
            column = link.SourceColumn;
            if (link.SourceAO == tables[step + 1])
                return {step + 1, column};
            if (step == 0)
                return {0, column};
        }
    }
    // The column's place among the columns, added when new.
    static int32_t PlaceOf(std::vector<int32_t>& columns, int32_t column) {
        const auto found = std::find(columns.begin(), columns.end(), column);
        if (found != columns.end())
            return static_cast<int32_t>(found - columns.begin());
        columns.push_back(column);
        return static_cast<int32_t>(columns.size()) - 1;
    }
};

void TQLMAOJoin::ExecuteInputs() {
    planned_ = false;
    plannedConditionTests_ = 0;
    if (plansFromList_ && QLMShortcuts::On(QLMShortcuts::TShortcut::HashJoins) && RunFromListPlan())
        return;
    TQLMAO::ExecuteInputs();
}

bool TQLMAOJoin::PairKeyed(const TQLMAOJoin& step, int32_t pair) {
    return TQLMHashKeyTable::KeysDecideEquality(
        AdvancedToBaseFieldType(step.columns_[step.leftJoinColumns_[pair]].DataType),
        AdvancedToBaseFieldType(step.columns_[step.rightJoinColumns_[pair]].DataType));
}

// A table operator whose table the written join would search through an
// index on one of its join columns. Other inputs are result tables,
// which have none.
bool TQLMAOJoin::IndexSearched(TQLMAO& input, const std::vector<std::string>& joinNames) {
    return dynamic_cast<TQLMAOTable*>(&input) != nullptr && input.ResultTable() != nullptr &&
           HasUsableIndex(*input.ResultTable(), joinNames);
}

bool TQLMAOJoin::HasIndexes(TQLMAO& input) {
    const TQLMTable* table = input.ResultTable();
    const TQLMIndexDefs* indexes = dynamic_cast<TQLMAOTable*>(&input) != nullptr &&
                                           table != nullptr && table->Handle() != nullptr
                                       ? table->Handle()->GetIndexDefs()
                                       : nullptr;
    return indexes != nullptr && indexes->GetCount() > 0;
}

// Equalities that keys decide, or that compare values safely and are
// tested on pairs of rows; the side without an index is read row by row.
// An index the written join searches lists the rows of a key in its own
// order, which the plan asks of the search. A search other equalities
// join lists its rows in the table's order only without any index, which
// the search could choose for the table's own condition.
bool TQLMAOJoin::StepServed(TQLMAOJoin& step, bool first, TFromList& list) {
    const bool cross = step.kind_ == jkCross;
    list.leads.push_back(cross ? TQLMFromListPlan::ldTableFollows : TQLMFromListPlan::ldByCount);
    list.searched.push_back(0);
    list.searchReads.emplace_back();
    list.byValues.push_back(0);
    if (cross)
        return true;
    if (step.kind_ != jkInner || step.natural_)
        return false;
    bool keyed = true;
    for (int32_t p = 0; p < step.leftJoinColumns_.Count(); ++p) {
        const int left = AdvancedToBaseFieldType(step.columns_[step.leftJoinColumns_[p]].DataType);
        const int right =
            AdvancedToBaseFieldType(step.columns_[step.rightJoinColumns_[p]].DataType);
        if (!PairKeyed(step, p) && !ValuesCompareSafely(left, right))
            return false;
        keyed = keyed && PairKeyed(step, p);
    }
    const bool rightIndexed = IndexSearched(*step.right_, step.rightJoinNames_);
    const bool leftIndexed = first && IndexSearched(*step.left_, step.leftJoinNames_);
    if (!keyed)
        return ValuesStepServed(step, first, rightIndexed, leftIndexed, list);
    if (!rightIndexed && !leftIndexed)
        return true;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::UniqueKeyPlans))
        return false;
    if (leftIndexed != rightIndexed)
        list.leads.back() =
            leftIndexed ? TQLMFromListPlan::ldTableLeads : TQLMFromListPlan::ldTableFollows;
    // A unique index finds one row of a key at most, in any order.
    list.searched.back() =
        rightIndexed && !KeyIsUnique(*step.right_->ResultTable(), step.rightJoinNames_) ? 1 : 0;
    if (leftIndexed && !KeyIsUnique(*step.left_->ResultTable(), step.leftJoinNames_))
        list.searched.front() = 1;
    list.searchesIndex = true;
    return true;
}

// A step with a link that no key decides searches its inner table per row
// through the filter, which finds the rows in the table's order only when
// the table has no index at all: the search of an indexed one is asked for
// its order, per set of values it takes.
bool TQLMAOJoin::ValuesStepServed(TQLMAOJoin& step, bool first, bool rightIndexed, bool leftIndexed,
                                  TFromList& list) {
    const bool rightHasIndexes = HasIndexes(*step.right_);
    const bool leftHasIndexes = first && HasIndexes(*step.left_);
    if (!rightHasIndexes && !leftHasIndexes)
        return true;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::PlanFilters))
        return false;
    if (leftIndexed != rightIndexed)
        list.leads.back() =
            leftIndexed ? TQLMFromListPlan::ldTableLeads : TQLMFromListPlan::ldTableFollows;
    list.searched.back() = rightHasIndexes ? 1 : 0;
    if (leftHasIndexes)
        list.searched.front() = 1;
    list.byValues.back() = 1;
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

// Worth it only when a step of the written list pairs unlinked tables, or
// searches an index per row.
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
    if (list.tables.size() < 3)
        return false;
    for (TQLMAO* table : list.tables)
        if (table->IsMaterialized())
            return false;
    list.keyColumns.resize(list.tables.size());
    list.valueColumns.resize(list.tables.size());
    list.leads.reserve(list.tables.size());
    list.searched.reserve(list.tables.size());
    bool unlinked = false;
    for (size_t i = 0; i < list.steps.size(); ++i) {
        TQLMAOJoin& step = *list.steps[i];
        if (!StepServed(step, i == 0, list))
            return false;
        if (&step != this && step.condition_ && !step.condition_->IsEmpty())
            list.filtered.push_back(i);
        unlinked = unlinked || step.kind_ == jkCross;
        for (int32_t p = 0; step.kind_ != jkCross && p < step.leftJoinColumns_.Count(); ++p) {
            const auto [later, laterColumn] = list.TableColumn(i, step.rightJoinColumns_[p]);
            const auto [earlier, earlierColumn] = list.TableColumn(i, step.leftJoinColumns_[p]);
            auto& columns = PairKeyed(step, p) ? list.keyColumns : list.valueColumns;
            (PairKeyed(step, p) ? list.pairs : list.filters)
                .push_back({later, TFromList::PlaceOf(columns[later], laterColumn), earlier,
                            TFromList::PlaceOf(columns[earlier], earlierColumn)});
            // The search of the later table takes the earlier tables'
            // values; the first table's search, the second's.
            if (list.byValues[i]) {
                list.searchReads[later].Add(static_cast<int32_t>(earlier));
                if (i == 0)
                    list.searchReads[0].Add(1);
            }
        }
    }
    return unlinked || list.searchesIndex;
}

// The tables a step's condition reads; none when it reads none.
TQLMNumberSet TQLMAOJoin::ConditionTables(const TFromList& list, size_t step) {
    TQLMNumberSet tables;
    std::vector<TQLMExprNode*> pending{list.steps[step]->condition_->Root()};
    while (!pending.empty()) {
        TQLMExprNode* node = pending.back();
        pending.pop_back();
        if (const auto* field = dynamic_cast<TQLMExprNodeField*>(node))
            tables.Add(static_cast<int32_t>(list.TableColumn(step, field->FieldNo()).first));
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            pending.push_back(node->Child(i));
    }
    return tables;
}

// The conditions of lower steps, bound before any table of the list is
// read. One that may fail for a row is tried on the rows its step would
// try it on before the tables after its step are read; one that reads no
// table, or a subquery, is left to the written joins.
bool TQLMAOJoin::PrepareConditions(TFromList& list) {
    for (size_t filtered : list.filtered) {
        TQLMAOJoin* step = list.steps[filtered];
        step->RevealReferencedColumns(*step->condition_);
        BindExpressionToAO(*step->condition_, step);
        list.conditionTables.push_back(ConditionTables(list, filtered));
        if (list.conditionTables.back().Empty() || HasSubquery(*step->condition_->Root()))
            return false;
        list.mayFail.push_back(ConditionCannotRaise(*step->condition_->Root()) ? 0 : 1);
        if (list.mayFail.back() && !QLMShortcuts::On(QLMShortcuts::TShortcut::PlanFilters))
            return false;
    }
    return true;
}

bool TQLMAOJoin::HasSubquery(TQLMExprNode& node) {
    if (dynamic_cast<TQLMExprNodeSubQuery*>(&node) != nullptr)
        return true;
    for (int32_t i = 0; i < node.ChildCount(); ++i)
        if (HasSubquery(*node.Child(i)))
            return true;
    return false;
}

// What joining table `table` adds to the plan: the equalities of its step
// that keys decide as links, those of values as conditions, and its step's
// own condition. Each condition is tested on the rows of the tables it
// reads, through its step.
bool TQLMAOJoin::AddStepToPlan(TFromList& list, size_t table, TQLMFromListPlan& plan) {
    for (const TFromList::TPair& pair : list.pairs)
        if (pair.table == table)
            plan.AddLink(static_cast<int32_t>(pair.table), pair.column,
                         static_cast<int32_t>(pair.otherTable), pair.otherColumn);
    for (const TFromList::TPair& filter : list.filters) {
        if (filter.table != table)
            continue;
        TQLMNumberSet tables = TQLMNumberSet::Of(static_cast<int32_t>(filter.table));
        tables.Add(static_cast<int32_t>(filter.otherTable));
        const auto& values = list.values[filter.table][static_cast<size_t>(filter.column)];
        const auto& others =
            list.values[filter.otherTable][static_cast<size_t>(filter.otherColumn)];
        plan.AddCondition(
            tables, static_cast<int32_t>(filter.table),
            [&values, &others, filter](const int32_t* tuple) {
                // The written join's lookup: NULL equals nothing.
                return values[static_cast<size_t>(tuple[filter.table])].Compare(
                           others[static_cast<size_t>(tuple[filter.otherTable])], true, false,
                           false) == crEqual;
            },
            true);
    }
    if (!list.searchReads[table].Empty())
        plan.SearchedWithValuesOf(static_cast<int32_t>(table), list.searchReads[table]);
    for (size_t c = 0; c < list.filtered.size(); ++c)
        if (list.filtered[c] + 1 == table && !AddStepCondition(list, c, plan))
            return false;
    return true;
}

bool TQLMAOJoin::AddStepCondition(TFromList& list, size_t c, TQLMFromListPlan& plan) {
    TQLMAOJoin* step = list.steps[list.filtered[c]];
    const TQLMNumberSet& tables = list.conditionTables[c];
    std::vector<size_t> read;
    for (size_t t = 0; t < list.tables.size(); ++t)
        if (tables.Has(static_cast<int32_t>(t)))
            read.push_back(t);
    const auto table = static_cast<int32_t>(list.filtered[c] + 1);
    if (!list.mayFail[c]) {
        plan.AddCondition(tables, table, [this, step, read](const int32_t* tuple) {
            for (size_t t : read)
                PlaceOn(*plannedTables_[t]->ResultTable(),
                        plannedIds_[t][static_cast<size_t>(tuple[t])]);
            return step->condition_->EvaluateAsBoolean();
        });
        return true;
    }
    auto passing = std::make_shared<std::set<std::vector<int32_t>>>();
    if (!TryStepCondition(*step, table, tables, read, plan, *passing))
        return false;
    plan.AddCondition(tables, table, [passing, read](const int32_t* tuple) {
        std::vector<int32_t> rows;
        rows.reserve(read.size());
        for (size_t t : read)
            rows.push_back(tuple[t]);
        return passing->contains(rows);
    });
    return true;
}

// A condition that may fail for a row is tried on every set of rows of the
// tables it reads that its step meets, now that they are all read: so it
// fails, or does not, before any later table is read, as in the written
// joins. Where it fails, the written joins' error is the one of the first
// row that fails in their order: when the sets fail with more than one
// error the written joins run to tell which. It holds for the sets that
// pass it (the rows of `read` tables).
bool TQLMAOJoin::TryStepCondition(TQLMAOJoin& step, int32_t table, const TQLMNumberSet& tables,
                                  const std::vector<size_t>& read, TQLMFromListPlan& plan,
                                  std::set<std::vector<int32_t>>& passing) {
    std::exception_ptr failure;
    int32_t failureCode = 0;
    std::string failureMessage;
    for (const std::vector<int32_t>& tuple : plan.Projections(table + 1, tables)) {
        std::vector<int32_t> rows;
        for (size_t t : read) {
            rows.push_back(tuple[t]);
            PlaceOn(*plannedTables_[t]->ResultTable(),
                    plannedIds_[t][static_cast<size_t>(tuple[t])]);
        }
        try {
            if (step.condition_->EvaluateAsBoolean())
                passing.insert(std::move(rows));
        } catch (const Exception& e) {
            const auto* engine = dynamic_cast<const EQLMException*>(&e);
            const int32_t code = engine != nullptr ? engine->NativeError() : -1;
            if (!failure) {
                failure = std::current_exception();
                failureCode = code;
                failureMessage = e.Message();
            } else if (code != failureCode || e.Message() != failureMessage) {
                return false;
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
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
    const auto planTable = plan.AddTable(static_cast<int32_t>(ids.size()), WeightedCount(*rows),
                                         list.leads[table], list.searched[table] != 0);
    for (auto& column : keys)
        plan.AddKeyColumn(planTable, std::move(column));
    plannedIds_.push_back(std::move(ids));
    return true;
}

// The values of the columns equalities compare by value, row by row.
void TQLMAOJoin::ReadFromListValues(TFromList& list, size_t table) {
    TQLMAO& input = *list.tables[table];
    const std::vector<int32_t>& columns = list.valueColumns[table];
    std::vector<std::deque<TQLMVariant>>& values = list.values[table];
    values.resize(columns.size());
    if (columns.empty())
        return;
    TQLMVariant value;
    for (input.First(); !input.Eof(); input.Next())
        for (size_t c = 0; c < columns.size(); ++c) {
            input.GetColumnValue(value, columns[c], true);
            values[c].emplace_back().Assign(value);
        }
}

bool TQLMAOJoin::RunFromListPlan() {
    TFromList list;
    if (!CollectFromList(list) || !PrepareConditions(list))
        return false;
    plannedTables_ = list.tables;
    plannedIds_.clear();
    if (!FindPlannedRows(list)) {
        plannedIds_.clear();
        plannedTables_.clear();
        plannedRows_.clear();
        return false;
    }
    planned_ = true;
    FindPlannedSources(list);
    return true;
}

// The tables are executed and read one by one, each step's links and
// conditions added once its table is there, as the written joins execute
// each table after the steps before it are done.
bool TQLMAOJoin::FindPlannedRows(TFromList& list) {
    TQLMFromListPlan plan;
    list.values.resize(list.tables.size());
    for (size_t t = 0; t < list.tables.size(); ++t) {
        list.tables[t]->Execute(false);
        if (!ReadFromListTable(list, t, plan))
            return false;
        ReadFromListValues(list, t);
        if (!AddStepToPlan(list, t, plan))
            return false;
    }
    const bool found = plan.OrderedRows(
        [this, &list](int32_t table, const int32_t* tuple, std::vector<int32_t>& rows) {
            return SearchOrder(list, static_cast<size_t>(table), tuple, rows);
        },
        plannedRows_);
    plannedConditionTests_ = plan.ConditionTests();
    return found;
}

// The rows of the key in the order that the step of the table meets them
// when the other side of the step stands on the tuple's rows: the step's
// own search is asked.
bool TQLMAOJoin::SearchOrder(const TFromList& list, size_t table, const int32_t* tuple,
                             std::vector<int32_t>& rows) {
    for (size_t t = 0; t < plannedTables_.size(); ++t)
        if (t != table)
            PlaceOn(*plannedTables_[t]->ResultTable(),
                    plannedIds_[t][static_cast<size_t>(tuple[t])]);
    std::unordered_map<uint64_t, int32_t> rowOfRecord;
    for (int32_t row : rows)
        rowOfRecord.emplace(RecordKey(plannedIds_[table][static_cast<size_t>(row)]), row);
    TQLMAOJoin& step = *list.steps[table == 0 ? 0 : table - 1];
    std::vector<int32_t> found;
    for (const TQLMRecordID& id : step.SearchInnerRows(table != 0)) {
        const auto row = rowOfRecord.find(RecordKey(id));
        if (row != rowOfRecord.end())
            found.push_back(row->second);
    }
    if (found.size() != rows.size())
        return false;
    rows = std::move(found);
    return true;
}

// The inner rows one lookup of the current outer row finds, in its order,
// as reading the join finds them.
std::vector<TQLMRecordID> TQLMAOJoin::SearchInnerRows(bool outerIsLeft) {
    outerIsLeft_ = outerIsLeft;
    inner_ = (outerIsLeft ? right_ : left_)->ResultTable();
    TQLMCursor& cursor = *inner_->Handle();
    const bool keptScanOrder = cursor.KeepScanOrder;
    cursor.KeepScanOrder = true;
    std::vector<TQLMRecordID> ids;
    if (LookupByFilter()) {
        for (; !inner_->Eof(); inner_->Next())
            inner_->GetCurrentRecordID(ids.emplace_back());
        EndLookup();
    }
    cursor.KeepScanOrder = keptScanOrder;
    inner_ = nullptr;
    return ids;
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
        const auto [table, column] =
            list.TableColumn(list.steps.size() - 1, static_cast<int32_t>(c));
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
