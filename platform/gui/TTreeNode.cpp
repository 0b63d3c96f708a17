/*
 * Tree nodes whose setters store a value and then ask the tree to repaint. Navigation works on
 * parent_ and children_. Top-level nodes have the hidden root of TTreeNodes as parent, and that
 * root has no parent, which is where the upward walks stop.
 */
#include "platform/gui/TTreeNode.h"

#include "platform/gui/TTreeView.h"

void TTreeNode::SetText(std::string text) {
    text_ = std::move(text);
    tree_->NodeChanged();
}

void TTreeNode::SetStateIndex(int index) {
    stateIndex_ = index;
    tree_->NodeChanged();
}

void TTreeNode::SetImageIndex(int index) {
    imageIndex_ = index;
    tree_->NodeChanged();
}

// The root answers 0. -1 means the node is not among its parent's children.
int TTreeNode::Index() const {
    if (!parent_)
        return 0;
    for (int i = 0; i < parent_->Count(); ++i)
        if (parent_->Item(i) == this)
            return i;
    return -1;
}

// The hidden root is not counted: a top-level node is level 0 and its child is level 1.
int TTreeNode::Level() const {
    int level = 0;
    for (const TTreeNode* p = parent_; p && p->parent_; p = p->parent_)
        ++level;
    return level;
}

void TTreeNode::SetExpanded(bool expanded) {
    expanded_ = expanded;
    tree_->NodeChanged();
}

bool TTreeNode::Selected() const {
    return tree_->Selected() == this;
}

void TTreeNode::SetSelected(bool selected) {
    if (selected)
        tree_->SetSelected(this);
    else if (Selected())
        tree_->SetSelected(nullptr);
}

TTreeNode* TTreeNode::GetNextSibling() const {
    if (!parent_)
        return nullptr;
    // Index is a linear search, so stepping through siblings costs time proportional to their
    // number.
    const int i = Index();
    return i + 1 < parent_->Count() ? parent_->Item(i + 1) : nullptr;
}

// Walks in pre-order: first child, otherwise the next sibling of this node or of the nearest
// ancestor that has one. For A(A1, A2) followed by B: A, A1, A2, B, then nullptr.
TTreeNode* TTreeNode::GetNext() const {
    if (!children_.empty())
        return children_.front().get();
    for (const TTreeNode* n = this; n && n->parent_; n = n->parent_)
        if (TTreeNode* s = n->GetNextSibling())
            return s;
    return nullptr;
}

void TTreeNode::MakeVisible() {
    // Ancestors are flagged directly with no repaint each; EnsureVisible invalidates once at the
    // end.
    for (TTreeNode* p = parent_; p && p->parent_; p = p->parent_)
        p->expanded_ = true;
    tree_->EnsureVisible(this);
}

void TTreeNode::Delete() {
    // Remove frees this node, so nothing may touch it after this call.
    tree_->Items().Remove(this);
}
