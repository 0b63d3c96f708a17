#pragma once

#include <memory>
#include <string>
#include <vector>

class TTreeView;

// One node of a tree view. Nodes belong to their tree; Data is the owner's
// (the tree's OnDeletion is the place to free what it points to).
class TTreeNode {
public:
    TTreeNode(TTreeView* tree, TTreeNode* parent) : tree_(tree), parent_(parent) {}

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    int StateIndex() const { return stateIndex_; }
    void SetStateIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TTreeNode* Item(int index) const { return children_.at(index).get(); }
    int Index() const;
    int Level() const;
    bool HasChildren() const { return !children_.empty(); }
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }
    bool Selected() const;
    void SetSelected(bool selected);
    // The next node in tree order (children first); nullptr after the last.
    TTreeNode* GetNext() const;
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetFirstChild() const {
        return children_.empty() ? nullptr : children_.front().get();
    }
    // Shows the node: expands its parents and scrolls it into view.
    void MakeVisible();
    // Removes the node and its children from the tree (firing OnDeletion).
    void Delete();
    TTreeView* TreeView() const { return tree_; }

private:
    friend class TTreeNodes;
    TTreeView* tree_;
    TTreeNode* parent_;
    std::string text_;
    void* data_ = nullptr;
    int stateIndex_ = -1;
    int imageIndex_ = -1;
    bool expanded_ = false;
    std::vector<std::unique_ptr<TTreeNode>> children_;
};
