#pragma once

#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMKeyBound.h"
#include "platform/data/DataTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQLMExprNode;
class TQLMExprNodeField;
class TQLMTable;

// The leaf of an operator tree: one base table, opened at construction,
// with one hidden column per table field (a select list or a FindField with
// reveal makes columns visible).
//
// Materialisation hands the base table out as the result, with the
// condition as its filter and the projection on it, unless something needs
// a copy: an executed non-live query, computed columns, DISTINCT, an ORDER
// BY that no index of the table serves, or TOP. The statement wraps the
// operator in a TQLMAOSQLTopRowCount for TOP, which gives it TOP only with
// its ORDER BY: the copy then keeps that window of the rows in their order.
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
    // Rows left to it are read from the base table once, in its order, the
    // condition tested on each (only the candidates of an index range
    // where the condition bounds an indexed column), the out-of-row text
    // columns that neither the visitor nor the condition reads unloaded.
    void VisitRows(const std::vector<int32_t>& read, const std::function<void()>& visit) override;
    // While VisitRows offers a row as the bytes the table's cursor read, a
    // stored column reads them.
    void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) override;
    // A stored column of the row GetColumnValue reads.
    const TQLMFieldDef* ReadStoredColumn(int32_t column, TQLMStoredBlob& value) override;
    void BeginRead() override;
    void EndRead() override;
    std::unique_ptr<TQLMTable> ReleaseResultTable() override;

    // Whether an index of the base table gives the order of the sort lists,
    // so that the rows are read through it rather than sorted.
    bool IndexServesSort() const override;

    // The base table while the operator still reads it; nullptr after a copy.
    TQLMTable* BaseTable() const noexcept { return table_; }

private:
    bool TakesReadLocks() const;
    // The base table's index that gives the order of the sort lists; "" for
    // none, and for sort lists with a memo column.
    std::string SortIndex() const;
    bool NeedsCopy(bool& sortServed);
    void HandOutBaseTable();
    void CopyBaseTable(bool sortServed);
    void CopyWindowInOrder(TQLMTable& result, const TTopWindow& window);
    // The copy's sort index becomes current.
    void UseCopiedSortIndex();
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
    // Adds the columns the node reads; false where it reads anything but
    // columns of this operator.
    bool AddColumnsRead(TQLMExprNode* node, std::vector<int32_t>& read);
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

    // Rows visited as the bytes the cursor reads: whether the columns that
    // are read can be read from them (BLOB and MEMO ones read whole beside
    // them first), and each row's reads from them.
    bool ReadsWalkedRows(const std::vector<int32_t>& loaded);
    bool VisitWalkedRow(const uint8_t* row, const std::function<void()>& visit);
    void ReadWalkedValue(TQLMVariant& value, int32_t fieldNo) const;

    TQLMTable* table_ = nullptr; // owned through the result table until a copy
    const uint8_t* walkedRow_ = nullptr;
    // The table fields of the BLOB and MEMO columns read, their places among
    // them per table field (-1: not read), and the walked row's values.
    std::vector<int32_t> walkedBlobFields_;
    std::vector<int32_t> walkedBlobPlaces_;
    std::vector<std::string> walkedBlobs_;
    std::optional<std::vector<TBookmark>> candidates_;
    bool reading_ = false;
};
