/*
 * A drawn text label. Caption, word wrap, auto size and font changes resize it through
 * AdjustBounds, while alignment, transparency and vertical centring only repaint. Paint fills the
 * background unless the label is transparent, then draws the caption with DrawText flags built
 * from these settings.
 */
#include "platform/gui/TLabel.h"

#include "platform/gui/TBitmap.h"

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
    SetParentColor(true);
    SetBounds(0, 0, 65, 13);
}

void TLabel::SetCaption(std::string caption) {
    TGraphicControl::SetCaption(std::move(caption));
    AdjustBounds();
}
void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Invalidate();
}
void TLabel::SetWordWrap(bool value) {
    wordWrap_ = value;
    AdjustBounds();
    Invalidate();
}
void TLabel::SetAutoSize(bool value) {
    autoSize_ = value;
    AdjustBounds();
}
void TLabel::SetTransparent(bool value) {
    transparent_ = value;
    Invalidate();
}
void TLabel::SetCenterVertically(bool value) {
    vcenter_ = value;
    Invalidate();
}

void TLabel::FontChanged() {
    AdjustBounds();
    TGraphicControl::FontChanged();
}

// Measures on a scratch canvas: the label may not be on a form yet.
void TLabel::AdjustBounds() {
    if (!autoSize_)
        return;
    TBitmap scratch(1, 1);
    TCanvas& c = *scratch.Canvas();
    c.Font = Font();
    // A zero width lets DT_CALCRECT size a single line; with word wrap the width is kept and only
    // the height follows the text. An empty caption measures as a space, so the label keeps one
    // line's height.
    TRect r = Rect(0, 0, wordWrap_ ? Width() : 0, 0);
    c.DrawText(Caption().empty() ? " " : Caption(), r,
               DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
    SetBounds(Left(), Top(), wordWrap_ ? Width() : r.Width(), r.Height());
}

void TLabel::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    if (!transparent_) {
        c.Brush = TBrush{Color(), bsSolid};
        c.FillRect(r);
    }
    c.Font = Font();
    c.Brush.Style = bsClear;
    unsigned flags =
        alignment_ == taCenter ? DT_CENTER : (alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT);
    if (wordWrap_)
        flags |= DT_WORDBREAK;
    // Single-line centring is left to DT_VCENTER. Wrapped text is measured first and moved down by
    // half the spare height: a label 40 high with 26 pixels of text starts 7 lower.
    if (vcenter_ && !wordWrap_)
        flags |= DT_SINGLELINE | DT_VCENTER;
    else if (vcenter_) {
        TRect calc = r;
        const int h = c.DrawText(Caption(), calc, flags | DT_CALCRECT);
        r.Top += (r.Height() - h) / 2;
    }
    c.DrawText(Caption(), r, flags);
}
