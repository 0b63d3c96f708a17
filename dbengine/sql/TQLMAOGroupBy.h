#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMGroupKeyIndex.h"
#include "platform/data/DataTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQLMExprNode;
class TQLMExprNodeAggregated;
class TQLMExpression;
class TQLMVariant;

// GROUP BY with aggregates and HAVING (the operator's condition).
//
// The input is read once in group order through a sort index over the
// GROUP BY columns; a group ends where a key value changes (NULLs form one
// group) and its row is read from the group's last input row, with the
// aggregates of the whole group. Without a GROUP BY list the whole input is
// one group. An empty input gives one row when there are aggregates (each
// at its start value, every other column NULL) and no row otherwise.
//
// Grouped by one integer or text column (a MEMO or WIDEMEMO one by its
// texts), with no DISTINCT aggregate and no subquery among the aggregated
// expressions, the input is not sorted while its groups fit in slots: it is
// read once in its own order, each row's aggregates go on in its group's
// slot, and the groups come out in key order with NULL first, each read from
// its last input row: the rows and values a sort with ties in arrival order
// gives. An input table read whole, of more rows than the slots hold groups,
// is read so too, but past that many groups the slots go and the table is
// copied, sorted and read as without slots, so that memory stays bounded and
// no group's row is read back at random (a MEMO key's texts are written anew
// in key order by the sort that carries them). A table with an index over
// the key is read through that index instead, which holds equal keys in an
// order of its own.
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

    const TQLMIntegerArray& GroupColumns() const noexcept { return groupColumns_; }
    // The groups kept in slots by the last read (none where they outgrew
    // them, or went without).
    size_t GroupsInSlots() const noexcept { return slots_.size(); }

private:
    bool IsGrouped(int32_t column) const;
    std::vector<TQLMExpression*> AggregateExpressions();
    void ResetAggregates();
    void Accumulate();
    void StoreKey();
    bool KeyChanged();
    void ReadGroup();

    // ---- groups in slots
    struct TSlot;
    bool CanUseSlots();
    bool CollectAggregates(TQLMExprNode* node);
    TSlot& SlotOf(const TQLMVariant& key);
    bool MayOutgrowSlots() const;
    // False where the groups outgrew the slots (kMostGroupSlots).
    bool FillSlots();
    void LeaveSlots();
    void OrderInputByGroups();
    // Adds the input columns the node reads; false when it reads anything
    // but plain columns of the input.
    bool CollectInputColumns(TQLMExprNode* node, std::vector<int32_t>& read);
    // The slot's running values go into the aggregates, or start afresh.
    void EnterSlot(TSlot& slot);
    void LeaveSlot(TSlot& slot);
    void ShowSlot();

    bool singleGroup_;
    TQLMIntegerArray groupColumns_;
    std::vector<std::unique_ptr<TQLMVariant>> previousKey_;
    bool end_ = true;
    bool slotted_ = false;
    // The input can still be sorted should the groups outgrow the slots.
    bool mayLeaveSlots_ = false;
    // The group columns, as the input's sort lists name them.
    std::string groupOrder_;
    std::vector<TQLMExprNodeAggregated*> aggregates_;
    // The expressions each input row goes on, fixed while the input is read.
    std::vector<TQLMExpression*> accumulated_;
    TQLMGroupKeyIndex keys_;
    std::vector<std::unique_ptr<TSlot>> slots_;
    std::vector<TSlot*> order_;
    size_t shown_ = 0;
};
