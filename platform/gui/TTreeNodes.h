#pragma once

#include "platform/gui/TTreeNode.h"

// The nodes of a tree view.
class TTreeNodes {
public:
    explicit TTreeNodes(TTreeView* tree) : root_(tree, nullptr) {}

    // A new last child of `parent` (a new top-level node when parent is nullptr).
    TTreeNode* AddChild(TTreeNode* parent, std::string text);
    // A new last sibling of `sibling` (top level when nullptr).
    TTreeNode* Add(TTreeNode* sibling, std::string text);
    void Clear();
    // Every node, in tree order.
    int Count() const;
    TTreeNode* Item(int index) const;
    TTreeNode* GetFirstNode() const { return root_.GetFirstChild(); }

    // For TTreeNode and TTreeView.
    void Remove(TTreeNode* node);
    TTreeNode& Root() { return root_; }

private:
    void Deleting(TTreeNode* node);

    TTreeNode root_;
};
