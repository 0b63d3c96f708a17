#pragma once

#include "platform/gui/TStrings.h"
#include "platform/gui/TWinControl.h"

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };

// A list of items with one selection, drawn by the layer or by its owner
// (lbOwnerDrawFixed with OnDrawItem: the canvas comes prepared with the
// highlight brush and font for the selected item). The arrow, page and
// home/end keys and mouse presses move the selection and fire OnClick;
// setting ItemIndex from code fires nothing. A scroll bar shows when the
// items do not fit.
class TListBox : public TCustomControl {
public:
    explicit TListBox(TComponent* owner);

    TStrings& Items() { return items_; }
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    int TopIndex() const { return topIndex_; }
    void SetTopIndex(int index);
    int ItemHeight() const;
    void SetItemHeight(int height);
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle style);
    bool Sorted() const { return items_.Sorted(); }
    void SetSorted(bool sorted) { items_.SetSorted(sorted); }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    // Rows that fit in the list.
    int VisibleRows() const;
    // Index of the item at (x, y) in control coordinates; -1 when none.
    int ItemAtPos(int x, int y) const;
    TRect ItemRect(int index) const;

    TDrawItemEvent OnDrawItem;

    void Paint() override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    TRect Inner() const;
    bool NeedsScrollBar() const;
    void MoveTo(int index);

    TStrings items_;
    int itemIndex_ = -1;
    int topIndex_ = 0;
    int itemHeight_ = 0; // 0: from the font
    TListBoxStyle style_ = lbStandard;
    TBorderStyle borderStyle_ = bsSingle;
};
