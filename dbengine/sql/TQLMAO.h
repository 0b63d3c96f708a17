#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMSortedRows.h"
#include "dbengine/sql/TQLMFieldLink.h"
#include "dbengine/sql/TQLMRelationalOperator.h"
#include "dbengine/sql/TQLMSelectListItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TQLMDataSet;
class TQLMExpression;
class TQLMFieldDef;
class TQLMResultRowWriter;
struct TQLMStoredBlob;
class TQLMTable;
class TQLMVariant;

// A relational operator of a query's operator tree.
//
// Every operator has a list of output columns (TQLMFieldLink) and produces
// rows through its own reading (DoFirst, DoNext, DoEof). Execute runs the
// inputs, binds the condition and materialises the rows into a result table
// (a TQLMTable, temporary unless SetInto names one); the condition, DISTINCT,
// ORDER BY, TOP and the projection are applied while copying. From then on
// First/Next/Eof read the result table, which the statement layer hands out.
// A table operator may skip the copy and hand out its base table itself.
// TOP counts rows as they are read, except with ORDER BY, where it keeps the
// first rows of the sorted result. Sort columns need not be projected.
//
// The rows of a result with a sort index come in its order, and rows whose
// sort values are equal in the order they came (not where the rows are told
// apart by all their columns, DISTINCT's and a set operation's probe), so
// that TOP n of an ORDER BY gives the first n rows the ORDER BY gives. Where
// the shortcut RowsInKeyOrder lets it, the materialisation holds a sort of
// its own (TQLMSortedRows): the rows go to it as they are read, TOP bounding
// what it keeps and DISTINCT keeping the first of equal keys, and the result
// table takes only what it hands out, in key order, its index keeping equal
// keys in that order. The plain way puts each row into the result table and
// its sort index, whose last column is then a hidden arrival number; a
// DISTINCT row is looked up there first.
//
// Building and running a tree:
//
//   auto a = std::make_unique<TQLMAOTable>("MEMORY", "", false, true, "a", "A", "");
//   auto b = std::make_unique<TQLMAOTable>("MEMORY", "", false, true, "b", "B", "");
//   TQLMFields l(1), r(1);           // join columns: a.ID = b.ID
//   l[0].TableName = "a"; l[0].ColumnName = "ID";
//   r[0].TableName = "b"; r[0].ColumnName = "ID";
//   TQLMAOJoin join(std::move(a), std::move(b), TQLMAOJoin::jkInner, false, &l, &r);
//   join.SetCondition(...);          // optional, bound at Execute
//   join.SetProjection(items, items.size() - 1, distinct);
//   join.SetOrderBy("ID", "ID", "", "", true);   // optional; also SetTop
//   join.BeginRead();
//   join.Execute(true);
//   TQLMTable* rows = join.ResultTable();        // projected, sorted rows
//   join.EndRead();
//
// Every operator owns its inputs, its condition and its result table (a
// table operator's base table while it is the result). The statement layer
// may take the result table over with ReleaseResultTable.
class TQLMAO : public TQLMRelationalOperator {
public:
    TQLMAO(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, std::string tableAlias,
           std::string tableName);
    TQLMAO(const TQLMAO&) = delete;
    TQLMAO& operator=(const TQLMAO&) = delete;
    ~TQLMAO() override;

    // ---- the operator's own reading (before materialisation)
    virtual void DoFirst() {}
    virtual void DoNext() {}
    // The base produces no rows.
    virtual bool DoEof() { return true; }
    virtual int64_t DoGetRecordCount();

    // ---- reading: the result table once materialised, else the Do operations
    virtual void First();
    virtual void Next();
    virtual bool Eof();
    virtual int64_t GetRecordCount();

    // Builds the result table from the operator's rows; nothing when done.
    virtual void Materialize();
    // Executes the inputs (without their execute flag), binds the condition,
    // applies the sort and materialises.
    virtual void Execute(bool executeFlag);
    // Projects the select list items 0..lastIndex (all columns when there is
    // none); 10305 for a column that is not there.
    virtual void SetProjection(const TQLMFields& items, int32_t lastIndex, bool distinct);
    // Holds the base tables' read locks for the length of a statement.
    virtual void BeginRead();
    virtual void EndRead();
    // Set before Execute by a reader that reads the rows once, in their
    // order, right after Execute (GROUP BY): an operator that would only
    // copy its rows into its result table (no DISTINCT, sort, TOP,
    // projection or INTO) then makes none, and VisitRows finds them.
    void SetRowsReadOnce(bool value) noexcept { rowsReadOnce_ = value; }
    // Hands `visit` each row of the operator's result, in its order, with
    // the operator standing on it (GetColumnValue reads it): found now where
    // Execute left them, else read from the result table. The visitor reads
    // only the `read` columns, which an operator may take as leave to load
    // no others.
    virtual void VisitRows(const std::vector<int32_t>& read, const std::function<void()>& visit);
    // Whether the rows come in the order of the sort lists without a sort
    // (an index of a table gives it); none by default.
    virtual bool IndexServesSort() const { return false; }

    // ---- TQLMRelationalOperator
    int32_t FindField(const std::string& fieldName, const std::string& tableName, bool reveal,
                      std::vector<int32_t>* columns, bool noReveal) override;
    // From now on the answers of FindField calls that reveal nothing are
    // kept and given again, until ForgetLookups: a FROM list asks each join
    // for every name of its WHERE clause at each step, and each join would
    // ask its inputs again. The caller sees to it that no column of this
    // operator or its inputs changes its name, table or place meanwhile.
    void KeepLookups();
    void ForgetLookups() noexcept;
    // 10307 bad column, 10309 column without source, 10310 hidden column
    // without allowHidden.
    void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) override;
    // The value of a BLOB or MEMO column in the row shown, as its table
    // stores it, and the column's definition there; nullptr where the
    // operator does not read it so (not a stored column, an empty value).
    virtual const TQLMFieldDef* ReadStoredColumn(int32_t /*column*/, TQLMStoredBlob& /*value*/) {
        return nullptr;
    }
    int GetColumnDataType(int32_t column) override; // 10376
    int32_t GetColumnSize(int32_t column) override; // 10377
    TQLMRelationalOperator* GetLeftInput() override { return left_.get(); }
    TQLMRelationalOperator* GetRightInput() override { return right_.get(); }
    TQLMExpression* GetCondition() override { return condition_.get(); }
    void SetCondition(std::unique_ptr<TQLMExpression> condition) override;

    // ---- settings made by the statement layer
    void SetInto(bool inMemory, const std::string& tableName, const std::string& databaseName);
    // A negative first row becomes 1; a row count of -1 means no limit.
    void SetTop(int64_t firstRow, int64_t rowCount);
    // Each list ";"-separated; rebuilds the sort lists, then adds the
    // DISTINCT columns.
    void SetOrderBy(const std::string& sortColumns, const std::string& descendingColumns,
                    const std::string& caseInsensitiveColumns, const std::string& indexName,
                    bool useSortIndex);
    void SetDistinct(const std::string& columns);
    void SetSortByAllColumns(bool value) noexcept { sortByAllColumns_ = value; }

    // ---- columns
    int32_t GetColumnExtra(int32_t column); // 10378
    // 10306 for a bad column.
    void GetColumnName(int32_t column, bool ownName, std::string& name);
    // The n-th projected column (from 1); 11395 outside the projection.
    void GetOrderByColumnName(int32_t n, std::string& name);
    // Where the first columns are the left input's, in its order and named
    // as it named them, and the input kept how it made its names unique,
    // that is taken over and only the other columns are named: a long
    // chain of joins would name every column of every join again.
    void MakeColumnNamesUnique();

    std::vector<TQLMFieldLink>& Columns() noexcept { return columns_; }
    int32_t ColumnCount() const noexcept { return static_cast<int32_t>(columns_.size()); }
    const TQLMIntegerArray& Projection() const noexcept { return projection_; }
    TQLMAO* Left() const noexcept { return left_.get(); }
    TQLMAO* Right() const noexcept { return right_.get(); }
    const std::string& TableName() const noexcept { return tableName_; }
    const std::string& TableAlias() const noexcept { return tableAlias_; }
    bool IsBaseTable() const noexcept { return baseTable_; }
    bool IsMaterialized() const noexcept { return materialized_; }
    bool IsLive() const noexcept { return live_; }
    bool IsDistinct() const noexcept { return distinct_; }
    bool HasAggregates() const noexcept { return hasAggregates_; }
    int64_t TopRowCount() const noexcept { return topRowCount_; }
    int64_t TopFirstRow() const noexcept { return topFirstRow_; }
    const std::vector<std::string>& SortColumns() const noexcept { return sortColumns_; }
    const std::vector<std::string>& SortDirections() const noexcept { return sortDirections_; }
    const std::vector<std::string>& SortCases() const noexcept { return sortCases_; }

    // The result table (a table operator's base table until it copies);
    // nullptr before materialisation of operators that are not tables.
    TQLMTable* ResultTable() const noexcept { return result_.get(); }
    // Hands the result table to the caller; the operator keeps reading
    // nothing afterwards.
    virtual std::unique_ptr<TQLMTable> ReleaseResultTable();

protected:
    // True when the column is read from a child operator, which then sets
    // the value or clears it.
    bool ForwardsToSourceAO(const TQLMFieldLink& link, bool allowHidden) const;
    // Makes the column's source visible in its input, not the column.
    void RevealSourceOf(int32_t column);
    // Appends a visible copy of the column to the projection.
    void ProjectColumn(int32_t column);
    int32_t CheckColumn(int32_t column, int32_t nativeError) const;
    // The visible columns in order.
    std::vector<int32_t> VisibleColumns() const;
    // Makes the column visible, and its source column in the input, so that
    // materialised inputs carry it.
    void RevealColumn(int32_t column);
    // Makes the columns that the expression reads visible here and in the
    // inputs.
    void RevealReferencedColumns(TQLMExpression& expression);
    // Executes the inputs (without their execute flag), before the
    // condition is bound.
    virtual void ExecuteInputs();
    // The join adjusts display names after a projection.
    virtual void AdjustDisplayNames() {}
    // Materialisation through the base: the join ends its lookup before the
    // inputs go.
    virtual void BeforeInputsFreed() {}
    void FreeInputs();

    // ---- materialisation steps (TQLMAOMaterialize.cpp)
    // The rows of a TOP: from the n-th (from 1), so many (-1: all).
    struct TTopWindow {
        int64_t FirstRow = 1;
        int64_t RowCount = -1;
    };
    // How a materialisation makes its result table, fixed before it starts.
    struct TResultPlan {
        // The table gets the sort index over the sort lists.
        bool SortIndex = false;
        // Temporary also under INTO: an intermediate table.
        bool Intermediate = false;
        // The index ends with the hidden arrival number (the plain way keeps
        // equal keys in the order they came so).
        bool Arrival = false;
        // Where the rows go through no sort, DISTINCT looks each up in the
        // index as it comes: the index is there from the start.
        bool LooksUp = false;
        // The rows go through a sort of their own (TQLMSortedRows), which
        // keeps what Kept says; the request tells it how many rows come and
        // how many of the first it need keep.
        bool Sorted = false;
        TQLMSortedRows::TKept Kept;
        TQLMSortRequest Request;
    };
    // The sort index's definition, as AddIndex takes it.
    struct TSortIndex {
        std::string name;
        std::string fields;
        std::string descFields;
        std::string caseInsFields;
    };
    // A result table being made: the sort its rows go through, where they
    // do, and the sort index to add once they are in. The sort goes before
    // the table.
    struct TResultTable {
        std::unique_ptr<TQLMTable> Table;
        std::optional<TSortIndex> PendingIndex;
        std::unique_ptr<TQLMSortedRows> Sort;
    };
    // The plan of this operator's result: its sort lists, DISTINCT, and a
    // TOP window applied to the sorted rows (none: TOP counted as read).
    // With `sortIndex` false, a result without one (its rows come in order).
    TResultPlan PlanResult(const std::optional<TTopWindow>& window, bool sortIndex,
                           size_t rowsToCome = 0) const;
    // A new result table with the visible columns' fields (the arrival
    // number behind them), created and open, with its sort index where
    // asked (up front only where a DISTINCT copy looks rows up in it, or
    // under INTO) and its sort where the plan has one and the table takes
    // it. With a projection the visible columns' names are made unique and
    // the projected names go to the lists. Its rows are written by
    // TakeRowSources' writer.
    TResultTable PrepareResultTable(const TResultPlan& plan,
                                    std::vector<std::string>& projectedNames,
                                    std::vector<std::string>& displayNames);
    TResultTable MakeResultTable(const TResultPlan& plan, std::vector<std::string>& projectedNames,
                                 std::vector<std::string>& displayNames);
    // The rows are in: those of the sort stored, the sort index added.
    void FinishRows(TResultTable& result);
    // Whether the rows copied into `table` go through a sort of their own.
    bool SortsRowsOf(const TQLMTable& table) const noexcept;
    // Whether TOP takes the first rows of the sorted rows (ORDER BY), not
    // the first rows read.
    virtual bool TakesTopAfterSort() const noexcept;
    // The operator's rows into its result table, as TOP, the condition and
    // DISTINCT let them pass.
    virtual void CopyRows(TQLMTable& table);
    // The loop of CopyRows: TOP counted as read, the condition, and with
    // `lookups` each DISTINCT row looked up among those copied.
    void CopyRowsInto(TQLMTable& table, bool lookups);
    // With DISTINCT: the result table's one index becomes current (11388
    // when it has another number of indexes).
    static void UseDistinctIndex(TQLMTable& table);
    // A name for the arrival number that no visible column has.
    std::string ArrivalFieldName(const std::vector<int32_t>& visible) const;
    // The key of a DISTINCT row: the visible columns of the sort lists, as
    // columns of this operator and as fields of the result table.
    void FindKeyColumns(const std::vector<std::string>& names, std::vector<int32_t>& columns,
                        std::vector<int32_t>& fields) const;
    // SetKey/GotoKey on the result table's current index.
    bool ResultHasKey(TQLMTable& table, const std::vector<int32_t>& columns,
                      const std::vector<int32_t>& fields);
    // The result table's one index becomes current (11385 otherwise).
    static void UseSortIndex(TQLMTable& table);
    // A new result table with the rows of the TOP window of `sorted`, read
    // in its current order, every field copied (the arrival number too).
    std::unique_ptr<TQLMTable> TopRowsOf(TQLMTable& sorted, const TTopWindow& window);
    // Inserts the visible columns' values as a new row.
    void AppendResultRow(TQLMTable& table);
    // Whether rows of `base` given as the bytes its cursor read, while
    // `base` stands elsewhere, can be appended to `table` as they are:
    // every visible column is a stored column of `base`.
    bool TakeStoredRowsOf(TQLMTable& table, const TQLMDataSet& base);
    // Appends such a row; false, having appended nothing, when `base` has
    // changed its cursor or layout since (the row is to be read otherwise).
    bool AppendStoredRow(const uint8_t* row);
    // Binds every visible column to a field of the result table.
    void RebindToResult();
    void SetResultProjection(const std::vector<std::string>& names,
                             const std::vector<std::string>& displayNames);
    // Shows only the named fields, still reading in the current index's
    // order when that index is over fields not shown.
    static void ProjectKeepingOrder(TQLMTable& table, const std::vector<std::string>& names,
                                    const std::vector<std::string>& displayNames);
    bool HasSortLists() const noexcept { return !sortColumns_.empty(); }
    // Whether Execute leaves the rows to VisitRows rather than materialising.
    bool LeavesRowsToVisit() const noexcept;
    // The unique names of the visible columns' fields, written back to the
    // columns, and with a projection the projected names and the names shown
    // (10312 for a hidden column, 11499 for one without a display name).
    std::vector<std::string> NameResultFields(std::vector<std::string>& projectedNames,
                                              std::vector<std::string>& displayNames);
    // Raises hiddenCode where the projected column `column` is hidden,
    // unnamedCode where it has no display name.
    void RaiseUnlessShowable(int32_t column, int32_t hiddenCode, int32_t unnamedCode) const;

    // ---- DISTINCT through a sort (TQLMAODistinct.cpp)
    // Whether a DISTINCT key column is a MEMO or WIDEMEMO, whose text no key
    // buffer takes for a lookup (ResultHasKey).
    bool DistinctNeedsSort() const;
    // Whether every DISTINCT key column has an order (none is a BLOB but a
    // MEMO or WIDEMEMO): a sort tells its rows apart as lookups would.
    bool DistinctKeysHaveOrder() const;
    // DISTINCT without lookups nor a sort of its own: `fill` copies every
    // row into the table it is given, sorted by the sort lists with ties in
    // the order the rows came; the first row of each run of equal keys then
    // goes into `result`: every run, or with a row count (-1: none) the
    // `rowCount` runs whose first rows came first.
    void CopyDistinctSorted(TQLMTable& result, const std::function<void(TQLMTable&)>& fill,
                            int64_t rowCount);

    std::unique_ptr<TQLMAO> left_;
    std::unique_ptr<TQLMAO> right_;
    bool executeFlag_ = false;
    bool baseTable_ = false;
    bool keepHidden_ = false;
    std::unique_ptr<TQLMExpression> condition_;
    int64_t topRowCount_ = -1;
    int64_t topFirstRow_ = -1;
    bool live_ = false;
    bool intoInMemory_ = false;
    std::string intoTableName_;
    std::string intoDatabaseName_;
    std::string tableName_;
    std::string tableAlias_;
    bool materialized_ = false;
    std::unique_ptr<TQLMTable> result_;
    TQLMIntegerArray projection_;
    bool leftNull_ = false;
    bool rightNull_ = false;
    bool distinct_ = false;
    std::string distinctColumns_;
    std::vector<std::string> sortColumns_;
    std::vector<std::string> sortDirections_; // "ASC" / "DESC"
    std::vector<std::string> sortCases_;      // "CASE" / "NO_CASE"
    std::string orderByIndexName_;            // kept, not used
    bool orderBySet_ = false;                 // SetOrderBy named columns
    bool sortByAllColumns_ = false;
    bool rowsReadOnce_ = false;
    // The result table's field of the arrival number (-1 without one).
    int32_t arrivalField_ = -1;
    int64_t arrivals_ = 0;
    // Writes the rows of the result table PrepareResultTable made last
    // (into its sort, where it has one).
    std::unique_ptr<TQLMResultRowWriter> rowWriter_;
    std::vector<int32_t> rowColumns_;
    // The row writer for `table`, its fields' sources taken for this row.
    TQLMResultRowWriter& TakeRowSources(TQLMTable& table);
    void SetArrival();
    // The column's name before MakeColumnNamesUnique made it unique.
    std::string SourceColumnName(int32_t column);
    // Per column, the name SourceColumnName gave at MakeColumnNamesUnique.
    std::vector<std::string> sourceNames_;
    // What MakeColumnNamesUnique ends with: the names' keys and where each
    // name's appendix stopped, over the first `columns` columns.
    struct TNameAppendix {
        int suffix = 0;
        std::string text;
        std::u16string key;
    };
    struct TUniqueNames {
        size_t columns = 0;
        std::unordered_set<std::u16string> taken;
        std::unordered_map<std::u16string, TNameAppendix> appendices;
    };
    std::unique_ptr<TUniqueNames> uniqueNames_;
    // The left input's, when its columns lead this operator's unchanged.
    std::unique_ptr<TUniqueNames> TakeLeftUniqueNames();
    bool hasAggregates_ = false;
    bool useSortIndex_ = false;
    bool aggregatesOnly_ = false;
    std::vector<TQLMFieldLink> columns_;

private:
    int32_t FindColumns(const std::string& fieldName, const std::string& tableName, bool reveal,
                        std::vector<int32_t>& found, bool noReveal);
    // The own columns that read the input's columns, in order.
    void ReadersOf(const TQLMAO& input, const std::vector<int32_t>& inputColumns,
                   std::vector<int32_t>& readers) const;
    struct TKeptLookup {
        int32_t count = 0;
        std::vector<int32_t> columns;
    };
    // While lookups are kept the columns stand still: their answers, and
    // the columns by their sources and by the lengths of their names.
    struct TKeptLookups {
        // Per table name and column name (their ColumnNameKey's units, as
        // bytes), the answer.
        std::unordered_map<std::string, TKeptLookup> answers;
        // Per input (0 left, 1 right) and input column, the first column
        // reading it; per column, the next column reading the same (-1:
        // none).
        std::vector<int32_t> firstReader[2];
        std::vector<int32_t> nextReader;
        // The lengths of the columns' names and display names with their
        // columns, in order: names of other lengths never match.
        std::vector<std::pair<size_t, int32_t>> ofLength;
    };
    std::unique_ptr<TKeptLookups> keptLookups_;
};
