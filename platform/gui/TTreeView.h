#pragma once

#include "platform/gui/TTreeNodes.h"
#include "platform/gui/TWinControl.h"

#include <functional>

class TImageList;

using TCustomDrawState = unsigned;
constexpr TCustomDrawState cdsSelected = 1;
constexpr TCustomDrawState cdsFocused = 2;

using TTVCustomDrawItemEvent = std::function<void(TObject* Sender, TTreeNode* Node,
                                                  TCustomDrawState State, bool& DefaultDraw)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

// A tree of text nodes with state pictures, one row per shown node, indented
// by level. OnCustomDrawItem may change the canvas brush and font before the
// layer draws a row (or draw it itself and clear DefaultDraw). OnDeletion runs
// for every node removed, also when the tree goes away. The up and down keys
// and mouse presses select rows.
class TTreeView : public TCustomControl {
public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;

    TTreeNodes& Items() { return items_; }
    TTreeNode* Selected() const { return selected_; }
    void SetSelected(TTreeNode* node);
    int Indent() const { return indent_; }
    void SetIndent(int indent);
    TImageList* StateImages() const { return stateImages_; }
    void SetStateImages(TImageList* images);
    TTreeNode* TopItem() const;
    void SetTopItem(TTreeNode* node);
    int RowHeight() const;
    // The node drawn at (x, y); nullptr when none.
    TTreeNode* GetNodeAt(int x, int y) const;

    TTVCustomDrawItemEvent OnCustomDrawItem;
    TTVExpandedEvent OnDeletion;
    TTVExpandedEvent OnChange;

    void Paint() override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

    // For TTreeNode and TTreeNodes.
    void NodeChanged() { Invalidate(); }
    void NodeDeleting(TTreeNode* node);
    void EnsureVisible(TTreeNode* node);

private:
    std::vector<TTreeNode*> Rows() const;

    TTreeNodes items_;
    TTreeNode* selected_ = nullptr;
    int indent_ = 19;
    TImageList* stateImages_ = nullptr;
    int topRow_ = 0;
    bool destroying_ = false;
};
