#pragma once

#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQLMCursor;
class TQLMRelationalOperator;
struct TQLMSelectListItem;

// One node of an expression tree. A node computes its value for the current
// row into a result it owns and reports the advanced field type and size of
// that value, so that result columns can be defined before any row is read.
//
// Evaluation protocol: bind the tree (BindToCursor, SetRecordBuffer or
// BindToAO), call Prepare once, then GetValue once per row. The result
// belongs to the node and is overwritten by the next evaluation; callers
// copy what they keep.
class TQLMExprNode {
public:
    // A node built with children owns them from then on; null children are
    // not added.
    TQLMExprNode(uint8_t op, bool caseInsensitive, bool partialCompare,
                 std::unique_ptr<TQLMExprNode> child1 = nullptr,
                 std::unique_ptr<TQLMExprNode> child2 = nullptr,
                 std::unique_ptr<TQLMExprNode> child3 = nullptr);
    TQLMExprNode(const TQLMExprNode&) = delete;
    TQLMExprNode& operator=(const TQLMExprNode&) = delete;
    virtual ~TQLMExprNode();

    // Prepares the children in order.
    virtual void Prepare();
    // Evaluates the node for the current row.
    virtual TQLMVariant& GetValue() = 0;
    // Whether the row passes as a condition, read straight from the record
    // buffer without filling any value; false when the node cannot tell so
    // right now (the caller then takes GetValue).
    virtual bool PassesStored(bool& /*passes*/) { return false; }
    // True when a child is aggregated.
    virtual bool IsAggregated();
    virtual void ResetAggregate();
    virtual void AccumulateAggregate();
    virtual void BindToAO(TQLMRelationalOperator* op);
    virtual void BindToCursor(TQLMCursor* cursor);
    virtual void SetRecordBuffer(void* recordBuffer);
    // The first child's advanced type combined with each further child's;
    // 30283 when there is none.
    virtual int GetDataType();
    // For text results of +, || and CAST the sum of the children's sizes
    // (a child without size counts 255); otherwise 0.
    virtual int32_t GetDataSize();
    virtual int32_t GetResultExtra() { return 0; }
    // True when every child reads only columns that `op` can resolve.
    virtual bool RefersOnlyTo(TQLMRelationalOperator* op);
    virtual bool IsJoinCondition(TQLMRelationalOperator* left, TQLMRelationalOperator* right);
    virtual void ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items);

    uint8_t Operator() const noexcept { return op_; }
    int32_t ChildCount() const noexcept { return static_cast<int32_t>(children_.size()); }
    TQLMExprNode* Child(int32_t index) const { return children_.at(index).get(); }
    void AddChild(std::unique_ptr<TQLMExprNode> child);
    // Takes the child out of the list and hands it to the caller.
    std::unique_ptr<TQLMExprNode> RemoveChild(int32_t index);
    std::vector<std::unique_ptr<TQLMExprNode>>& Children() noexcept { return children_; }

    TQLMVariant& Result() noexcept { return result_; }
    const TQLMVariant& Result() const noexcept { return result_; }
    bool CaseInsensitive() const noexcept { return caseInsensitive_; }
    bool PartialCompare() const noexcept { return partialCompare_; }
    void SetPartialCompare(bool value) noexcept { partialCompare_ = value; }

protected:
    std::vector<std::unique_ptr<TQLMExprNode>> children_;
    uint8_t op_;
    TQLMVariant result_;
    bool caseInsensitive_;
    bool partialCompare_;
};
