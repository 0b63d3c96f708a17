// Materialisation of a relational operator: its rows are copied into a result
// table, applying the condition, DISTINCT, ORDER BY, TOP and the projection.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMColumnNameSet.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Values are copied as they are: a result column never draws new numbers.
int PlainType(int advanced) {
    switch (advanced) {
    case aftAutoInc:
    case aftAutoIncInteger:
        return aftInteger;
    case aftAutoIncShortInt:
        return aftShortInt;
    case aftAutoIncSmallInt:
        return aftSmallInt;
    case aftAutoIncLargeInt:
        return aftLargeInt;
    case aftAutoIncByte:
        return aftByte;
    case aftAutoIncWord:
        return aftWord;
    case aftAutoIncCardinal:
        return aftCardinal;
    default:
        return advanced;
    }
}

// The advanced definition keeps the column's engine type and BLOB settings,
// which the framework's field types cannot carry.
void AddFieldDef(TQLMTable& table, const TQLMFieldLink& link, const std::string& name) {
    const int type = PlainType(link.DataType);
    if (AdvancedToBaseFieldType(type) == 0)
        throw EQLMException::CreateFmt(30289, "Unknown field type: %d", {type});
    TQLMAdvFieldDef& def = *table.AdvFieldDefs().Add();
    def.Name = name;
    def.AdvancedType = static_cast<uint8_t>(type);
    const bool sized = IsStringAdvancedFieldType(type) || IsBytesAdvancedFieldType(type);
    def.Size = sized ? link.Size : 0;
    def.BLOBCompressionAlgorithm =
        static_cast<TCompressionAlgorithm>(link.BlobCompressionAlgorithm);
    def.BLOBCompressionMode = link.BlobCompressionMode;
    def.BLOBBlockSize = link.BlobBlockSize;
}

// The first of base + "_1", "_2" ... that `names` did not hold and `others`
// does not hold; `names` takes it.
std::string FirstFreeName(const std::string& base, TQLMColumnNameSet& names,
                          const TQLMColumnNameSet& others) {
    for (int suffix = 1;; ++suffix) {
        std::string name = base + "_" + std::to_string(suffix);
        if ((&names == &others || !others.Contains(name)) && names.Add(name))
            return name;
    }
}

} // namespace

TQLMAO::TResultPlan TQLMAO::PlanResult(const std::optional<TTopWindow>& window, bool sortIndex,
                                       size_t rowsToCome) const {
    TResultPlan plan;
    plan.SortIndex = sortIndex && HasSortLists();
    // Under INTO the plain way keeps every row in a table of its own first:
    // the window goes into the INTO table.
    plan.Intermediate = window.has_value();
    const bool temporary = intoTableName_.empty() || plan.Intermediate;
    // DISTINCT with TOP counted as read stops at the n-th distinct row:
    // found as the rows come by looking each up.
    const bool topAsRead = !window && (topRowCount_ >= 0 || topFirstRow_ > 1);
    plan.Sorted = plan.SortIndex && intoTableName_.empty() &&
                  !(distinct_ && (topAsRead || !DistinctKeysHaveOrder())) &&
                  QLMShortcuts::On(QLMShortcuts::TShortcut::RowsInKeyOrder);
    // Rows told apart by their sort columns need no number: DISTINCT's, a
    // probe's (sorted by every column it shows, and found by them). Others
    // keep equal keys in the order they came: the sort stores them so, and
    // an index filled row by row gets their number as its last column.
    const bool ties = !distinct_ && !sortByAllColumns_;
    plan.Kept.TiesInArrivalOrder = ties;
    plan.Arrival = plan.SortIndex && temporary && ties && !plan.Sorted;
    plan.LooksUp = distinct_;
    plan.Kept.FirstOfEqualKeys = distinct_;
    plan.Request.ExpectedRows = rowsToCome;
    if (window) {
        plan.Kept.SkipRows = window->FirstRow - 1;
        plan.Kept.StoredRows = window->RowCount;
        // The sort keeps no others; not where it tells rows apart only once
        // sorted (DISTINCT).
        if (window->RowCount >= 0 && !distinct_ &&
            QLMShortcuts::On(QLMShortcuts::TShortcut::TopRowsKept))
            plan.Request.KeepRows = window->FirstRow - 1 + window->RowCount;
    }
    return plan;
}

void TQLMAO::RaiseUnlessShowable(int32_t column, int32_t hiddenCode, int32_t unnamedCode) const {
    const TQLMFieldLink& link = columns_[column];
    if (link.Hidden)
        throw EQLMException::CreateFmt(hiddenCode,
                                       "Cannot access hidden field: table name = %s, field name = "
                                       "%s, display name = %s, FieldNo = %d",
                                       {link.TableName, link.Name, link.DisplayName, column});
    if (link.DisplayName.empty())
        throw EQLMException::CreateFmt(unnamedCode,
                                       "Error - empty field display name, table name = %s, field "
                                       "name = %s, field no = %d",
                                       {link.TableName, link.Name, column});
}

std::vector<std::string> TQLMAO::NameResultFields(std::vector<std::string>& projectedNames,
                                                  std::vector<std::string>& displayNames) {
    const std::vector<int32_t> visible = VisibleColumns();
    std::vector<std::string> fields;
    fields.reserve(visible.size());
    if (projection_.Count() == 0) {
        for (int32_t column : visible)
            fields.push_back(columns_[column].Name);
        return fields;
    }
    TQLMColumnNameSet added;
    // Per column renamed here, the name it repeated.
    std::unordered_map<int32_t, std::string> repeated;
    for (int32_t column : visible) {
        TQLMFieldLink& link = columns_[column];
        // A name taken already gets the first free "_n".
        if (!added.Add(link.Name)) {
            const std::string base = link.Name;
            link.Name = FirstFreeName(base, added, added);
            repeated.emplace(column, base);
        }
        fields.push_back(link.Name);
    }
    TQLMColumnNameSet shown;
    projectedNames.reserve(projectedNames.size() + static_cast<size_t>(projection_.Count()));
    displayNames.reserve(displayNames.size() + static_cast<size_t>(projection_.Count()));
    for (int32_t i = 0; i < projection_.Count(); ++i) {
        const int32_t column = projection_[i];
        const TQLMFieldLink& link = columns_[column];
        RaiseUnlessShowable(column, 10312, 11499);
        projectedNames.push_back(link.Name);
        // Shown names must differ too: a repeated one shows the column's
        // unique name. Another column may show that name already (a name a
        // join gave it, shown as the name it had before): the first "_n"
        // free among shown and column names.
        if (shown.Add(link.DisplayName)) {
            displayNames.push_back(link.DisplayName);
        } else if (shown.Add(link.Name)) {
            displayNames.push_back(link.Name);
        } else {
            const auto base = repeated.find(column);
            displayNames.push_back(
                FirstFreeName(base != repeated.end() ? base->second : link.Name, shown, added));
        }
    }
    return fields;
}

// A table that refuses the sort of its rows (none just made does) takes them
// as the plain way does, its equal keys numbered.
TQLMAO::TResultTable TQLMAO::PrepareResultTable(const TResultPlan& plan,
                                                std::vector<std::string>& projectedNames,
                                                std::vector<std::string>& displayNames) {
    const size_t projected = projectedNames.size();
    const size_t displayed = displayNames.size();
    TResultTable result = MakeResultTable(plan, projectedNames, displayNames);
    if (result.Sort || !plan.Sorted)
        return result;
    projectedNames.resize(projected);
    displayNames.resize(displayed);
    TResultPlan plain = plan;
    plain.Sorted = false;
    plain.Arrival = plan.Kept.TiesInArrivalOrder;
    result = {};
    return MakeResultTable(plain, projectedNames, displayNames);
}

TQLMAO::TResultTable TQLMAO::MakeResultTable(const TResultPlan& plan,
                                             std::vector<std::string>& projectedNames,
                                             std::vector<std::string>& displayNames) {
    rowWriter_.reset();
    TResultTable result;
    result.Table = std::make_unique<TQLMTable>(nullptr);
    TQLMTable& table = *result.Table;
    table.SetForStatement(true);
    const bool temporary = intoTableName_.empty() || plan.Intermediate;
    if (!temporary) {
        table.SetDatabaseName(intoDatabaseName_);
        table.SetInMemory(intoInMemory_);
        table.SetTableName(intoTableName_);
    } else {
        table.SetTemporary(true);
        do
            table.SetTableName(MakeRandomName("TEMPORARY_TABLE_"));
        while (table.Exists());
    }
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.AdvFieldDefs().Clear();
    const std::vector<int32_t> visible = VisibleColumns();
    const std::vector<std::string> fields = NameResultFields(projectedNames, displayNames);
    for (size_t i = 0; i < visible.size(); ++i)
        AddFieldDef(table, columns_[visible[i]], fields[i]);
    arrivalField_ = -1;
    arrivals_ = 0;
    std::vector<std::string> indexColumns = sortColumns_;
    if (plan.SortIndex && plan.Arrival) {
        TQLMFieldLink arrival;
        arrival.Name = ArrivalFieldName(visible);
        arrival.DataType = aftInteger;
        AddFieldDef(table, arrival, arrival.Name);
        arrivalField_ = static_cast<int32_t>(visible.size());
        indexColumns.push_back(arrival.Name);
    }
    std::optional<TSortIndex> index;
    if (plan.SortIndex) {
        std::vector<std::string> descending;
        std::vector<std::string> caseInsensitive;
        for (size_t i = 0; i < sortColumns_.size(); ++i) {
            if (sortDirections_[i] == "DESC")
                descending.push_back(sortColumns_[i]);
            if (sortCases_[i] == "NO_CASE")
                caseInsensitive.push_back(sortColumns_[i]);
        }
        index = TSortIndex{MakeRandomName("TEMPORARY_TABLE_INDEX_"), JoinColumnNames(indexColumns),
                           JoinColumnNames(descending), JoinColumnNames(caseInsensitive)};
        // A table of a database keeps the index with its definitions.
        if (!temporary) {
            TIndexDef& def = table.IndexDefs().Add(index->name, index->fields, 0);
            def.DescFields = index->descFields;
            def.CaseInsFields = index->caseInsFields;
            index.reset();
        }
    }
    table.CreateAndOpen();
    if (index) {
        // The rows go through a sort on the index's keys as they are copied,
        // and are stored in its order once all are in: the result is read
        // through its sort index, one row after another.
        if (plan.Sorted)
            result.Sort = table.SortRows(index->fields, index->descFields, index->caseInsFields,
                                         plan.Request, plan.Kept);
        // A temporary table's index built over all its rows at once holds
        // them in the order the row by row build gives (the same keys put
        // in in the same order), without the per-row index upkeep. DISTINCT
        // without a sort looks rows up in the index while they are copied.
        if (result.Sort || !plan.LooksUp)
            result.PendingIndex = std::move(index);
        else
            table.AddIndex(index->name, index->fields, 0, index->descFields, index->caseInsFields);
    }
    if (result.Sort) {
        std::vector<int32_t> columns = VisibleColumns();
        const auto fieldCount = static_cast<int32_t>(columns.size()) + (arrivalField_ >= 0 ? 1 : 0);
        rowWriter_ = std::make_unique<TQLMResultRowWriter>(table, fieldCount, result.Sort.get());
        rowColumns_ = std::move(columns);
    }
    return result;
}

void TQLMAO::FinishRows(TResultTable& result) {
    if (result.Sort) {
        result.Sort->Store();
        rowWriter_.reset(); // it wrote into the sort
        result.Sort.reset();
    }
    if (!result.PendingIndex)
        return;
    const TSortIndex index = std::move(*result.PendingIndex);
    result.PendingIndex.reset();
    result.Table->AddIndex(index.name, index.fields, 0, index.descFields, index.caseInsFields);
}

bool TQLMAO::SortsRowsOf(const TQLMTable& table) const noexcept {
    return rowWriter_ && &rowWriter_->Table() == &table && rowWriter_->Sorts();
}

bool TQLMAO::TakesTopAfterSort() const noexcept {
    return orderBySet_ && (topRowCount_ >= 0 || topFirstRow_ > 1);
}

std::string TQLMAO::ArrivalFieldName(const std::vector<int32_t>& visible) const {
    const auto taken = [&](const std::string& name) {
        for (int32_t column : visible)
            if (SameColumnName(columns_[column].Name, name))
                return true;
        return false;
    };
    std::string name = "ARRIVAL";
    for (int suffix = 1; taken(name); ++suffix)
        name = "ARRIVAL_" + std::to_string(suffix);
    return name;
}

void TQLMAO::UseDistinctIndex(TQLMTable& table) {
    table.UpdateIndexDefs();
    if (table.IndexDefs().Count() != 1)
        throw EQLMException::CreateFmt(11388, "Invalid index count = %d",
                                       {table.IndexDefs().Count()});
    table.SetIndexName(table.IndexDefs().Items(0).Name);
}

void TQLMAO::FindKeyColumns(const std::vector<std::string>& names, std::vector<int32_t>& columns,
                            std::vector<int32_t>& fields) const {
    const std::vector<int32_t> visible = VisibleColumns();
    for (const std::string& name : names)
        for (size_t j = 0; j < visible.size(); ++j)
            if (SameColumnName(columns_[visible[j]].Name, name)) {
                columns.push_back(visible[j]);
                fields.push_back(static_cast<int32_t>(j));
                break;
            }
}

bool TQLMAO::ResultHasKey(TQLMTable& table, const std::vector<int32_t>& columns,
                          const std::vector<int32_t>& fields) {
    TQLMVariant value;
    table.SetKey();
    for (size_t k = 0; k < columns.size(); ++k) {
        GetColumnValue(value, columns[k], true);
        table.SetFieldValue(value, fields[k], true);
    }
    return table.GotoKey();
}

TQLMResultRowWriter& TQLMAO::TakeRowSources(TQLMTable& table) {
    if (!rowWriter_ || &rowWriter_->Table() != &table) {
        std::vector<int32_t> columns = VisibleColumns();
        const auto fieldCount = static_cast<int32_t>(columns.size()) + (arrivalField_ >= 0 ? 1 : 0);
        rowWriter_ = std::make_unique<TQLMResultRowWriter>(table, fieldCount);
        rowColumns_ = std::move(columns);
    }
    // A stored column of the base table's row, which GetColumnValue reads
    // from its bytes; checked each row, as a column's source may change.
    for (size_t j = 0; baseTable_ && j < rowColumns_.size(); ++j) {
        const TQLMFieldLink& link = columns_[rowColumns_[j]];
        const bool stored = link.SourceDataSet != nullptr && !link.Computed && !aggregatesOnly_ &&
                            link.SourceDataSet != &table;
        rowWriter_->TakeStoredColumn(static_cast<int32_t>(j), stored ? link.SourceDataSet : nullptr,
                                     link.SourceColumn);
    }
    return *rowWriter_;
}

void TQLMAO::SetArrival() {
    if (arrivalField_ < 0)
        return;
    TQLMVariant& arrival = rowWriter_->Value(arrivalField_);
    // The number goes into the block the value holds from the row before.
    const auto number = static_cast<int32_t>(arrivals_++);
    if (arrival.StoreIntegerAs(number, bftSignedInt32))
        return;
    arrival.Clear(0);
    arrival.SetAsInteger(number);
}

void TQLMAO::AppendResultRow(TQLMTable& table) {
    TQLMResultRowWriter& writer = TakeRowSources(table);
    const bool fromRows = writer.ReadStoredRows();
    for (size_t j = 0; j < rowColumns_.size(); ++j)
        if (!fromRows || !writer.FromStoredRow(static_cast<int32_t>(j)))
            GetColumnValue(writer.Value(static_cast<int32_t>(j)), rowColumns_[j], true);
    SetArrival();
    writer.Append();
}

bool TQLMAO::TakeStoredRowsOf(TQLMTable& table, const TQLMDataSet& base) {
    TQLMResultRowWriter& writer = TakeRowSources(table);
    return !rowColumns_.empty() &&
           writer.TakeWalkedRows(base, static_cast<int32_t>(rowColumns_.size()));
}

bool TQLMAO::AppendStoredRow(const uint8_t* row) {
    if (!rowWriter_ || !rowWriter_->TakeWalkedRow(row))
        return false;
    SetArrival();
    rowWriter_->Append();
    return true;
}

void TQLMAO::CopyRows(TQLMTable& table) {
    const bool lookups = distinct_ && !SortsRowsOf(table);
    if (lookups && DistinctNeedsSort()) {
        // TOP's row count counts distinct rows.
        const int64_t rowCount = std::exchange(topRowCount_, -1);
        CopyDistinctSorted(
            table, [this](TQLMTable& sorted) { CopyRowsInto(sorted, false); }, rowCount);
        return;
    }
    CopyRowsInto(table, lookups);
}

void TQLMAO::CopyRowsInto(TQLMTable& table, bool lookups) {
    std::vector<int32_t> keyColumns;
    std::vector<int32_t> keyFields;
    if (lookups)
        FindKeyColumns(sortColumns_, keyColumns, keyFields);
    int64_t copied = 0;
    int64_t rowNumber = 0;
    for (First(); !Eof(); Next()) {
        ++rowNumber;
        if (topRowCount_ >= 0 && copied >= topRowCount_)
            break;
        if (topFirstRow_ > 0 && rowNumber < topFirstRow_)
            continue;
        if (condition_ && !condition_->IsEmpty() && !condition_->EvaluateAsBoolean())
            continue;
        if (lookups && copied > 0 && ResultHasKey(table, keyColumns, keyFields))
            continue;
        AppendResultRow(table);
        ++copied;
    }
    topRowCount_ = -1;
}

void TQLMAO::RebindToResult() {
    rowWriter_.reset(); // the rows are in
    int32_t field = 0;
    for (TQLMFieldLink& link : columns_) {
        if (link.Hidden) {
            // Its source is gone with the inputs.
            link.SourceAO = nullptr;
            link.SourceDataSet = nullptr;
            link.Computed = false;
            link.Expression.reset();
            continue;
        }
        link.SourceDataSet = result_.get();
        link.SourceColumn = field++;
        link.SourceAO = nullptr;
        link.Computed = false;
        link.Aggregated = false;
        link.Expression.reset();
    }
    aggregatesOnly_ = false;
}

// A projection that shows every field in order under its own name is what
// the open table shows already; setting it would only reopen the table.
// Both callers move to the first row afterwards.
void TQLMAO::SetResultProjection(const std::vector<std::string>& names,
                                 const std::vector<std::string>& displayNames) {
    const TQLMCursor* cursor = result_->Handle();
    bool asIs = cursor != nullptr && cursor->FieldDefs && cursor->VisibleFieldDefs &&
                names == displayNames &&
                cursor->FieldDefs->GetCount() == static_cast<int32_t>(names.size()) &&
                cursor->VisibleFieldDefs->GetCount() == static_cast<int32_t>(names.size());
    for (size_t i = 0; asIs && i < names.size(); ++i)
        asIs = cursor->FieldDefs->GetFieldDef(static_cast<int32_t>(i))->Name == names[i] &&
               cursor->VisibleFieldDefs->GetFieldDef(static_cast<int32_t>(i))->Name == names[i];
    if (asIs)
        return;
    ProjectKeepingOrder(*result_, names, displayNames);
}

void TQLMAO::ProjectKeepingOrder(TQLMTable& table, const std::vector<std::string>& names,
                                 const std::vector<std::string>& displayNames) {
    // The dataset can only name an index whose fields it shows; the cursor
    // keeps reading in the order of one over hidden sort columns.
    const std::string index = table.Handle() != nullptr ? table.Handle()->IndexName : "";
    bool shown = true;
    if (const TIndexDef* current = table.CurrentIndex())
        for (const std::string& field : SplitColumnNames(current->Fields))
            shown = shown && ContainsColumnName(names, field);
    if (index.empty() || shown) {
        table.SetProjection(names, displayNames);
    } else {
        table.SetIndexName("");
        table.SetProjection(names, displayNames);
        table.SwitchToIndex(index);
    }
    table.First();
}

void TQLMAO::UseSortIndex(TQLMTable& table) {
    table.UpdateIndexDefs();
    if (table.IndexDefs().Count() != 1)
        throw EQLMException::CreateFmt(11385, "Invalid index count = %d",
                                       {table.IndexDefs().Count()});
    table.SetIndexName(table.IndexDefs().Items(0).Name);
}

std::unique_ptr<TQLMTable> TQLMAO::TopRowsOf(TQLMTable& sorted, const TTopWindow& window) {
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    TResultPlan plan = PlanResult(std::nullopt, HasSortLists());
    plan.Sorted = false;
    TResultTable result = PrepareResultTable(plan, names, displayNames);
    TQLMTable& table = *result.Table;
    // The arrival number goes along where both have it, and keeps equal
    // keys in their order.
    const int32_t fieldCount =
        std::min(table.Handle()->FieldDefs->GetCount(), sorted.Handle()->FieldDefs->GetCount());
    TQLMVariant value;
    int64_t position = 0;
    for (sorted.First(); !sorted.Eof(); sorted.Next()) {
        ++position;
        if (position < window.FirstRow)
            continue;
        if (window.RowCount >= 0 && position >= window.FirstRow + window.RowCount)
            break;
        table.Insert();
        for (int32_t field = 0; field < fieldCount; ++field) {
            sorted.GetFieldValue(value, field, true, true);
            table.SetFieldValue(value, field, true);
        }
        table.Post();
    }
    FinishRows(result);
    return std::move(result.Table);
}

void TQLMAO::Materialize() {
    if (materialized_)
        return;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    // TOP with ORDER BY takes its rows from the sorted rows, not from the
    // first rows read: the copy below applies no TOP then.
    std::optional<TTopWindow> window;
    if (TakesTopAfterSort()) {
        window = TTopWindow{std::max<int64_t>(topFirstRow_, 1), topRowCount_};
        topFirstRow_ = -1;
        topRowCount_ = -1;
    }
    TResultTable result =
        PrepareResultTable(PlanResult(window, HasSortLists()), names, displayNames);
    // Its sort keeps the window: the plain way keeps every row.
    const bool windowLeft = window && !result.Sort;
    try {
        if (distinct_ && !result.Sort)
            UseDistinctIndex(*result.Table);
        CopyRows(*result.Table);
        FinishRows(result);
    } catch (...) {
        // It writes into the table and its sort, which go here.
        rowWriter_.reset();
        throw;
    }
    result_ = std::move(result.Table);
    if (HasSortLists() && (useSortIndex_ || windowLeft))
        UseSortIndex(*result_);
    // Temporary tables only grow: the window is copied into a new table.
    if (windowLeft) {
        result_ = TopRowsOf(*result_, *window);
        if (useSortIndex_)
            UseSortIndex(*result_);
    }
    // The inputs go below, so every column reads the result table from now
    // on, also under a projection.
    RebindToResult();
    if (projection_.Count() > 0)
        SetResultProjection(names, displayNames);
    result_->First();
    materialized_ = true;
    BeforeInputsFreed();
    FreeInputs();
}
