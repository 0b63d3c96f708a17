/*
 * Holds a hidden root node whose children are the top-level nodes, and gives every new node the
 * root's tree. Removal tells the tree about each node in the subtree before erasing it. Count and
 * Item walk the whole tree in GetNext order, so both take linear time.
 */
#include "platform/gui/TTreeNodes.h"

#include "platform/gui/TTreeView.h"

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, std::string text) {
    // A null parent means top level, under the hidden root.
    TTreeNode* p = parent ? parent : &root_;
    p->children_.push_back(std::make_unique<TTreeNode>(root_.tree_, p));
    TTreeNode* node = p->children_.back().get();
    node->text_ = std::move(text);
    root_.tree_->NodeChanged();
    return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, std::string text) {
    return AddChild(sibling ? sibling->parent_ : nullptr, std::move(text));
}

void TTreeNodes::Deleting(TTreeNode* node) {
    // Children are reported before their parent, all while the subtree is still intact, so
    // OnDeletion handlers see whole nodes.
    for (auto& child : node->children_)
        Deleting(child.get());
    root_.tree_->NodeDeleting(node);
}

void TTreeNodes::Remove(TTreeNode* node) {
    // A null node and the hidden root cannot be removed.
    if (!node || node == &root_)
        return;
    Deleting(node);
    auto& siblings = node->parent_->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->get() == node) {
            // Erasing the unique_ptr frees the node and its whole subtree.
            siblings.erase(it);
            break;
        }
    root_.tree_->NodeChanged();
}

void TTreeNodes::Clear() {
    // Removes from the back until none remain, firing OnDeletion for each node.
    while (!root_.children_.empty())
        Remove(root_.children_.back().get());
}

int TTreeNodes::Count() const {
    int n = 0;
    for (TTreeNode* node = root_.GetFirstChild(); node; node = node->GetNext())
        ++n;
    return n;
}

// A negative or too-large index gives nullptr.
TTreeNode* TTreeNodes::Item(int index) const {
    int i = 0;
    for (TTreeNode* node = root_.GetFirstChild(); node; node = node->GetNext(), ++i)
        if (i == index)
            return node;
    return nullptr;
}
