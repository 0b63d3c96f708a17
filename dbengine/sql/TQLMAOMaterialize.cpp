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

std::unique_ptr<TQLMTable> TQLMAO::PrepareResultTable(bool withSortIndex,
                                                      std::vector<std::string>& projectedNames,
                                                      std::vector<std::string>& displayNames,
                                                      bool intermediate, size_t rowsToCome) {
    rowWriter_.reset();
    auto table = std::make_unique<TQLMTable>(nullptr);
    table->SetForStatement(true);
    if (!intoTableName_.empty() && !intermediate) {
        table->SetDatabaseName(intoDatabaseName_);
        table->SetInMemory(intoInMemory_);
        table->SetTableName(intoTableName_);
    } else {
        table->SetTemporary(true);
        do
            table->SetTableName(MakeRandomName("TEMPORARY_TABLE_"));
        while (table->Exists());
    }
    table->FieldDefs().Clear();
    table->IndexDefs().Clear();
    table->AdvFieldDefs().Clear();
    const std::vector<int32_t> visible = VisibleColumns();
    if (projection_.Count() > 0) {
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
            AddFieldDef(*table, link, link.Name);
        }
        TQLMColumnNameSet shown;
        projectedNames.reserve(projectedNames.size() + static_cast<size_t>(projection_.Count()));
        displayNames.reserve(displayNames.size() + static_cast<size_t>(projection_.Count()));
        for (int32_t i = 0; i < projection_.Count(); ++i) {
            const int32_t column = projection_[i];
            const TQLMFieldLink& link = columns_[column];
            if (link.Hidden)
                throw EQLMException::CreateFmt(
                    10312,
                    "Cannot access hidden field: table name = %s, "
                    "field name = %s, display name = %s, FieldNo = %d",
                    {link.TableName, link.Name, link.DisplayName, column});
            if (link.DisplayName.empty())
                throw EQLMException::CreateFmt(11499,
                                               "Error - empty field display name, table name = "
                                               "%s, field name = %s, field no = %d",
                                               {link.TableName, link.Name, column});
            projectedNames.push_back(link.Name);
            // Shown names must differ too: a repeated one shows the
            // column's unique name. Another column may show that name
            // already (a name a join gave it, shown as the name it had
            // before): the first "_n" free among shown and column names.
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
    } else {
        for (int32_t column : visible) {
            const TQLMFieldLink& link = columns_[column];
            AddFieldDef(*table, link, link.Name);
        }
    }
    arrivalField_ = -1;
    arrivals_ = 0;
    std::vector<std::string> indexColumns = sortColumns_;
    if (withSortIndex && sortTiesByArrival_ && !distinct_) {
        TQLMFieldLink arrival;
        arrival.Name = ArrivalFieldName(visible);
        arrival.DataType = aftLargeInt;
        AddFieldDef(*table, arrival, arrival.Name);
        arrivalField_ = static_cast<int32_t>(visible.size());
        indexColumns.push_back(arrival.Name);
    }
    pendingSortIndex_.reset();
    if (withSortIndex) {
        std::vector<std::string> descending;
        std::vector<std::string> caseInsensitive;
        for (size_t i = 0; i < sortColumns_.size(); ++i) {
            if (sortDirections_[i] == "DESC")
                descending.push_back(sortColumns_[i]);
            if (sortCases_[i] == "NO_CASE")
                caseInsensitive.push_back(sortColumns_[i]);
        }
        TSortIndex index{MakeRandomName("TEMPORARY_TABLE_INDEX_"), JoinColumnNames(indexColumns),
                         JoinColumnNames(descending), JoinColumnNames(caseInsensitive)};
        // A temporary table's index built over all its rows at once holds
        // them in the order the row by row build gives (the same keys
        // inserted in the same order), without the per-row index upkeep.
        // DISTINCT looks rows up in the index while they are copied.
        const bool temporary = intoTableName_.empty() || intermediate;
        if (temporary && !distinct_) {
            pendingSortIndex_ = std::move(index);
        } else {
            // The index goes with the definitions: a temporary table lives
            // only while a cursor has it open.
            TIndexDef& def = table->IndexDefs().Add(index.name, index.fields, 0);
            def.DescFields = index.descFields;
            def.CaseInsFields = index.caseInsFields;
        }
    }
    table->CreateAndOpen();
    // The rows go through a sort on the index's keys as they are copied, and
    // are stored in its order once all are in: the result is read through
    // its sort index, one row after another.
    sortingRows_ =
        pendingSortIndex_ && QLMShortcuts::On(QLMShortcuts::TShortcut::RowsInKeyOrder) &&
        table->BeginSortedRows(pendingSortIndex_->fields, pendingSortIndex_->descFields,
                               pendingSortIndex_->caseInsFields, {0, keepSortedRows_, rowsToCome});
    sortKeepsFirstRows_ = sortingRows_ && keepSortedRows_ >= 0;
    return table;
}

void TQLMAO::AddPendingSortIndex(TQLMTable& table) {
    if (!pendingSortIndex_)
        return;
    const TSortIndex index = std::move(*pendingSortIndex_);
    pendingSortIndex_.reset();
    if (sortingRows_) {
        sortingRows_ = false;
        table.EndSortedRows();
    }
    table.AddIndex(index.name, index.fields, 0, index.descFields, index.caseInsFields);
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
    rowWriter_->SortKeepsFirstRows(sortingRows_ && sortKeepsFirstRows_);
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
    const int64_t number = arrivals_++;
    if (arrival.StoreIntegerAs(number, bftSignedInt64))
        return;
    arrival.Clear(0);
    arrival.SetAsLargeInt(number);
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
    if (distinct_ && DistinctNeedsSort()) {
        // TOP's row count counts distinct rows.
        const int64_t rowCount = topRowCount_;
        topRowCount_ = -1;
        CopyDistinctSorted(
            table, [this](TQLMTable& sorted) { CopyRows(sorted); }, rowCount);
        return;
    }
    std::vector<int32_t> keyColumns;
    std::vector<int32_t> keyFields;
    if (distinct_)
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
        if (distinct_ && copied > 0 && ResultHasKey(table, keyColumns, keyFields))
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

std::unique_ptr<TQLMTable> TQLMAO::TopRowsOf(TQLMTable& sorted, int64_t firstRow,
                                             int64_t rowCount) {
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    std::unique_ptr<TQLMTable> table = PrepareResultTable(true, names, displayNames);
    // The sorted rows' arrival number, their last field, is not copied.
    const int32_t fieldCount = table->Handle()->FieldDefs->GetCount();
    TQLMVariant value;
    int64_t position = 0;
    for (sorted.First(); !sorted.Eof(); sorted.Next()) {
        ++position;
        if (position < firstRow)
            continue;
        if (rowCount >= 0 && position >= firstRow + rowCount)
            break;
        table->Insert();
        for (int32_t field = 0; field < fieldCount; ++field) {
            sorted.GetFieldValue(value, field, true, true);
            table->SetFieldValue(value, field, true);
        }
        table->Post();
    }
    AddPendingSortIndex(*table);
    return table;
}

void TQLMAO::Materialize() {
    if (materialized_)
        return;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    // TOP with ORDER BY takes its rows from the sorted result, not from the
    // first rows read.
    const bool topAfterSort = orderBySet_ && (topRowCount_ >= 0 || topFirstRow_ > 1);
    // TOP takes the first rows of the sorted rows, equal keys in the order
    // they came: the sort need keep no others.
    const bool tiesByArrival = sortTiesByArrival_;
    if (topAfterSort) {
        sortTiesByArrival_ = true;
        if (topRowCount_ >= 0 && QLMShortcuts::On(QLMShortcuts::TShortcut::TopRowsKept))
            keepSortedRows_ = std::max<int64_t>(topFirstRow_, 1) - 1 + topRowCount_;
    }
    std::unique_ptr<TQLMTable> table;
    try {
        table = PrepareResultTable(HasSortLists(), names, displayNames, topAfterSort);
    } catch (...) {
        sortTiesByArrival_ = tiesByArrival;
        keepSortedRows_ = -1;
        throw;
    }
    sortTiesByArrival_ = tiesByArrival;
    keepSortedRows_ = -1;
    if (distinct_)
        UseDistinctIndex(*table);
    const int64_t firstRow = topFirstRow_;
    const int64_t rowCount = topRowCount_;
    if (topAfterSort) {
        topFirstRow_ = -1;
        topRowCount_ = -1;
    }
    CopyRows(*table);
    AddPendingSortIndex(*table);
    result_ = std::move(table);
    if (HasSortLists() && (useSortIndex_ || topAfterSort))
        UseSortIndex(*result_);
    // Temporary tables only grow: the window is copied into a new table.
    if (topAfterSort) {
        result_ = TopRowsOf(*result_, firstRow, rowCount);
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
