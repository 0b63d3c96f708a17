#pragma once

#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMKeyBound.h"
#include "platform/data/DataTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQLMExprNodeField;
class TQLMTable;
class TQLMUnreadColumnsScope;

// The leaf of an operator tree: one base table, opened at construction,
// with one hidden column per table field (a select list or a FindField with
// reveal makes columns visible).
//
// Materialisation hands the base table out as the result, with the
// condition as its filter and the projection on it, unless something needs
// a copy: an executed non-live query, computed columns, DISTINCT, or an
// ORDER BY that no index of the table serves. TOP is not applied here: wrap
// the operator in a TQLMAOSQLTopRowCount for that.
class TQLMAOTable : public TQLMAO {
public:
    // The password is accepted and not used. 11505 for an in-memory table
    // that does not exist, 10303 when the table does not open.
    TQLMAOTable(const std::string& databaseName, const std::string& password, bool live,
                bool inMemory, const std::string& tableAlias, const std::string& tableName,
                const std::string& sessionName);
    ~TQLMAOTable() override;

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
    int64_t DoGetRecordCount() override;
    void Materialize() override;
    void BeginRead() override;
    void EndRead() override;
    std::unique_ptr<TQLMTable> ReleaseResultTable() override;

    // For the length of the scope, moves through the base table leave the
    // out-of-row text columns that a reader of only the `read` columns (of
    // this operator) does not need unloaded. Nothing after a copy.
    void LeaveUnread(TQLMUnreadColumnsScope& scope, const std::vector<int32_t>& read);

    // Whether an index of the base table gives the order of the sort lists,
    // so that the rows are read through it rather than sorted.
    bool IndexServesSort() const;

    // The base table while the operator still reads it; nullptr after a copy.
    TQLMTable* BaseTable() const noexcept { return table_; }
    // Whether every row of the base table is read as it stands: no
    // condition, projection or DISTINCT.
    bool ReadsWholeBaseTable() const noexcept;
    // A base table handed out as it is, copied after all in the order of the
    // sort lists set since (for a reader that went without the sort and then
    // found it needs it). The result is read from its first row again.
    void CopyInOrderAfterAll();

private:
    bool TakesReadLocks() const;
    // The base table's index that gives the order of the sort lists; "" for
    // none, and for sort lists with a memo column.
    std::string SortIndex() const;
    bool NeedsCopy(bool& sortServed);
    void HandOutBaseTable();
    void CopyBaseTable(bool sortServed);
    void CopyDistinctInOrder(TQLMTable& result);
    void CopyDistinctByKey(TQLMTable& result);
    bool PassesCondition();
    // The table's name of the stored column a reference reads; "" for others.
    std::string StoredColumnName(const TQLMExprNodeField& reference) const;
    // A copy visits the rows in the table's order: all of them, or only the
    // candidates an index range finds (TQLMIndexRangeReader).
    // The bounds of the condition on stored columns; none when the table
    // filters by itself.
    std::vector<TQLMKeyBound> KeyBounds();
    // One flag per table column, set for those a reader of only the `read`
    // columns need not load; empty when it would read others.
    std::vector<uint8_t> UnreadColumns(const std::vector<int32_t>& read) const;
    void FindCandidateRows();
    void ForEachRow(const std::function<void()>& visit);
    // Otherwise restricts the base table to the rows that the index-served
    // comparisons of the condition accept, so that a copy reads only those
    // (in the same order); false when no index serves the condition.
    bool NarrowToIndexedRows();
    void EndNarrowing();

    TQLMTable* table_ = nullptr; // owned through the result table until a copy
    std::optional<std::vector<TBookmark>> candidates_;
    bool reading_ = false;
};
