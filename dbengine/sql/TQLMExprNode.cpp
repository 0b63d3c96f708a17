/*
 * Gives every node its default behaviour: each virtual call is passed to the children in order,
 * and the type and size are derived from the children. Subclasses override what they compute
 * themselves. Children are owned through unique pointers and leave only through RemoveChild.
 */
#include "dbengine/sql/TQLMExprNode.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"

TQLMExprNode::TQLMExprNode(uint8_t op, bool caseInsensitive, bool partialCompare,
                           std::unique_ptr<TQLMExprNode> child1,
                           std::unique_ptr<TQLMExprNode> child2,
                           std::unique_ptr<TQLMExprNode> child3)
    : op_(op), caseInsensitive_(caseInsensitive), partialCompare_(partialCompare) {
    AddChild(std::move(child1));
    AddChild(std::move(child2));
    AddChild(std::move(child3));
}

TQLMExprNode::~TQLMExprNode() = default;

// Null children are skipped, so a node built with only child1 has ChildCount 1.
void TQLMExprNode::AddChild(std::unique_ptr<TQLMExprNode> child) {
    if (child)
        children_.push_back(std::move(child));
}

// The index is not checked here; it must name an existing child. Later children move down by one.
std::unique_ptr<TQLMExprNode> TQLMExprNode::RemoveChild(int32_t index) {
    auto position = children_.begin() + index;
    std::unique_ptr<TQLMExprNode> child = std::move(*position);
    children_.erase(position);
    return child;
}

void TQLMExprNode::Prepare() {
    for (auto& child : children_)
        child->Prepare();
}

// Stops at the first aggregated child; a node with no children is not aggregated.
bool TQLMExprNode::IsAggregated() {
    for (auto& child : children_)
        if (child->IsAggregated())
            return true;
    return false;
}

void TQLMExprNode::ResetAggregate() {
    for (auto& child : children_)
        child->ResetAggregate();
}

void TQLMExprNode::AccumulateAggregate() {
    for (auto& child : children_)
        child->AccumulateAggregate();
}

void TQLMExprNode::BindToAO(TQLMRelationalOperator* op) {
    for (auto& child : children_)
        child->BindToAO(op);
}

void TQLMExprNode::BindToCursor(TQLMCursor* cursor) {
    for (auto& child : children_)
        child->BindToCursor(cursor);
}

void TQLMExprNode::SetRecordBuffer(void* recordBuffer) {
    for (auto& child : children_)
        child->SetRecordBuffer(recordBuffer);
}

// A node without children, and without an override, raises 30283 because type stays 0.
int TQLMExprNode::GetDataType() {
    int type = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
        const int childType = children_[i]->GetDataType();
        type = i == 0 ? childType : GetCommonAdvancedDataType(type, childType);
    }
    if (type == 0)
        throw EQLMException(30283, "Cannot determine expression type");
    return type;
}

// Only +, || and CAST with a text result carry a size. For example, 'ab' || c, where c reports 20
// and the literal reports 0, gives 255 + 20 = 275.
int32_t TQLMExprNode::GetDataSize() {
    if (op_ != eoAdd && op_ != eoConcat && op_ != eoCast)
        return 0;
    if (!IsStringBaseFieldType(AdvancedToBaseFieldType(GetDataType())))
        return 0;
    int32_t size = 0;
    for (auto& child : children_) {
        const int32_t childSize = child->GetDataSize();
        size += childSize > 0 ? childSize : 255;
    }
    return size;
}

// True for a node without children.
bool TQLMExprNode::RefersOnlyTo(TQLMRelationalOperator* op) {
    for (auto& child : children_)
        if (!child->RefersOnlyTo(op))
            return false;
    return true;
}

// The base node is never a join condition; subclasses that compare columns decide for themselves.
bool TQLMExprNode::IsJoinCondition(TQLMRelationalOperator*, TQLMRelationalOperator*) {
    return false;
}

void TQLMExprNode::ResolveSelectListNames(const std::vector<TQLMSelectListItem>& items) {
    for (auto& child : children_)
        child->ResolveSelectListNames(items);
}
