/*
 * A scrolling list of strings drawn on the form's surface. topIndex_ is the first row shown and
 * itemIndex_ the selection (-1 for none). Changing the items clamps both; keys move the selection
 * and fire Click, and mouse clicks select rows or page through a 16-pixel scroll bar. Row height
 * follows the font unless set, and each row is drawn in place or through OnDrawItem in owner-draw
 * style.
 */
#include "platform/gui/TListBox.h"

#include "platform/gui/Frame3D.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/VirtualKeys.h"

namespace {
constexpr int kScrollBar = 16;
}

TListBox::TListBox(TComponent* owner) : TCustomControl(owner) {
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
    // When the items change, the selection is trimmed to the last row (-1 when the list is empty)
    // and the top row is clamped again, since both may now point past the list.
    items_.OnChange = [this] {
        if (itemIndex_ >= items_.Count())
            itemIndex_ = items_.Count() - 1;
        SetTopIndex(topIndex_);
        Invalidate();
    };
}

int TListBox::ItemHeight() const {
    // Unless a height is set, the height is that of "Wg" in the current font, measured on a
    // scratch bitmap.
    if (itemHeight_ > 0)
        return itemHeight_;
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font = Font();
    return scratch.Canvas()->TextHeight("Wg");
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = std::max(1, height);
    Invalidate();
}

void TListBox::SetStyle(TListBoxStyle style) {
    style_ = style;
    Invalidate();
}

void TListBox::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    Invalidate();
}

TRect TListBox::Inner() const {
    const int b = borderStyle_ == bsSingle ? 2 : 0;
    TRect r{b, b, Width() - b, Height() - b};
    if (NeedsScrollBar())
        r.Right -= kScrollBar;
    return r;
}

int TListBox::VisibleRows() const {
    const int b = borderStyle_ == bsSingle ? 2 : 0;
    // Counts whole rows only, and at least one. A list 97 high with a border and 13-pixel rows
    // shows (97 - 4) / 13 = 7 rows.
    return std::max(1, (Height() - 2 * b) / ItemHeight());
}

bool TListBox::NeedsScrollBar() const {
    const int b = borderStyle_ == bsSingle ? 2 : 0;
    return items_.Count() * ItemHeight() > Height() - 2 * b;
}

void TListBox::SetTopIndex(int index) {
    // The last item may sit at the bottom but no higher: with 20 items and 7 visible rows, the top
    // index is at most 13.
    const int maxTop = std::max(0, items_.Count() - VisibleRows());
    topIndex_ = std::clamp(index, 0, maxTop);
    Invalidate();
}

void TListBox::SetItemIndex(int index) {
    // Any out-of-range index clears the selection. A valid one scrolls just enough to bring its
    // row into view: to the top when it is above, to the bottom when it is below.
    if (index < -1 || index >= items_.Count())
        index = -1;
    itemIndex_ = index;
    if (index >= 0) {
        if (index < topIndex_)
            SetTopIndex(index);
        else if (index >= topIndex_ + VisibleRows())
            SetTopIndex(index - VisibleRows() + 1);
    }
    Invalidate();
}

TRect TListBox::ItemRect(int index) const {
    const TRect in = Inner();
    const int top = in.Top + (index - topIndex_) * ItemHeight();
    return {in.Left, top, in.Right, top + ItemHeight()};
}

int TListBox::ItemAtPos(int x, int y) const {
    const TRect in = Inner();
    if (!in.Contains(x, y))
        return -1;
    // The row comes from the distance below the inner top; a point below the last item gives -1.
    const int index = topIndex_ + (y - in.Top) / ItemHeight();
    return index < items_.Count() ? index : -1;
}

void TListBox::MoveTo(int index) {
    if (items_.Count() == 0)
        return;
    index = std::clamp(index, 0, items_.Count() - 1);
    // Nothing moves and no Click fires when the target is already selected, so Up on the first row
    // does nothing. With no selection, Up asks for -2, which clamps to row 0.
    if (index == itemIndex_)
        return;
    SetItemIndex(index);
    Click();
}

void TListBox::KeyDown(WORD& key, TShiftState shift) {
    TCustomControl::KeyDown(key, shift);
    // A page is one row fewer than the visible rows, so one row of context stays in view, and it
    // is at least one row.
    const int page = std::max(1, VisibleRows() - 1);
    const int at = itemIndex_;
    switch (key) {
    case VK_UP:
        MoveTo(at - 1);
        break;
    case VK_DOWN:
        MoveTo(at + 1);
        break;
    case VK_PRIOR:
        MoveTo(at - page);
        break;
    case VK_NEXT:
        MoveTo(at + page);
        break;
    case VK_HOME:
        MoveTo(0);
        break;
    case VK_END:
        MoveTo(items_.Count() - 1);
        break;
    default:
        break;
    }
}

void TListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const TRect in = Inner();
    // A click on the scroll bar pages up in its upper half and down in its lower half, with any
    // button; SetTopIndex clamps the result.
    if (NeedsScrollBar() && x >= in.Right) {
        SetTopIndex(topIndex_ + (y < Height() / 2 ? -VisibleRows() : VisibleRows()));
    } else if (button == mbLeft) {
        const int index = ItemAtPos(x, y);
        if (index >= 0)
            SetItemIndex(index);
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TListBox::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    if (borderStyle_ == bsSingle)
        SunkenFrame(c, r);
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(r);
    const TRect in = Inner();
    if (NeedsScrollBar()) {
        TRect bar{in.Right, in.Top, in.Right + kScrollBar, in.Bottom};
        c.Brush.Color = cl3DLight;
        c.FillRect(bar);
        const int total = items_.Count();
        // The thumb's height is the visible share of the bar, at least 8 pixels, and its top moves
        // over the remaining room in proportion to topIndex_. maxTop is at least 1, so the
        // division never divides by zero. For a bar of 93 with 20 items and 7 rows, the thumb is
        // 32 high and a top index of 13 puts it 61 down.
        const int thumbH = std::max(8, bar.Height() * VisibleRows() / std::max(1, total));
        const int room = bar.Height() - thumbH;
        const int maxTop = std::max(1, total - VisibleRows());
        TRect thumb = Bounds(bar.Left, bar.Top + room * topIndex_ / maxTop, kScrollBar, thumbH);
        c.Brush.Color = clBtnFace;
        c.FillRect(thumb);
        Frame3D(c, thumb, clBtnHighlight, clBtnShadow, 1);
    }
    // Clipping to the inner area keeps the rows and any owner drawing off the border and the
    // scroll bar.
    c.SetClipRect(in);
    for (int i = topIndex_; i < items_.Count(); ++i) {
        const TRect item = ItemRect(i);
        if (item.Top >= in.Bottom)
            break;
        const bool selected = i == itemIndex_;
        TOwnerDrawState state = selected ? odSelected : 0;
        if (selected && Focused())
            state |= odFocused;
        c.Brush = TBrush{selected ? clHighlight : Color(), bsSolid};
        c.Pen = TPen{};
        c.Font = Font();
        if (selected)
            c.Font.SetColor(clHighlightText);
        // Brush, pen and font are set before OnDrawItem, so the handler starts from the selected
        // or the normal colours.
        if (style_ == lbOwnerDrawFixed && OnDrawItem) {
            OnDrawItem(this, i, item, state);
        } else {
            c.FillRect(item);
            c.TextOut(item.Left + 2, item.Top, items_[i]);
        }
    }
    c.ResetClip();
}
