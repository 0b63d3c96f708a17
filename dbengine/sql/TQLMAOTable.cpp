#include "dbengine/sql/TQLMAOTable.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMColumnNameSet.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMIndexRangeReader.h"
#include "dbengine/sql/TQLMResultRowWriter.h"
#include "dbengine/sql/TQLMUnreadColumnsScope.h"

#include <algorithm>
#include <optional>

namespace {

// Comparisons taken out of a condition while a walk decides them itself;
// they go back when the walk ends, on every path.
class TDecidedConjuncts {
public:
    explicit TDecidedConjuncts(TQLMExpression* condition) : condition_(condition) {}
    TDecidedConjuncts(const TDecidedConjuncts&) = delete;
    TDecidedConjuncts& operator=(const TDecidedConjuncts&) = delete;
    ~TDecidedConjuncts() {
        for (TQLMExprNode* conjunct : taken_) {
            try {
                condition_->RestoreCondition(conjunct);
            } catch (...) {
                // Only a copy that failed still uses the condition.
            }
        }
    }
    void TakeOut(const std::vector<TQLMExprNode*>& conjuncts) {
        if (condition_ == nullptr)
            return;
        for (TQLMExprNode* conjunct : conjuncts) {
            condition_->TakeOutConjunct(conjunct);
            taken_.push_back(conjunct);
        }
    }

private:
    TQLMExpression* condition_;
    std::vector<TQLMExprNode*> taken_;
};

} // namespace

TQLMAOTable::TQLMAOTable(const std::string& databaseName, const std::string& /*password*/,
                         bool live, bool inMemory, const std::string& tableAlias,
                         const std::string& tableName, const std::string& sessionName)
    : TQLMAO(nullptr, nullptr, tableAlias, tableName) {
    live_ = live;
    baseTable_ = true;
    result_ = std::make_unique<TQLMTable>(nullptr);
    table_ = result_.get();
    table_->SetForStatement(true);
    table_->SetDatabaseName(databaseName);
    table_->SetSessionName(sessionName);
    table_->SetTableName(tableName);
    table_->SetInMemory(inMemory);
    if (inMemory && !table_->Exists())
        throw EQLMException::CreateFmt(11505, "Table '%s' does not exist", {tableName});
    try {
        // Every use of the table moves to its rows first (a walk of an
        // index, a filter, First): a row read at the open would go unused.
        table_->OpenWithoutRow();
    } catch (const Exception&) {
        throw EQLMException::CreateFmt(10303, "Cannot open table %s, InMemory = %d",
                                       {tableName, static_cast<int32_t>(inMemory)});
    }
    const TQLMCursor* cursor = table_->Handle();
    if (cursor == nullptr || !cursor->FieldDefs)
        throw EQLMException(10302, "Nil pointer occured");
    columns_.reserve(static_cast<size_t>(cursor->FieldDefs->GetCount()));
    for (int32_t i = 0; i < cursor->FieldDefs->GetCount(); ++i) {
        const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(i);
        TQLMFieldLink link;
        link.Name = def.Name;
        link.TableName = tableName_;
        link.TableAlias = tableAlias_;
        link.DataType = def.AdvancedType;
        link.Size = def.Size;
        link.BlobCompressionAlgorithm = def.BLOBCompressionAlgorithm;
        link.BlobCompressionMode = def.BLOBCompressionMode;
        link.BlobBlockSize = def.BLOBBlockSize;
        link.SourceDataSet = table_;
        link.SourceColumn = i;
        link.Hidden = true;
        columns_.push_back(std::move(link));
    }
}

TQLMAOTable::~TQLMAOTable() {
    try {
        EndRead();
    } catch (...) {
        // The table goes anyway; its read bracket ends with its cursor.
    }
}

// ---------------------------------------------------------------- reading

void TQLMAOTable::DoFirst() {
    if (table_ != nullptr)
        table_->First();
}

void TQLMAOTable::DoNext() {
    if (table_ != nullptr)
        table_->Next();
}

bool TQLMAOTable::DoEof() {
    return table_ == nullptr || table_->Eof();
}

int64_t TQLMAOTable::DoGetRecordCount() {
    return table_ != nullptr ? table_->RecordCount() : 0;
}

bool TQLMAOTable::TakesReadLocks() const {
    return table_ != nullptr && !table_->InMemory() && !table_->Temporary();
}

void TQLMAOTable::BeginRead() {
    if (reading_ || !TakesReadLocks())
        return;
    table_->BeginRead();
    reading_ = true;
}

void TQLMAOTable::EndRead() {
    if (!reading_ || table_ == nullptr)
        return;
    reading_ = false;
    table_->EndRead();
}

std::unique_ptr<TQLMTable> TQLMAOTable::ReleaseResultTable() {
    if (result_.get() == table_) {
        EndRead();
        table_ = nullptr;
    }
    return TQLMAO::ReleaseResultTable();
}

// ---------------------------------------------------------------- materialisation

bool TQLMAOTable::IndexServesSort() const {
    return table_ != nullptr && HasSortLists() && !SortIndex().empty();
}

std::string TQLMAOTable::SortIndex() const {
    // The keys of a stored index over a memo keep its values' places in
    // order, not its texts.
    const auto memo = [](const TQLMFieldLink& link) {
        const int type = AdvancedToBaseFieldType(link.DataType);
        return type == bftMemo || type == bftWideMemo;
    };
    for (const std::string& name : sortColumns_)
        for (const TQLMFieldLink& link : columns_)
            if (memo(link) && SameColumnName(link.Name, name))
                return "";
    return table_->FindIndexForFields(sortColumns_, &sortDirections_, &sortCases_);
}

bool TQLMAOTable::NeedsCopy(bool& sortServed) {
    sortServed = false;
    if (HasSortLists()) {
        const std::string index = SortIndex();
        if (!index.empty()) {
            table_->SetIndexName(index);
            sortServed = true;
        }
    }
    const TQLMCursor* cursor = table_->Handle();
    const int32_t fieldCount = cursor != nullptr ? cursor->FieldDefs->GetCount() : 0;
    return (executeFlag_ && !live_) || fieldCount < ColumnCount() || distinct_ ||
           (HasSortLists() && !sortServed) || topRowCount_ >= 0 || topFirstRow_ > 1;
}

void TQLMAOTable::Materialize() {
    if (materialized_)
        return;
    struct TMarkDone {
        bool& flag;
        ~TMarkDone() { flag = true; }
    } done{materialized_};
    if (table_ == nullptr)
        return;
    bool sortServed = false;
    if (NeedsCopy(sortServed))
        CopyBaseTable(sortServed);
    else
        HandOutBaseTable();
}

void TQLMAOTable::HandOutBaseTable() {
    // Showing a projection reopens the table, which reads the passing rows
    // anew: finding them before as well would search the table twice.
    const bool filtered = static_cast<bool>(condition_);
    if (filtered) {
        table_->SetFilterExpression(std::move(condition_));
        if (projection_.Count() == 0)
            table_->Refresh();
    }
    if (projection_.Count() == 0) {
        table_->First();
        return;
    }
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    TQLMColumnNameSet shown;
    for (int32_t i = 0; i < projection_.Count(); ++i) {
        const int32_t column = projection_[i];
        const TQLMFieldLink& link = columns_[column];
        RaiseUnlessShowable(column, 11498, 11500);
        names.push_back(link.Name);
        displayNames.push_back(shown.Contains(link.DisplayName) ? link.Name : link.DisplayName);
        shown.Add(displayNames.back());
    }
    if (!filtered)
        table_->First();
    ProjectKeepingOrder(*table_, names, displayNames);
}

bool TQLMAOTable::PassesCondition() {
    return !condition_ || condition_->IsEmpty() || condition_->EvaluateAsBoolean();
}

// Only a reference to a stored column of this table names an indexed one.
std::string TQLMAOTable::StoredColumnName(const TQLMExprNodeField& reference) const {
    const TQLMCursor* cursor = table_->Handle();
    const int32_t column = reference.FieldNo();
    if (reference.Cursor() != nullptr || column < 0 || column >= ColumnCount() ||
        cursor == nullptr || !cursor->FieldDefs)
        return {};
    const TQLMFieldLink& link = columns_[column];
    if (link.Computed || link.SourceDataSet != table_ || link.SourceColumn < 0 ||
        link.SourceColumn >= cursor->FieldDefs->GetCount())
        return {};
    return cursor->FieldDefs->GetFieldDef(link.SourceColumn)->Name;
}

std::vector<TQLMKeyBound> TQLMAOTable::KeyBounds() {
    const TQLMCursor* cursor = table_->Handle();
    if (!condition_ || condition_->IsEmpty() || cursor == nullptr || cursor->FilterExpression ||
        cursor->SecondFilterExpression)
        return {};
    return IndexableBounds(*condition_, [this](const TQLMExprNodeField& reference) {
        return StoredColumnName(reference);
    });
}

bool TQLMAOTable::AddColumnsRead(TQLMExprNode* node, std::vector<int32_t>& read) {
    if (node == nullptr)
        return true;
    if (const auto* field = dynamic_cast<const TQLMExprNodeField*>(node)) {
        if (field->Cursor() != nullptr || field->Operator() != this)
            return false;
        read.push_back(field->FieldNo());
        return true;
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        if (!AddColumnsRead(node->Child(i), read))
            return false;
    return true;
}

void TQLMAOTable::VisitRows(const std::vector<int32_t>& read, const std::function<void()>& visit) {
    if (materialized_ || table_ == nullptr) {
        TQLMAO::VisitRows(read, visit);
        return;
    }
    TQLMUnreadColumnsScope unread;
    std::vector<int32_t> loaded = read;
    const bool known = !condition_ || AddColumnsRead(condition_->Root(), loaded);
    if (known)
        unread.Set(table_->Handle(), UnreadColumns(loaded));
    const auto visitHere = [&] {
        TQLMInterrupt::Check();
        if (PassesCondition())
            visit();
    };
    FindCandidateRows();
    if (candidates_ || !known || !ReadsWalkedRows(loaded)) {
        ForEachRow(visitHere);
        candidates_.reset();
        return;
    }
    TQLMIndexRangeReader::VisitAll(*table_, visitHere,
                                   [&](const uint8_t* row) { return VisitWalkedRow(row, visit); });
}

bool TQLMAOTable::ReadsWalkedRows(const std::vector<int32_t>& loaded) {
    const TQLMCursor* cursor = table_->Handle();
    if (cursor == nullptr || !cursor->FieldDefs)
        return false;
    const int32_t fields = cursor->FieldDefs->GetCount();
    walkedBlobFields_.clear();
    walkedBlobPlaces_.assign(static_cast<size_t>(fields), -1);
    for (const int32_t column : loaded) {
        if (column < 0 || column >= ColumnCount())
            return false;
        const TQLMFieldLink& link = columns_[column];
        if (link.SourceDataSet != table_ || link.Computed || link.SourceColumn < 0 ||
            link.SourceColumn >= fields)
            return false;
        const int type = cursor->FieldDefs->GetFieldDef(link.SourceColumn)->DataType;
        if (!IsBLOBBaseFieldType(type))
            continue;
        // The dataset reads whole, from a row's bytes, plain BLOB and MEMO
        // values only.
        if (type != bftBlob && type != bftMemo)
            return false;
        int32_t& place = walkedBlobPlaces_[static_cast<size_t>(link.SourceColumn)];
        if (place < 0) {
            place = static_cast<int32_t>(walkedBlobFields_.size());
            walkedBlobFields_.push_back(link.SourceColumn);
        }
    }
    walkedBlobs_.resize(walkedBlobFields_.size());
    return true;
}

// A row whose BLOB values do not read from its bytes (compressed, say) is
// refused: it is visited on the table, as are the rows after it.
bool TQLMAOTable::VisitWalkedRow(const uint8_t* row, const std::function<void()>& visit) {
    for (size_t i = 0; i < walkedBlobFields_.size(); ++i)
        if (!table_->ReadRowBlob(walkedBlobFields_[i], row, walkedBlobs_[i]))
            return false;
    struct TWalked {
        const uint8_t*& row;
        ~TWalked() { row = nullptr; }
    } walked{walkedRow_};
    walkedRow_ = row;
    TQLMInterrupt::Check();
    if (PassesCondition())
        visit();
    return true;
}

void TQLMAOTable::GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) {
    if (walkedRow_ != nullptr && column >= 0 && column < ColumnCount()) {
        const TQLMFieldLink& link = columns_[column];
        if (link.SourceDataSet == table_ && !link.Computed && (allowHidden || !link.Hidden)) {
            ReadWalkedValue(value, link.SourceColumn);
            return;
        }
    }
    TQLMAO::GetColumnValue(value, column, allowHidden);
}

const TQLMFieldDef* TQLMAOTable::ReadStoredColumn(int32_t column, TQLMStoredBlob& value) {
    if (column < 0 || column >= ColumnCount() || aggregatesOnly_)
        return nullptr;
    const TQLMFieldLink& link = columns_[column];
    TQLMDataSet* dataSet = link.SourceDataSet;
    if (dataSet == nullptr || link.Computed)
        return nullptr;
    const uint8_t* row =
        walkedRow_ != nullptr && dataSet == table_ ? walkedRow_ : dataSet->BrowsedRowBytes();
    const TQLMCursor* cursor = dataSet->Handle();
    if (row == nullptr || cursor == nullptr || !cursor->FieldDefs || link.SourceColumn < 0 ||
        link.SourceColumn >= cursor->FieldDefs->GetCount() ||
        !dataSet->ReadRowStoredBlob(link.SourceColumn, row, value))
        return nullptr;
    return cursor->FieldDefs->GetFieldDef(link.SourceColumn);
}

// As the dataset reads a browsed row: a stored value from the bytes, a BLOB
// or MEMO value as its whole bytes (none for an empty one).
void TQLMAOTable::ReadWalkedValue(TQLMVariant& value, int32_t fieldNo) const {
    const TQLMCursor& cursor = *table_->Handle();
    const int32_t place = walkedBlobPlaces_[static_cast<size_t>(fieldNo)];
    if (place < 0) {
        if (IsBLOBBaseFieldType(cursor.FieldDefs->GetFieldDef(fieldNo)->DataType))
            throw EQLMException::CreateFmt(11672, "BLOB field %d of a walked row was not read",
                                           {fieldNo});
        cursor.ReadStoredValue(value, fieldNo, walkedRow_, true);
        return;
    }
    const int type = cursor.FieldDefs->GetFieldDef(fieldNo)->DataType;
    const std::string& bytes = walkedBlobs_[static_cast<size_t>(place)];
    value.Clear(type);
    if (!bytes.empty())
        value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
}

std::vector<uint8_t> TQLMAOTable::UnreadColumns(const std::vector<int32_t>& read) const {
    const TQLMCursor* cursor = table_ != nullptr ? table_->Handle() : nullptr;
    if (cursor == nullptr || !cursor->FieldDefs)
        return {};
    const int32_t count = cursor->FieldDefs->GetCount();
    std::vector<uint8_t> unread(static_cast<size_t>(count), 1);
    for (int32_t column : read) {
        if (column < 0 || column >= ColumnCount())
            return {};
        const TQLMFieldLink& link = columns_[column];
        if (link.Computed || link.SourceDataSet != table_ || link.SourceColumn < 0 ||
            link.SourceColumn >= count)
            return {};
        unread[static_cast<size_t>(link.SourceColumn)] = 0;
    }
    // Only text stored out of row is worth leaving: the rest comes with the row.
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        auto& flag = unread[static_cast<size_t>(i)];
        flag = flag != 0 && IsVarStringBaseFieldType(cursor->FieldDefs->GetFieldDef(i)->DataType);
        any = any || flag != 0;
    }
    if (!any)
        return {};
    // Moves through an index build keys from the rows they read.
    if (const TQLMIndexDefs* indexes = const_cast<TQLMCursor*>(cursor)->GetIndexDefs()) {
        for (int32_t i = 0; i < indexes->GetCount(); ++i) {
            const TQLMIndexDef& index = *indexes->GetIndexDef(i);
            for (int32_t c = 0; c < index.GetColumnCount(); ++c) {
                const int32_t field = cursor->FieldDefs->IndexOfName(index.GetColumn(c).FieldName);
                if (field < 0)
                    return {};
                unread[static_cast<size_t>(field)] = 0;
            }
        }
    }
    if (std::find(unread.begin(), unread.end(), 1) == unread.end())
        return {};
    return unread;
}

void TQLMAOTable::FindCandidateRows() {
    candidates_.reset();
    const std::vector<TQLMKeyBound> bounds = KeyBounds();
    if (!bounds.empty())
        candidates_ = TQLMIndexRangeReader::Read(*table_, bounds);
}

void TQLMAOTable::ForEachRow(const std::function<void()>& visit) {
    if (candidates_) {
        for (const TBookmark& bookmark : *candidates_) {
            table_->GotoBookmark(bookmark);
            visit();
        }
        return;
    }
    for (table_->First(); !table_->Eof(); table_->Next())
        visit();
}

bool TQLMAOTable::NarrowToIndexedRows() {
    TQLMCursor* cursor = table_->Handle();
    if (!condition_ || condition_->IsEmpty() || cursor == nullptr || cursor->FilterExpression ||
        cursor->GetIndexDefs() == nullptr)
        return false;
    std::unique_ptr<TQLMExpression> narrowing = IndexedConjuncts(
        *condition_, *cursor->GetIndexDefs(),
        [this](const TQLMExprNodeField& reference) { return StoredColumnName(reference); });
    if (!narrowing)
        return false;
    BindExpressionToCursor(*narrowing, cursor);
    cursor->FilterExpression = std::move(narrowing);
    cursor->ResetRecordBitmap();
    return true;
}

void TQLMAOTable::EndNarrowing() {
    TQLMCursor* cursor = table_ != nullptr ? table_->Handle() : nullptr;
    if (cursor == nullptr || !cursor->FilterExpression)
        return;
    cursor->FilterExpression.reset();
    cursor->ResetRecordBitmap();
}

// Rows come in the order of the distinct columns: a duplicate follows its twin.
void TQLMAOTable::CopyDistinctInOrder(TQLMTable& result) {
    std::vector<int32_t> keyColumns;
    for (const std::string& name : SplitColumnNames(distinctColumns_)) {
        int32_t found = -1;
        for (int32_t i = 0; i < ColumnCount() && found < 0; ++i)
            if (!columns_[i].Hidden && SameColumnName(columns_[i].Name, name))
                found = i;
        if (found < 0)
            throw EQLMException::CreateFmt(10323, "Cannot find field %s", {name});
        keyColumns.push_back(found);
    }
    std::vector<std::unique_ptr<TQLMVariant>> previous;
    for (size_t k = 0; k < keyColumns.size(); ++k)
        previous.push_back(std::make_unique<TQLMVariant>());
    TQLMVariant value;
    bool first = true;
    ForEachRow([&] {
        if (!PassesCondition())
            return;
        bool same = !first;
        for (size_t k = 0; k < keyColumns.size(); ++k) {
            GetColumnValue(value, keyColumns[k], true);
            if (same && value.Compare(*previous[k], false, false, false) != crEqual)
                same = false;
            previous[k]->Assign(value, true);
        }
        first = false;
        if (!same)
            AppendResultRow(result);
    });
}

void TQLMAOTable::CopyDistinctByKey(TQLMTable& result) {
    result.UpdateIndexDefs();
    if (result.IndexDefs().Count() != 1)
        throw EQLMException::CreateFmt(11386, "Invalid index count = %d",
                                       {result.IndexDefs().Count()});
    result.SetIndexName(result.IndexDefs().Items(0).Name);
    std::vector<int32_t> keyColumns;
    std::vector<int32_t> keyFields;
    for (const std::string& name : sortColumns_) {
        const size_t before = keyColumns.size();
        FindKeyColumns({name}, keyColumns, keyFields);
        if (keyColumns.size() == before)
            throw EQLMException::CreateFmt(11387, "Cannot find field %s", {name});
    }
    if (DistinctNeedsSort()) {
        CopyDistinctSorted(
            result,
            [this](TQLMTable& sorted) {
                ForEachRow([&] {
                    if (PassesCondition())
                        AppendResultRow(sorted);
                });
            },
            -1);
        return;
    }
    bool any = false;
    ForEachRow([&] {
        if (!PassesCondition() || (any && ResultHasKey(result, keyColumns, keyFields)))
            return;
        AppendResultRow(result);
        any = true;
    });
}

void TQLMAOTable::UseCopiedSortIndex() {
    result_->UpdateIndexDefs();
    if (result_->IndexDefs().Count() == 1)
        result_->SetIndexName(result_->IndexDefs().Items(0).Name);
}

// Rows that come in their order already (read through the index that serves
// the sort lists, or unsorted): only the window's are copied, and the read
// stops past it.
void TQLMAOTable::CopyWindowInOrder(TQLMTable& result, const TTopWindow& window) {
    int64_t passed = 0;
    int64_t copied = 0;
    for (table_->First(); !table_->Eof() && (window.RowCount < 0 || copied < window.RowCount);
         table_->Next()) {
        TQLMInterrupt::Check();
        if (!PassesCondition() || ++passed < window.FirstRow)
            continue;
        AppendResultRow(result);
        ++copied;
    }
}

void TQLMAOTable::CopyBaseTable(bool sortServed) {
    live_ = false;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    std::unique_ptr<TQLMTable> base = std::move(result_);
    bool narrowed = false;
    const bool sorted = HasSortLists() && !sortServed;
    // TOP given with the sort lists keeps that window of the rows in their
    // order.
    std::optional<TTopWindow> window;
    if (topRowCount_ >= 0 || topFirstRow_ > 1)
        window = TTopWindow{std::max<int64_t>(topFirstRow_, 1), topRowCount_};
    try {
        // Without a condition every row of the table comes: its sort can take
        // room for them at once.
        const size_t rowsToCome =
            sorted && !distinct_ && (!condition_ || condition_->IsEmpty())
                ? static_cast<size_t>(std::max<int64_t>(table_->RecordCount(), 0))
                : 0;
        TResultTable copy = PrepareResultTable(
            PlanResult(sorted ? window : std::nullopt, sorted, rowsToCome), names, displayNames);
        TQLMTable& rows = *copy.Table;
        // A sort that keeps the window's rows alone refuses most rows by
        // their key; a sort that keeps the first of equal keys takes every
        // row, as without DISTINCT.
        const bool keepsFirstRows = copy.Sort && window && window->RowCount >= 0 && !distinct_;
        const bool everyRow = !distinct_ || copy.Sort;
        // The window of rows sorted without a sort of their own, or of
        // DISTINCT rows in their order, is taken once they are in.
        const bool windowLeft = window && (sorted ? !copy.Sort : distinct_);
        // A table read in the index that the condition bounds is copied
        // while that index is walked: each row is read once, and the bounds
        // the walk keeps are not tested again.
        const auto copyRow = [&] {
            if (PassesCondition())
                AppendResultRow(rows);
        };
        // With the whole condition decided by the walk, a row whose shown
        // columns are all stored ones is copied from the bytes the table's
        // cursor reads, without moving the table there.
        std::optional<bool> storedRows; // known at the first row offered
        const auto copyStoredRow = [&](const uint8_t* row) {
            if (!storedRows)
                storedRows =
                    (!condition_ || condition_->IsEmpty()) && TakeStoredRowsOf(rows, *table_);
            return *storedRows && AppendStoredRow(row);
        };
        bool walked = false;
        if (window && !sorted && !distinct_) {
            CopyWindowInOrder(rows, *window);
            walked = true;
        } else if (everyRow) {
            TDecidedConjuncts decided(condition_.get());
            TQLMUnreadColumnsScope unread;
            walked = TQLMIndexRangeReader::VisitInTableOrder(
                *table_, KeyBounds(), copyRow,
                [&](const std::vector<TQLMExprNode*>& conjuncts) {
                    decided.TakeOut(conjuncts);
                    // With the bounds decided by the walk, the rows it moves
                    // to are read for the shown columns only.
                    if (!condition_ || condition_->IsEmpty())
                        unread.Set(table_->Handle(), UnreadColumns(VisibleColumns()));
                },
                copyStoredRow);
        }
        if (!walked) {
            FindCandidateRows();
            narrowed = !candidates_ && NarrowToIndexedRows();
            if (everyRow && !candidates_ && !narrowed && (!condition_ || condition_->IsEmpty())) {
                // Where the sort keeps only the first rows (TOP), most rows
                // go no further than their key: the texts of the columns
                // nobody shows are left unread.
                TQLMUnreadColumnsScope unread;
                if (keepsFirstRows)
                    unread.Set(table_->Handle(), UnreadColumns(VisibleColumns()));
                TQLMIndexRangeReader::VisitAll(*table_, copyRow, copyStoredRow);
            } else if (everyRow)
                ForEachRow(copyRow);
            else if (sortServed)
                CopyDistinctInOrder(rows);
            else
                CopyDistinctByKey(rows);
        }
        if (narrowed)
            EndNarrowing();
        FinishRows(copy);
        result_ = std::move(copy.Table);
        if (sorted)
            UseCopiedSortIndex();
        // Temporary tables only grow: the window is copied into a new table.
        if (windowLeft) {
            result_ = TopRowsOf(*result_, *window);
            if (sorted)
                UseCopiedSortIndex();
        }
    } catch (...) {
        if (narrowed)
            EndNarrowing();
        rowWriter_.reset(); // it writes into the copy and its sort, which go
        result_ = std::move(base);
        throw;
    }
    topFirstRow_ = -1;
    topRowCount_ = -1;
    RebindToResult();
    if (projection_.Count() > 0)
        SetResultProjection(names, displayNames);
    result_->First();
    EndRead();
    table_ = nullptr;
    base.reset();
    condition_.reset();
    candidates_.reset();
}
