/*
 * Runs one operator of a query tree that reads rows from up to two input operators (left and
 * right) and exposes them as numbered columns. Each entry of columns_ is a link that gets its
 * value from a dataset, from a column of an input operator, or from a bound expression. Settings
 * such as the condition, TOP, ORDER BY, DISTINCT and INTO are stored first. Execute then reveals
 * the columns those settings need, executes the inputs and either materialises a result table or
 * leaves rows to be visited directly. Name lookups walk down the inputs and map each input match
 * to the columns here that read it, and the lookups can be cached when the KeptLookups shortcut is
 * on. Once a result table exists, reading goes to it; until then it goes through the Do* stepping.
 */
#include "dbengine/sql/TQLMAO.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Raised by CheckColumn under the native error code its caller passes, so the code shows which
// accessor got the bad index.
constexpr const char* kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";
// Raised by GetColumnValue as error 10310 when a hidden column is read without allowHidden.
constexpr const char* kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// A table with an alias of its own answers only to the alias, so that the
// two sides of a self-join can be told apart.
bool AnswersTo(const std::string& name, const std::string& tableName,
               const std::string& tableAlias) {
    // A match on the alias always answers, even where the alias is just the table name repeated.
    if (SameColumnName(name, tableAlias))
        return true;
    // Example: table "Orders" with alias "o" answers to "o" but not to "Orders"; with alias
    // "Orders" it is not aliased, so "Orders" matches.
    const bool aliased = !tableAlias.empty() && !SameColumnName(tableAlias, tableName);
    return !aliased && SameColumnName(name, tableName);
}

} // namespace

// The alias comes before the table name in the arguments but is stored after it. The operator owns
// both inputs from here on.
TQLMAO::TQLMAO(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, std::string tableAlias,
               std::string tableName)
    : left_(std::move(left)), right_(std::move(right)), tableName_(std::move(tableName)),
      tableAlias_(std::move(tableAlias)), projection_(0) {}

TQLMAO::~TQLMAO() = default;

// ---------------------------------------------------------------- reading

int64_t TQLMAO::DoGetRecordCount() {
    // Without a result table there is no count to give.
    return materialized_ && result_ ? result_->RecordCount() : 0;
}

// All four readers pick the same way (result table if present, otherwise the Do* stepping), so a
// scan begun on one side stays on it.
void TQLMAO::First() {
    if (materialized_ && result_)
        result_->First();
    else
        DoFirst();
}

void TQLMAO::Next() {
    // Every operator steps its rows here: one look a row stops any of them.
    TQLMInterrupt::Check();
    if (materialized_ && result_)
        result_->Next();
    else
        DoNext();
}

bool TQLMAO::Eof() {
    if (materialized_ && result_)
        return result_->Eof();
    return DoEof();
}

int64_t TQLMAO::GetRecordCount() {
    if (materialized_ && result_)
        return result_->RecordCount();
    return DoGetRecordCount();
}

// Inputs are opened left then right; EndRead closes them in the same order, not in reverse.
void TQLMAO::BeginRead() {
    if (left_)
        left_->BeginRead();
    if (right_)
        right_->BeginRead();
}

void TQLMAO::EndRead() {
    if (left_)
        left_->EndRead();
    if (right_)
        right_->EndRead();
}

// Links that point at the result table are cleared so none is left pointing at a table this
// operator no longer owns. After this result_ is null, so the readers fall back to the Do*
// stepping even if materialized_ is still set.
std::unique_ptr<TQLMTable> TQLMAO::ReleaseResultTable() {
    for (TQLMFieldLink& column : columns_)
        if (column.SourceDataSet == result_.get())
            column.SourceDataSet = nullptr;
    return std::move(result_);
}

void TQLMAO::FreeInputs() {
    // With both inputs gone, FindColumns takes its last branch, which finds a qualified name by a
    // column's FirstName.
    left_.reset();
    right_.reset();
}

// ---------------------------------------------------------------- settings

void TQLMAO::SetCondition(std::unique_ptr<TQLMExpression> condition) {
    // Replaces and frees any earlier condition.
    condition_ = std::move(condition);
}

// A non-empty table name alone forces materialisation (see LeavesRowsToVisit).
void TQLMAO::SetInto(bool inMemory, const std::string& tableName, const std::string& databaseName) {
    intoInMemory_ = inMemory;
    intoTableName_ = tableName;
    intoDatabaseName_ = databaseName;
}

void TQLMAO::SetTop(int64_t firstRow, int64_t rowCount) {
    topRowCount_ = rowCount;
    // A negative first row is read as row 1; e.g. SetTop(-5, 10) stores first row 1 and count 10.
    // The count is stored as given, and a negative count means no limit to LeavesRowsToVisit.
    topFirstRow_ = firstRow < 0 ? 1 : firstRow;
}

void TQLMAO::SetOrderBy(const std::string& sortColumns, const std::string& descendingColumns,
                        const std::string& caseInsensitiveColumns, const std::string& indexName,
                        bool useSortIndex) {
    // The three lists are parallel, with one entry per sort column in the given order, so they are
    // rebuilt together.
    sortColumns_.clear();
    sortDirections_.clear();
    sortCases_.clear();
    const std::vector<std::string> descending = SplitColumnNames(descendingColumns);
    const std::vector<std::string> caseInsensitive = SplitColumnNames(caseInsensitiveColumns);
    for (const std::string& name : SplitColumnNames(sortColumns)) {
        // A sort column need not be shown, but the result table must hold it.
        for (int32_t i = 0; i < ColumnCount(); ++i)
            if (SameColumnName(columns_[i].Name, name)) {
                // Only the first column of that name is revealed, along with its sources down the
                // tree.
                RevealColumn(i);
                break;
            }
        sortColumns_.push_back(name);
        // A name that is in both the sort list and the descending list sorts DESC, and otherwise
        // ASC; the case list works the same way.
        sortDirections_.push_back(ContainsColumnName(descending, name) ? "DESC" : "ASC");
        sortCases_.push_back(ContainsColumnName(caseInsensitive, name) ? "NO_CASE" : "CASE");
    }
    orderByIndexName_ = indexName;
    useSortIndex_ = useSortIndex;
    // ORDER BY counts as set only when at least one sort column came through.
    orderBySet_ = !sortColumns_.empty();
    // The lists were just cleared, so DISTINCT is applied again and its columns that are not sort
    // columns are added after the ORDER BY columns.
    if (distinct_)
        SetDistinct(distinctColumns_);
}

void TQLMAO::SetDistinct(const std::string& columns) {
    // An empty column list turns DISTINCT off but leaves any sort entries it added earlier.
    const std::vector<std::string> names = SplitColumnNames(columns);
    distinct_ = !names.empty();
    distinctColumns_ = columns;
    // A distinct column that is already a sort column keeps its direction and case. The others are
    // added ASC and CASE, so calling this twice adds no duplicates.
    for (const std::string& name : names)
        if (!ContainsColumnName(sortColumns_, name)) {
            sortColumns_.push_back(name);
            sortDirections_.push_back("ASC");
            sortCases_.push_back("CASE");
        }
}

// ---------------------------------------------------------------- execution

void TQLMAO::RevealColumn(int32_t column) {
    // Unhiding walks down the chain of source operators, so a value the result table needs is kept
    // all the way to its base table.
    columns_[column].Hidden = false;
    RevealSourceOf(column);
}

void TQLMAO::RevealSourceOf(int32_t column) {
    const TQLMFieldLink& link = columns_[column];
    // The walk stops at links computed here (SourceAO == this, or Computed) and at source indexes
    // outside the source's range.
    if (link.SourceAO != nullptr && link.SourceAO != this && !link.Computed &&
        link.SourceColumn >= 0 && link.SourceColumn < link.SourceAO->ColumnCount())
        link.SourceAO->RevealColumn(link.SourceColumn);
}

void TQLMAO::RevealReferencedColumns(TQLMExpression& expression) {
    // An explicit stack instead of recursion, so a deeply nested expression cannot exhaust the
    // call stack. The order in which nodes are visited does not matter.
    std::vector<TQLMExprNode*> pending;
    if (expression.Root() != nullptr)
        pending.push_back(expression.Root());
    while (!pending.empty()) {
        TQLMExprNode* node = pending.back();
        pending.pop_back();
        if (const auto* field = dynamic_cast<const TQLMExprNodeField*>(node))
            FindField(field->FieldName(), field->TableName(), true, nullptr, false);
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            pending.push_back(node->Child(i));
    }
}

void TQLMAO::Execute(bool executeFlag) {
    // The order matters: the condition's columns are revealed before the inputs execute so that
    // the inputs keep them, and the condition is bound only after the inputs have run.
    executeFlag_ = executeFlag;
    // A materialised operator already holds its rows, so revealing would change nothing it
    // returns.
    if (condition_ && !materialized_)
        RevealReferencedColumns(*condition_);
    // A table needs a column to hold rows: when only their count matters
    // (COUNT(*) over a join) the first column is kept.
    if (!materialized_ && ColumnCount() > 0 && VisibleColumns().empty())
        RevealColumn(0);
    ExecuteInputs();
    if (condition_)
        BindExpressionToAO(*condition_, this);
    if (sortByAllColumns_) {
        std::vector<std::string> names;
        for (int32_t column : VisibleColumns())
            names.push_back(columns_[column].Name);
        // Every visible column becomes a sort column, ascending and case-sensitive, with no index
        // name and useSortIndex on.
        SetOrderBy(JoinColumnNames(names), "", "", "", true);
    }
    // Rows are copied into a result table unless one pass over the inputs can serve them as they
    // are.
    if (!LeavesRowsToVisit())
        Materialize();
    // The sort lists only drive this one Materialize; orderBySet_ and distinct_ stay as they were
    // set.
    sortColumns_.clear();
    sortDirections_.clear();
    sortCases_.clear();
}

bool TQLMAO::LeavesRowsToVisit() const noexcept {
    // Direct visiting needs rows read only once and nothing that needs the whole set: no DISTINCT,
    // no sort, no row limit, no offset past row 1, no INTO and no projection. E.g. SetTop(1, -1)
    // still allows it, but SetTop(2, -1) does not.
    return rowsReadOnce_ && !materialized_ && !distinct_ && !HasSortLists() && topRowCount_ < 0 &&
           topFirstRow_ <= 1 && intoTableName_.empty() && projection_.Count() == 0;
}

void TQLMAO::VisitRows(const std::vector<int32_t>& /*read*/, const std::function<void()>& visit) {
    // A materialised operator replays its result through First/Next, and Next checks for
    // interrupts itself.
    if (materialized_) {
        for (First(); !Eof(); Next())
            visit();
        return;
    }
    for (DoFirst(); !DoEof(); DoNext()) {
        // The Do* calls skip Next, so the interrupt check is made here instead. An absent or empty
        // condition passes every row.
        TQLMInterrupt::Check();
        if (!condition_ || condition_->IsEmpty() || condition_->EvaluateAsBoolean())
            visit();
    }
}

void TQLMAO::ExecuteInputs() {
    // Inputs execute left before right, each with the flag false.
    if (left_)
        left_->Execute(false);
    if (right_)
        right_->Execute(false);
}

// ---------------------------------------------------------------- columns

int32_t TQLMAO::CheckColumn(int32_t column, int32_t nativeError) const {
    // Returns the index so callers can check and index in one expression; each accessor passes its
    // own error code.
    if (column < 0 || column >= ColumnCount())
        throw EQLMException::CreateFmt(nativeError, kInvalidFieldNumber, {column, ColumnCount()});
    return column;
}

std::vector<int32_t> TQLMAO::VisibleColumns() const {
    // Indexes are returned in ascending order.
    std::vector<int32_t> visible;
    visible.reserve(columns_.size());
    for (int32_t i = 0; i < ColumnCount(); ++i)
        if (!columns_[i].Hidden)
            visible.push_back(i);
    return visible;
}

void TQLMAO::GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) {
    CheckColumn(column, 10307);
    TQLMFieldLink& link = columns_[column];
    const int type = AdvancedToBaseFieldType(link.DataType);
    // Fast path: a plain dataset column that is visible, or read with allowHidden, is read
    // straight from its dataset when the operator is not in aggregate-only mode.
    if (link.SourceDataSet != nullptr && !link.Computed && !aggregatesOnly_ &&
        (allowHidden || !link.Hidden)) {
        // The dataset sets the value or clears it: a value read the row
        // before keeps its block for this one.
        if (value.IsNull() || value.DataType() != type)
            value.Clear(type);
        // If the dataset read throws, the value is cleared to the column's base type before
        // rethrowing, so the caller does not keep a half-written value.
        try {
            link.SourceDataSet->GetFieldValue(value, link.SourceColumn, true, true);
        } catch (...) {
            value.Clear(type);
            throw;
        }
        return;
    }
    // Visibility is checked by ForwardsToSourceAO, so the child is asked with allowHidden true.
    if (ForwardsToSourceAO(link, allowHidden)) {
        // The source sets the value or clears it, so a value read the row
        // before keeps its block for this one.
        link.SourceAO->GetColumnValue(value, link.SourceColumn, true);
        return;
    }
    // From here the value starts as a null of the column's type. In aggregate-only mode a column
    // that is not aggregated stays null.
    value.Clear(type);
    if (aggregatesOnly_ && !link.Aggregated)
        return;
    // A link with no dataset and no source operator has nowhere to read from.
    if (link.SourceDataSet == nullptr && link.SourceAO == nullptr)
        throw EQLMException::CreateFmt(10309, "Invalid field link: table name = %s, FieldNo = %d",
                                       {link.TableName, column});
    if (link.Hidden && !allowHidden)
        throw EQLMException::CreateFmt(10310, kHiddenField,
                                       {link.TableName, link.Name, link.DisplayName, column});
    // A computed column takes its expression's result; if GetValue gives no result, the value
    // stays null.
    if (link.Computed && link.Expression) {
        if (const TQLMVariant* result = link.Expression->GetValue(true))
            value.Assign(*result, true);
        return;
    }
    // This is reached for a dataset column in aggregate-only mode that is aggregated. A link to an
    // input whose row is null (leftNull_ or rightNull_) gets past every check above without
    // reading anything, so it reads as null.
    if (link.SourceDataSet != nullptr)
        link.SourceDataSet->GetFieldValue(value, link.SourceColumn, true, true);
}

// A plain column of a child operator whose row is there: the child answers
// for the value.
bool TQLMAO::ForwardsToSourceAO(const TQLMFieldLink& link, bool allowHidden) const {
    // Dataset columns and computed columns with an expression are handled by GetColumnValue's
    // other paths.
    if (link.SourceDataSet != nullptr || link.SourceAO == nullptr ||
        (link.Computed && link.Expression))
        return false;
    if ((aggregatesOnly_ && !link.Aggregated) || (link.Hidden && !allowHidden))
        return false;
    // If the input's row is null, its columns are not asked, and GetColumnValue leaves the value
    // null.
    return !(leftNull_ && link.SourceAO == left_.get()) &&
           !(rightNull_ && link.SourceAO == right_.get());
}

// Each column accessor checks the index with its own error code before reading the link.
int TQLMAO::GetColumnDataType(int32_t column) {
    return columns_[CheckColumn(column, 10376)].DataType;
}

int32_t TQLMAO::GetColumnSize(int32_t column) {
    return columns_[CheckColumn(column, 10377)].Size;
}

int32_t TQLMAO::GetColumnExtra(int32_t column) {
    return columns_[CheckColumn(column, 10378)].Extra;
}

// A dataset column other than one of the result table is named by its cursor's field definition.
// Otherwise the column's own name is used when it is asked for or when there is no other operator
// to ask; in every other case the source operator is asked for its name, and so on down the chain.
void TQLMAO::GetColumnName(int32_t column, bool ownName, std::string& name) {
    const TQLMFieldLink& link = columns_[CheckColumn(column, 10306)];
    if (link.SourceDataSet != nullptr && link.SourceDataSet != result_.get()) {
        const TQLMCursor* cursor = link.SourceDataSet->Handle();
        if (cursor != nullptr && cursor->FieldDefs && link.SourceColumn >= 0 &&
            link.SourceColumn < cursor->FieldDefs->GetCount()) {
            name = cursor->FieldDefs->GetFieldDef(link.SourceColumn)->Name;
            return;
        }
    }
    if (ownName || link.SourceDataSet != nullptr || link.SourceAO == nullptr ||
        link.SourceAO == this) {
        name = link.Name;
        return;
    }
    link.SourceAO->GetColumnName(link.SourceColumn, false, name);
}

void TQLMAO::GetOrderByColumnName(int32_t n, std::string& name) {
    // The number is 1-based over the projection; e.g. n = 2 names the column at projection_[1].
    if (n < 1 || n > projection_.Count())
        throw EQLMException::CreateFmt(11395, "Invalid column number in ORDER BY clause = %d", {n});
    name = columns_[projection_[n - 1]].Name;
}

// A column read from an input that is not materialised yet is named as the
// input's column was when the input made its own names unique; taking that
// name keeps a long chain of joins from walking down to its tables for every
// column of every join.
std::string TQLMAO::SourceColumnName(int32_t column) {
    const TQLMFieldLink& link = columns_[column];
    const TQLMAO* input = link.SourceAO;
    // The input must not be materialised, must have a stored name for that column, and its column
    // must not come from a dataset, since those take the dataset's field name through
    // GetColumnName.
    if (input != nullptr && input != this && link.SourceDataSet == nullptr &&
        !input->materialized_ && link.SourceColumn >= 0 &&
        static_cast<size_t>(link.SourceColumn) < input->sourceNames_.size() &&
        input->columns_[link.SourceColumn].SourceDataSet == nullptr)
        return input->sourceNames_[link.SourceColumn];
    std::string name;
    GetColumnName(column, false, name);
    return name;
}

std::unique_ptr<TQLMAO::TUniqueNames> TQLMAO::TakeLeftUniqueNames() {
    TQLMAO* input = left_.get();
    // The left input's name record is taken over only when the shortcut is on and the input is
    // still unmaterialised. The record must cover exactly the input's columns.
    if (input == nullptr || !input->uniqueNames_ || input->materialized_ ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptLookups))
        return nullptr;
    const size_t count = input->uniqueNames_->columns;
    if (count != input->columns_.size() || count != input->sourceNames_.size() ||
        count > columns_.size())
        return nullptr;
    // This operator's first columns must be the input's columns, one for one, in order and with
    // the same names; otherwise renaming starts with an empty set.
    for (size_t i = 0; i < count; ++i) {
        const TQLMFieldLink& link = columns_[i];
        if (link.SourceAO != input || link.SourceDataSet != nullptr ||
            link.SourceColumn != static_cast<int32_t>(i) ||
            input->columns_[i].SourceDataSet != nullptr || link.Name != input->columns_[i].Name)
            return nullptr;
    }
    // The record is moved out, so the left input no longer holds it.
    return std::move(input->uniqueNames_);
}

void TQLMAO::MakeColumnNamesUnique() {
    std::unique_ptr<TUniqueNames> names = TakeLeftUniqueNames();
    // The left input's columns keep the names it gave them, which naming
    // them all again would give too: the same names in the same order.
    const size_t named = names ? names->columns : 0;
    // Without a record taken over, every column is renamed from an empty set of taken names.
    if (!names) {
        names = std::make_unique<TUniqueNames>();
        names->taken.reserve(columns_.size());
    }
    sourceNames_.resize(columns_.size());
    for (size_t i = 0; i < named; ++i)
        sourceNames_[i] = left_->sourceNames_[i];
    for (auto i = static_cast<int32_t>(named); i < ColumnCount(); ++i) {
        sourceNames_[i] = SourceColumnName(i);
        // A column with no source name gets a random name that starts with "Expr".
        columns_[i].Name = sourceNames_[i].empty() ? MakeRandomName("Expr") : sourceNames_[i];
    }
    // A name taken before gets "_1", then "2", "3" ... appended until it is
    // free. Names only get taken, so each name's appendix resumes where the
    // last column of that name stopped. A name's key is its characters'
    // keys one after the other, so an appendix's key grows with it: through
    // a long chain of joins the appendices grow long.
    std::unordered_set<std::u16string>& taken = names->taken;
    for (size_t i = named; i < columns_.size(); ++i) {
        TQLMFieldLink& link = columns_[i];
        std::u16string key = ColumnNameKey(link.Name);
        // Example: columns ID, ID, ID. The first takes "ID". The second finds it taken, gets
        // appendix "_1" and becomes ID_1. The third starts from "_1", finds ID_1 taken, adds "2"
        // and becomes ID_12.
        if (taken.contains(key)) {
            TNameAppendix& appendix = names->appendices[key];
            if (appendix.suffix == 0) {
                appendix.suffix = 1;
                appendix.text = "_1";
                appendix.key = u"_1";
            }
            // Room for the appendix plus a few more digits, so the loop below rarely reallocates
            // the key.
            key.reserve(key.size() + appendix.key.size() + 8);
            key += appendix.key;
            while (taken.contains(key)) {
                const std::string more = std::to_string(++appendix.suffix);
                const std::u16string moreKey = ColumnNameKey(more);
                appendix.text += more;
                appendix.key += moreKey;
                key += moreKey;
            }
            // The whole appendix text is added to the name, so the name matches the key that is
            // inserted into the set.
            link.Name += appendix.text;
        }
        // Every column's final key is taken, whether or not it was renamed, so later columns avoid
        // it.
        taken.insert(std::move(key));
    }
    // Records how many columns the set covers; a parent's TakeLeftUniqueNames checks this against
    // its input's column count.
    names->columns = columns_.size();
    // A right input's names are not taken over: its columns come second.
    if (right_)
        right_->uniqueNames_.reset();
    // Without the shortcut the record is dropped at the end of this call.
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::KeptLookups))
        uniqueNames_ = std::move(names);
}

// ---------------------------------------------------------------- finding columns

namespace {

// The key's units as bytes: equal keys, equal bytes.
void AppendKeyBytes(const std::u16string& key, std::string& bytes) {
    // Used to build the table-dot-field keys of FindField's cache of answers.
    bytes.append(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(char16_t));
}

} // namespace

void TQLMAO::KeepLookups() {
    // Built once; a second call keeps the existing lookups until ForgetLookups drops them.
    if (keptLookups_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptLookups))
        return;
    auto kept = std::make_unique<TKeptLookups>();
    const TQLMAO* inputs[2] = {left_.get(), right_.get()};
    for (int input = 0; input < 2; ++input)
        kept->firstReader[input].assign(
            inputs[input] != nullptr ? static_cast<size_t>(inputs[input]->ColumnCount()) : 0, -1);
    kept->nextReader.assign(columns_.size(), -1);
    // From the last column back, so that each source's readers chain up
    // in order.
    for (int32_t i = ColumnCount() - 1; i >= 0; --i) {
        const TQLMFieldLink& link = columns_[i];
        for (int input = 0; input < 2; ++input) {
            std::vector<int32_t>& first = kept->firstReader[input];
            if (link.SourceAO == nullptr || link.SourceAO != inputs[input] ||
                link.SourceDataSet != nullptr || link.SourceColumn < 0 ||
                static_cast<size_t>(link.SourceColumn) >= first.size())
                continue;
            // Each reader is put at the head of its source column's list, so walking backwards
            // leaves the list in ascending order. Example: if columns 2 and 5 both read input
            // column 0, then column 5 is linked first (first[0] = 5) and column 2 second (first[0]
            // = 2, next[2] = 5).
            kept->nextReader[static_cast<size_t>(i)] =
                first[static_cast<size_t>(link.SourceColumn)];
            first[static_cast<size_t>(link.SourceColumn)] = i;
        }
    }
    kept->ofLength.reserve(columns_.size());
    for (int32_t i = 0; i < ColumnCount(); ++i) {
        const TQLMFieldLink& link = columns_[i];
        kept->ofLength.emplace_back(link.Name.size(), i);
        // A display name of the same length as the name needs no entry of its own, because the
        // scan in FindColumns tests both names of each column it reaches.
        if (link.DisplayName.size() != link.Name.size())
            kept->ofLength.emplace_back(link.DisplayName.size(), i);
    }
    // Sorted by length and then by column, so a lower_bound on (length, -1) starts at the
    // lowest-numbered column of that length.
    std::sort(kept->ofLength.begin(), kept->ofLength.end());
    keptLookups_ = std::move(kept);
}

void TQLMAO::ForgetLookups() noexcept {
    // Both caches come from the current names and links, so they are dropped together.
    keptLookups_.reset();
    uniqueNames_.reset();
}

int32_t TQLMAO::FindField(const std::string& fieldName, const std::string& tableName, bool reveal,
                          std::vector<int32_t>* columns, bool noReveal) {
    std::vector<int32_t> own;
    std::vector<int32_t>& found = columns != nullptr ? *columns : own;
    // A lookup that reveals nothing changes nothing: its answer stands as
    // long as the names do.
    if (!keptLookups_ || (reveal && !noReveal) || fieldName == "*")
        return FindColumns(fieldName, tableName, reveal, found, noReveal);
    // The cache key is the table's key bytes, a dot and the field's key bytes, so names with the
    // same ColumnNameKey share one answer.
    std::string key;
    AppendKeyBytes(ColumnNameKey(tableName), key);
    key += '.';
    AppendKeyBytes(ColumnNameKey(fieldName), key);
    auto kept = keptLookups_->answers.find(key);
    if (kept == keptLookups_->answers.end()) {
        TKeptLookup lookup;
        // Stored answers come only from lookups that reveal nothing, so a stored answer is the
        // same as a fresh one as long as names and links stay the same.
        lookup.count = FindColumns(fieldName, tableName, reveal, lookup.columns, noReveal);
        kept = keptLookups_->answers.emplace(std::move(key), std::move(lookup)).first;
    }
    // Cached columns are added after whatever the caller's list already holds, with no check
    // against it.
    found.insert(found.end(), kept->second.columns.begin(), kept->second.columns.end());
    return kept->second.count;
}

void TQLMAO::ReadersOf(const TQLMAO& input, const std::vector<int32_t>& inputColumns,
                       std::vector<int32_t>& readers) const {
    readers.clear();
    if (keptLookups_) {
        // The second reader index belongs to the right input, and any other input uses the first.
        const std::vector<int32_t>& first = keptLookups_->firstReader[&input == right_.get()];
        for (int32_t column : inputColumns)
            for (int32_t reader = column >= 0 && static_cast<size_t>(column) < first.size()
                                      ? first[static_cast<size_t>(column)]
                                      : -1;
                 reader >= 0; reader = keptLookups_->nextReader[static_cast<size_t>(reader)])
                readers.push_back(reader);
        // A reader can turn up more than once when inputColumns repeats, so the list is sorted and
        // made unique.
        std::sort(readers.begin(), readers.end());
        readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
        return;
    }
    // Without kept lookups every column is scanned, which gives ascending readers without
    // duplicates.
    for (int32_t i = 0; i < ColumnCount(); ++i) {
        const TQLMFieldLink& link = columns_[i];
        if (link.SourceAO == &input && link.SourceDataSet == nullptr &&
            std::find(inputColumns.begin(), inputColumns.end(), link.SourceColumn) !=
                inputColumns.end())
            readers.push_back(i);
    }
}

int32_t TQLMAO::FindColumns(const std::string& fieldName, const std::string& tableName, bool reveal,
                            std::vector<int32_t>& found, bool noReveal) {
    // Only the entries this call adds count, both for duplicates and for the result.
    const size_t before = found.size();
    const bool all = fieldName == "*";
    // With keepHidden_ set, "*" finds columns without revealing them, both here and in the inputs.
    const bool revealing = reveal && !noReveal && !(all && keepHidden_);
    auto take = [&](int32_t column) {
        if (std::find(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(), column) !=
            found.end())
            return;
        found.push_back(column);
        if (revealing)
            RevealColumn(column);
    };
    // A base table whose name or alias does not match the qualifier has nothing to offer.
    if (baseTable_ && !tableName.empty() && !AnswersTo(tableName, tableName_, tableAlias_))
        return 0;
    if (all && baseTable_) {
        // "*" on a base table takes every column, hidden ones included.
        for (int32_t i = 0; i < ColumnCount(); ++i)
            take(i);
        return static_cast<int32_t>(found.size() - before);
    }
    // Matches of the inputs, mapped to the columns that read them.
    int32_t count = 0;
    std::vector<int32_t> readers;
    for (TQLMAO* input : {left_.get(), right_.get()}) {
        if (input == nullptr)
            continue;
        std::vector<int32_t> matches;
        const int32_t inputCount = input->FindField(
            fieldName, tableName, reveal && !(all && keepHidden_), &matches, noReveal);
        // For a plain name the inputs' counts add up; e.g. ID found once in the left input and
        // once in the right gives 2. For "*" the count is the number of columns found.
        if (!all)
            count += inputCount;
        if (matches.empty())
            continue;
        ReadersOf(*input, matches, readers);
        for (int32_t i : readers)
            take(i);
    }
    if (all) {
        for (int32_t i = 0; i < ColumnCount(); ++i) {
            const TQLMFieldLink& link = columns_[i];
            // Under "*" a computed column joins only when the qualifier matches this operator's
            // table name; its alias is not checked.
            if (link.Computed && !tableName.empty() && SameColumnName(tableName, tableName_))
                take(i);
        }
        return static_cast<int32_t>(found.size() - before);
    }
    // Own columns: the first of that name or display name that answers to
    // the table name.
    const auto takeOwn = [&](int32_t i) {
        const TQLMFieldLink& link = columns_[i];
        if (!tableName.empty() && !AnswersTo(tableName, link.TableName, link.TableAlias))
            return false;
        if (std::find(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(), i) ==
            found.end()) {
            take(i);
            ++count;
        }
        return true;
    };
    // Names of another length or another last letter never match: most are
    // passed over without a comparison.
    const auto same = [&fieldName](const std::string& name) {
        return MaySameColumnName(name, fieldName) && SameColumnName(name, fieldName);
    };
    // The kept index limits the scan to names of the wanted length, and a match ends the search at
    // the first column that answers.
    if (keptLookups_) {
        const auto& ofLength = keptLookups_->ofLength;
        for (auto named = std::lower_bound(ofLength.begin(), ofLength.end(),
                                           std::pair<size_t, int32_t>{fieldName.size(), -1});
             named != ofLength.end() && named->first == fieldName.size(); ++named)
            if ((same(columns_[named->second].Name) || same(columns_[named->second].DisplayName)) &&
                takeOwn(named->second))
                return count;
    } else {
        for (int32_t i = 0; i < ColumnCount(); ++i)
            if ((same(columns_[i].Name) || same(columns_[i].DisplayName)) && takeOwn(i))
                return count;
    }
    // Where the inputs are gone (a materialized join), a qualified name also
    // finds a column renamed to be unique, which no input can answer for.
    if (!tableName.empty() && found.size() == before && !baseTable_ && !left_ && !right_)
        for (int32_t i = 0; i < ColumnCount(); ++i)
            if (same(columns_[i].FirstName) && takeOwn(i))
                return count;
    // Only input matches were found, or nothing.
    return count;
}

// ---------------------------------------------------------------- projection

void TQLMAO::ProjectColumn(int32_t column) {
    // A column already in the projection is copied to a new column at the end, so that each
    // projected entry has its own link and display name. E.g. projecting column 3 twice gives
    // projection [3, n], where n is the copy.
    if (projection_.Contains(column)) {
        TQLMFieldLink copy = columns_[column];
        columns_.push_back(std::move(copy));
        column = ColumnCount() - 1;
    }
    columns_[column].Hidden = false;
    projection_.Append(column);
}

void TQLMAO::SetProjection(const TQLMFields& items, int32_t lastIndex, bool distinct) {
    // Items past lastIndex are ignored. A count of zero or less projects every column found by
    // "*", and the loop below then does nothing.
    const int32_t count = std::min<int32_t>(lastIndex + 1, static_cast<int32_t>(items.size()));
    if (count <= 0) {
        std::vector<int32_t> found;
        FindField("*", "", true, &found, false);
        for (int32_t column : found)
            ProjectColumn(column);
    }
    std::vector<int32_t> found;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMSelectListItem& item = items[i];
        if (item.Computed) {
            // A computed item has its referenced columns revealed and is bound to this operator
            // before its type and size are read from the expression.
            if (!item.Expression)
                throw EQLMException(10304, "Nil pointer occured");
            RevealReferencedColumns(*item.Expression);
            BindExpressionToAO(*item.Expression, this);
            TQLMFieldLink link;
            link.Name = item.Alias.empty() ? MakeRandomName("Expr") : item.Alias;
            link.DisplayName = link.Name;
            link.BaseName = link.Name;
            link.DataType = item.Expression->GetDataType();
            link.Size = item.Expression->GetDataSize();
            link.Extra = item.Expression->GetResultExtra();
            link.BlobCompressionAlgorithm = 0;
            link.BlobCompressionMode = 0;
            link.BlobBlockSize = 102400;
            // SourceAO == this marks the column as computed here, so RevealSourceOf and
            // GetColumnName stop at it.
            link.SourceAO = this;
            link.Computed = true;
            link.Aggregated = item.Expression->IsAggregated();
            link.Expression = item.Expression;
            // Once any projected expression aggregates, hasAggregates_ stays set.
            hasAggregates_ = hasAggregates_ || link.Aggregated;
            columns_.push_back(std::move(link));
            projection_.Append(ColumnCount() - 1);
            continue;
        }
        const bool all = item.AllColumnsOfTable || item.ColumnName == "*";
        const std::string name = all ? "*" : item.ColumnName;
        found.clear(); // one list for every item
        FindField(name, item.TableName, true, &found, false);
        // An item that matches nothing fails with its qualified name.
        if (found.empty())
            throw EQLMException::CreateFmt(
                10305, "Cannot find field %s",
                {item.TableName.empty() ? name : item.TableName + "." + name});
        if (all) {
            for (int32_t column : found)
                ProjectColumn(column);
            continue;
        }
        // When several columns match, only the first is projected.
        ProjectColumn(found[0]);
        TQLMFieldLink& link = columns_[projection_[projection_.Count() - 1]];
        if (!item.Alias.empty())
            link.DisplayName = item.Alias;
        else
            link.DisplayName =
                SameColumnName(item.ColumnName, link.Name) ? item.ColumnName : link.Name;
    }
    // The names are gathered only for DISTINCT, which keys on them.
    std::vector<std::string> names;
    if (distinct)
        names.reserve(static_cast<size_t>(projection_.Count()));
    for (int32_t i = 0; i < projection_.Count(); ++i) {
        TQLMFieldLink& link = columns_[projection_[i]];
        // Any projected column still without a display name shows its name.
        if (link.DisplayName.empty())
            link.DisplayName = link.Name;
        if (distinct)
            names.push_back(link.Name);
    }
    // DISTINCT keys on the projected columns' own names, which may differ from their display
    // names.
    if (distinct)
        SetDistinct(JoinColumnNames(names));
    // Runs last, after every projected column has its display name.
    AdjustDisplayNames();
}
