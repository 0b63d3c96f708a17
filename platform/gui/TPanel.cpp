/*
 * Paints a panel from the outside in. The layers are an optional black single border, the outer
 * bevel, a band of BorderWidth in the panel colour, the inner bevel, then the fill, the caption
 * and OnPaint. AdjustClientRect adds up the same insets, so aligned children sit inside the
 * bevels. Setters that change an inset realign and repaint, while Alignment only repaints.
 */
#include "platform/gui/TPanel.h"

#include "platform/gui/Frame3D.h"

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 185, 41);
}

void TPanel::Changed() {
    Realign();
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    bevelOuter_ = cut;
    Changed();
}
void TPanel::SetBevelInner(TBevelCut cut) {
    bevelInner_ = cut;
    Changed();
}
void TPanel::SetBevelWidth(int width) {
    // Bevels are at least 1 pixel wide and the border band at least 0, so insets never go
    // negative.
    bevelWidth_ = std::max(1, width);
    Changed();
}
void TPanel::SetBorderWidth(int width) {
    borderWidth_ = std::max(0, width);
    Changed();
}
void TPanel::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    Changed();
}
void TPanel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Invalidate();
}

TRect TPanel::AdjustClientRect() const {
    // Example: a single border, a raised outer bevel, BorderWidth 2 and BevelWidth 1 give an inset
    // of 2+1+1 = 4. On a 185x41 panel the client area is {4, 4, 181, 37}.
    int inset = borderWidth_ + (borderStyle_ == bsSingle ? 1 : 0);
    if (bevelOuter_ != bvNone)
        inset += bevelWidth_;
    if (bevelInner_ != bvNone)
        inset += bevelWidth_;
    return {inset, inset, Width() - inset, Height() - inset};
}

void TPanel::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    if (borderStyle_ == bsSingle)
        Frame3D(c, r, clBlack, clBlack, 1);
    // bvNone draws nothing, matching AdjustClientRect, which adds no inset for it.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvRaised)
            Frame3D(c, r, clBtnHighlight, clBtnShadow, bevelWidth_);
        else if (cut == bvLowered)
            Frame3D(c, r, clBtnShadow, clBtnHighlight, bevelWidth_);
    };
    bevel(bevelOuter_);
    Frame3D(c, r, Color(), Color(), borderWidth_);
    bevel(bevelInner_);
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(r);
    if (!Caption().empty()) {
        c.Font = Font();
        c.Brush.Style = bsClear;
        unsigned flags = DT_SINGLELINE | DT_VCENTER;
        flags |= alignment_ == taCenter ? DT_CENTER
                                        : (alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT);
        c.DrawText(Caption(), r, flags);
    }
    // OnPaint runs last, so the owner's drawing lies on top of the panel's own.
    if (OnPaint)
        OnPaint(this);
}
