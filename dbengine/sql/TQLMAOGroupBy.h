#pragma once

#include "dbengine/base/TQLMByteArena.h"
#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMExprNodeAggregated.h"
#include "dbengine/sql/TQLMGroupKeyIndex.h"
#include "dbengine/sql/TQLMGroupRow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TQLMExprNode;
class TQLMExpression;
class TQLMKeyBytesSort;
class TQLMVariant;

// GROUP BY with aggregates and HAVING (the operator's condition).
//
// The rows are grouped in the order a sort index over the GROUP BY columns
// gives, ascending with case and NULL first, rows of equal keys in the order
// they came; a group ends where a key value changes (NULLs form one group)
// and its row is read from the group's last row, with the aggregates of the
// whole group. Without a GROUP BY list the whole input is one group. An
// empty input gives one row when there are aggregates (each at its start
// value, every other column NULL) and no row otherwise.
//
// The plain way reads the input through a sort index over the columns. The
// operator sorts the rows itself instead (GroupRowSort) where the columns'
// values make key bytes (TQLMGroupKey) and no index of the input gives the
// order already: the input is read once in its own order, each row taken
// with the values the grouping reads of it (TQLMGroupRow). While the
// groups fit in slots within its budget (GroupKeyIndex), whatever the order
// their rows come in, each row's aggregates go on in its group's slot, which
// keeps the bytes of the group's last row; once a new group would pass
// them, the rows of the groups without a slot go to a run/merge sort by
// their key bytes, within what the slots leave of the budget, so that memory
// stays bounded. The groups then come out in key order, those of the slots
// between those of the sorted rows, each read from its last row's bytes: no
// row is read from the input twice or at random. A compressed MEMO or BLOB column shown as it is
// keeps its values as the input stores them (ResultBlobs), so that a group's value goes into the
// result's field of the same settings as stored, not compressed again.
class TQLMAOGroupBy : public TQLMAO {
public:
    // 10343 for a GROUP BY item that matches no column or several.
    TQLMAOGroupBy(std::unique_ptr<TQLMAO> input, const TQLMFields* groupBy);
    ~TQLMAOGroupBy() override;

    // DISTINCT is not applied to a grouped result. 10341 for a plain column
    // that is not there, 10342 for one that is not grouped.
    void SetProjection(const TQLMFields& items, int32_t lastIndex, bool distinct) override;

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override { return end_; }
    int64_t DoGetRecordCount() override;
    void Execute(bool executeFlag) override;
    // While the operator reads rows of its own, a plain column of the input
    // reads the row it shows.
    void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) override;

    const TQLMIntegerArray& GroupColumns() const noexcept { return groupColumns_; }
    // The groups kept in slots at most (no bound but their bytes unless
    // set), and the memory the slots and the sort of the other groups' rows
    // hold together (0: a sort's own budget, TQLMSortRequest::kBudgetBytes).
    void SetMostGroupSlots(size_t most) noexcept { mostSlots_ = most; }
    void SetSortBudget(size_t bytes) noexcept { sortBudget_ = bytes; }
    // The groups kept in slots by the last read, and the rows it sorted
    // itself (none where the input came through a sort index).
    size_t GroupsInSlots() const noexcept { return groupsInSlots_; }
    size_t RowsSorted() const noexcept { return rowsSorted_; }
    // The sorted runs those rows were taken in.
    size_t SortRuns() const noexcept { return sortRuns_; }
    // The values the last copy gave the result as their input stores them
    // (compressed ones not compressed again).
    size_t ValuesCopiedAsStored() const noexcept { return copiedAsStored_; }

private:
    bool IsGrouped(int32_t column) const;
    std::vector<TQLMExpression*> AggregateExpressions();
    void ResetAggregates();
    void Accumulate();

    // ---- the input read through a sort index (TQLMAOGroupByOrdered.cpp)
    void OrderInputByGroups();
    void StoreKey();
    bool KeyChanged();
    void ReadGroup();
    void FirstOrdered();
    void NextOrdered();

    // ---- rows of its own (TQLMAOGroupByRows.cpp)
    // The groups go into the result table one by one as they are formed.
    void CopyRows(TQLMTable& table) override;
    bool SortsRowsItself();
    // Adds the input columns the node reads; false where it reads anything
    // but plain columns of the input through this operator.
    bool CollectInputColumns(TQLMExprNode* node, std::vector<int32_t>& read);
    bool CanUseSlots();
    bool CollectAggregates(TQLMExprNode* node);
    // A plain column of the input, read through the input while it has rows.
    const TQLMFieldLink* InputLink(int32_t column) const;
    std::vector<int32_t> ColumnsRead();
    void ReadInput(TQLMTable& result);
    // The shown compressed BLOB and MEMO columns that go into the result's
    // fields as their input stores them (storedPlaces_).
    void KeepStoredValues(TQLMTable& result);
    // As AppendResultRow, the values kept as stored given so.
    void AppendGroupRow(TQLMTable& result);
    void TakeRow(int32_t& current);
    // The group's slot, or a new one where slots are still made: its
    // number, or -1.
    int32_t SlotOf(std::string_view key);
    size_t BudgetBytes() const noexcept;
    // The bytes the slots hold: their keys, last rows and running values
    // (the values the aggregates keep as large as their arguments).
    size_t SlotBytes() const noexcept;
    // The aggregates go on in the slot's running values (a new one's start
    // afresh), or in their own again.
    void EnterSlot(int32_t slot, bool fresh);
    void LeaveSlots() noexcept;
    // Hands `copy` each group in key order, the group's last row shown and
    // its aggregates done; `copy` says whether more are wanted.
    void FormGroups(const std::function<bool()>& copy);
    void ForgetSlots();
    void ForgetRows();

    bool singleGroup_;
    TQLMIntegerArray groupColumns_;
    std::vector<std::unique_ptr<TQLMVariant>> previousKey_;
    bool end_ = true;
    // The group columns, as the input's sort lists name them.
    std::string groupOrder_;
    // The expressions each input row goes on, fixed while the input is read.
    std::vector<TQLMExpression*> accumulated_;

    bool ownRows_ = false;
    bool slotted_ = false;
    // Rows are shown from row_ rather than read from the input.
    bool showing_ = false;
    TQLMGroupRow row_;
    // The places of the grouped columns among the row's; per result field,
    // the place of its value where it is kept as stored (else -1; none where
    // no value is).
    std::vector<size_t> keyPlaces_;
    std::vector<int32_t> storedPlaces_;
    std::string key_;
    std::string record_;
    // The last row of the group read from the sort.
    std::string last_;
    std::vector<TQLMExprNodeAggregated*> aggregates_;
    // The slots: their keys, per slot its aggregates' running values (as
    // many as aggregates_) and the bytes of its last row.
    size_t mostSlots_ = SIZE_MAX;
    // No slot is made any more; what a slot's aggregates keep (SlotBytes).
    bool slotsClosed_ = false;
    size_t keptValueBytes_ = 0;
    size_t sortBudget_ = 0;
    TQLMGroupKeyIndex keys_;
    // The slots' running values in blocks of kStatesABlock, taken as slots
    // come: a block of many at a time.
    static constexpr size_t kStatesABlock = 256;
    std::vector<std::unique_ptr<TQLMExprNodeAggregated::TState[]>> states_;
    size_t statesTaken_ = 0;
    TQLMExprNodeAggregated::TState& StateAt(size_t index) {
        return states_[index / kStatesABlock][index % kStatesABlock];
    }
    // Per slot, where its last row's bytes lie in lastRows_, and the room
    // they have there (a longer row takes new room).
    struct TLastRow {
        uint8_t* At = nullptr;
        uint32_t Size = 0;
        uint32_t Room = 0;
    };
    std::vector<TLastRow> lasts_;
    TQLMByteArena lastRows_;
    std::vector<int32_t> order_;
    std::unique_ptr<TQLMKeyBytesSort> sort_;
    size_t groupsInSlots_ = 0;
    size_t rowsSorted_ = 0;
    size_t sortRuns_ = 0;
    size_t copiedAsStored_ = 0;
};
