#pragma once

#include "dbengine/sql/TQLMExprNode.h"

#include <cstdint>
#include <memory>

// The aggregates SUM, AVG, MIN, MAX, COUNT and COUNT(*). A group runs
// ResetAggregate, then AccumulateAggregate once per row of the group, then
// GetValue. Nulls are skipped (COUNT(*) counts every row). With DISTINCT a
// value counts only the first time the group meets it: the values met are
// looked up in a table indexed on them, MEMO and WIDEMEMO texts (which no
// index key takes) sorted and counted once the group has come.
class TQLMDistinctTexts;
class TQLMDistinctValueTable;

class TQLMExprNodeAggregated : public TQLMExprNode {
public:
    // COUNT(*) takes no argument; the others take one.
    TQLMExprNodeAggregated(uint8_t op, bool distinct,
                           std::unique_ptr<TQLMExprNode> argument = nullptr);
    ~TQLMExprNodeAggregated() override;

    TQLMVariant& GetValue() override;
    bool IsAggregated() override { return true; }
    void ResetAggregate() override;
    void AccumulateAggregate() override;
    // INTEGER for the counts, DOUBLE for AVG, the argument's type for MIN and
    // MAX, and for SUM the argument's type when it is a floating or currency
    // type, otherwise LARGEINT.
    int GetDataType() override;
    int32_t GetDataSize() override;

    bool Distinct() const noexcept { return distinct_; }
    int32_t Count() const noexcept { return state_->Count; }

    // The running values of one group: the count and the result so far
    // (SUM, MIN, MAX; AVG's sum).
    struct TState {
        int32_t Count = 0;
        TQLMVariant Result;
    };
    // The running values go on in `state` from now on (nullptr: the node's
    // own), so that an operator can keep several groups going at once and
    // switch between them without copying them. Not for DISTINCT, whose
    // values met stay with the node. The state must outlive its use.
    void UseState(TState* state) noexcept { state_ = state != nullptr ? state : &own_; }

private:
    // True the first time the group meets the value (always without
    // DISTINCT); false for a text kept to be counted at the group's end.
    bool TakeDistinct(const TQLMVariant& value);
    void RequireNumeric(const TQLMVariant& value) const;
    void AddToSum(TQLMVariant& sum, const TQLMVariant& value);
    void KeepExtreme(const TQLMVariant& value);

    bool distinct_ = false;
    TState own_;
    TState* state_ = &own_;
    // The values the group has met (DISTINCT only): in a table, or as texts.
    std::unique_ptr<TQLMDistinctValueTable> seen_;
    std::unique_ptr<TQLMDistinctTexts> seenTexts_;
};
