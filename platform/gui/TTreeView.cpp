/*
 * Shows a tree as rows. Rows() rebuilds a flat pre-order list of shown nodes (children of expanded
 * nodes only) on every call, and topRow_ is the index of the first painted row. Selection by keys
 * and mouse, scrolling, hit testing and painting all work on that list. Node edits come back
 * through NodeChanged and NodeDeleting.
 */
#include "platform/gui/TTreeView.h"

#include "platform/gui/Frame3D.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/VirtualKeys.h"

namespace {
// Inset in pixels used by hit testing and by the count of visible rows.
constexpr int kTreeBorder = 2;
}

TTreeView::TTreeView(TComponent* owner) : TCustomControl(owner), items_(this) {
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView() {
    // Keeps OnChange from firing if an OnDeletion handler calls SetSelected during teardown.
    destroying_ = true;
    items_.Clear(); // OnDeletion for every node
}

void TTreeView::NodeDeleting(TTreeNode* node) {
    // The selection is cleared directly, not through SetSelected, so deleting the selected node
    // fires no OnChange.
    if (selected_ == node)
        selected_ = nullptr;
    if (OnDeletion)
        OnDeletion(this, node);
}

void TTreeView::SetSelected(TTreeNode* node) {
    // Selecting the current node again neither scrolls nor fires OnChange.
    if (node == selected_)
        return;
    selected_ = node;
    // Expands the ancestors and scrolls, which changes what Rows() returns.
    if (node)
        node->MakeVisible();
    Invalidate();
    if (OnChange && !destroying_)
        OnChange(this, node);
}

void TTreeView::SetIndent(int indent) {
    indent_ = indent;
    Invalidate();
}

void TTreeView::SetStateImages(TImageList* images) {
    stateImages_ = images;
    Invalidate();
}

int TTreeView::RowHeight() const {
    // Measured on a 1 x 1 scratch bitmap with the control's font. A text height of 13 gives 15,
    // but 16-pixel state images raise the row height to 18.
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font = Font();
    const int text = scratch.Canvas()->TextHeight("Wg") + 2;
    return std::max(text, stateImages_ ? stateImages_->Height() + 2 : 0);
}

std::vector<TTreeNode*> TTreeView::Rows() const {
    std::vector<TTreeNode*> rows;
    // Recursion goes through std::function; a collapsed node adds only itself.
    std::function<void(const TTreeNode*)> add = [&](const TTreeNode* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TTreeNode* n = parent->Item(i);
            rows.push_back(n);
            if (n->Expanded())
                add(n);
        }
    };
    // The const_cast is needed because Root() has no const overload.
    add(&const_cast<TTreeView*>(this)->items_.Root());
    return rows;
}

TTreeNode* TTreeView::TopItem() const {
    const auto rows = Rows();
    // When topRow_ is past the end, for example after a collapse, the result is nullptr.
    return topRow_ < static_cast<int>(rows.size()) ? rows[topRow_] : nullptr;
}

void TTreeView::SetTopItem(TTreeNode* node) {
    const auto rows = Rows();
    // A node that is not shown leaves topRow_ unchanged.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == node)
            topRow_ = static_cast<int>(i);
    Invalidate();
}

void TTreeView::EnsureVisible(TTreeNode* node) {
    const auto rows = Rows();
    // Always at least one row. Height 97 with row height 15 gives (97-4)/15 = 6 rows, so selecting
    // row 10 from top 0 sets topRow_ to 5.
    const int visible = std::max(1, (Height() - 2 * kTreeBorder) / RowHeight());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != node)
            continue;
        const int row = static_cast<int>(i);
        if (row < topRow_)
            topRow_ = row;
        else if (row >= topRow_ + visible)
            topRow_ = row - visible + 1;
    }
    Invalidate();
}

TTreeNode* TTreeView::GetNodeAt(int, int y) const {
    const auto rows = Rows();
    // With y = 40, row height 15 and topRow_ 3, the row is 3 + 38/15 = 5. The y < kTreeBorder test
    // is needed because integer division truncates toward zero, which would map y = 0 onto the
    // first row.
    const int row = topRow_ + (y - kTreeBorder) / RowHeight();
    if (y < kTreeBorder || row >= static_cast<int>(rows.size()))
        return nullptr;
    return rows[row];
}

void TTreeView::KeyDown(WORD& key, TShiftState shift) {
    // The base class fires OnKeyDown first, so a handler that sets key to 0 cancels the move.
    TCustomControl::KeyDown(key, shift);
    const auto rows = Rows();
    // With no selection at stays -1, so Down selects row 0 and Up does nothing.
    int at = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == selected_)
            at = static_cast<int>(i);
    if (key == VK_DOWN && at + 1 < static_cast<int>(rows.size()))
        SetSelected(rows[at + 1]);
    else if (key == VK_UP && at > 0)
        SetSelected(rows[at - 1]);
}

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (TTreeNode* node = GetNodeAt(x, y))
        SetSelected(node);
    TCustomControl::MouseDown(button, shift, x, y);
}

void TTreeView::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    SunkenFrame(c, r);
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(r);
    c.SetClipRect(r);
    const auto rows = Rows();
    const int h = RowHeight();
    int y = r.Top;
    // Painting starts at topRow_ and stops once y passes the client bottom.
    for (size_t i = static_cast<size_t>(topRow_); i < rows.size() && y < r.Bottom; ++i, y += h) {
        TTreeNode* node = rows[i];
        // Level 2 with indent 19 starts at r.Left + 40.
        int x = r.Left + 2 + node->Level() * indent_;
        if (stateImages_ && node->StateIndex() >= 0) {
            stateImages_->Draw(c, x, y + (h - stateImages_->Height()) / 2, node->StateIndex());
            x += stateImages_->Width() + 2;
        }
        const bool selected = node == selected_;
        c.Brush = TBrush{selected ? clHighlight : Color(), bsSolid};
        c.Font = Font();
        if (selected)
            c.Font.SetColor(clHighlightText);
        bool defaultDraw = true;
        // The handler may change c.Brush and c.Font, which the default drawing then uses. Clearing
        // DefaultDraw skips both the fill and the text. Only cdsSelected is ever passed.
        if (OnCustomDrawItem)
            OnCustomDrawItem(this, node, selected ? cdsSelected : 0, defaultDraw);
        if (defaultDraw) {
            // The highlight covers only the text width plus 4, not the full row.
            const int w = c.TextWidth(node->Text()) + 4;
            c.FillRect(Rect(x, y, x + w, y + h));
            c.Brush.Style = bsClear;
            c.TextOut(x + 2, y + (h - c.TextHeight("Wg")) / 2, node->Text());
        }
    }
    c.ResetClip();
}
