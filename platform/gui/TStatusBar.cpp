/*
 * Draws a status bar as one simple text cell or as a row of panel cells. Each panel keeps a
 * pointer to its bar and invalidates it when its text or width changes, so any setter leads to a
 * repaint.
 */
#include "platform/gui/TStatusBar.h"

#include "platform/gui/Frame3D.h"

void TStatusPanel::SetText(std::string text) {
    text_ = std::move(text);
    bar_->Invalidate();
}

void TStatusPanel::SetWidth(int width) {
    width_ = width;
    bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner) {
    // The default size is 200 x 19, docked to the parent's bottom edge through alignment.
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

TStatusPanel& TStatusBar::AddPanel() {
    panels_.push_back(std::make_unique<TStatusPanel>(this));
    Invalidate();
    return *panels_.back();
}

void TStatusBar::SetSimplePanel(bool value) {
    simplePanel_ = value;
    Invalidate();
}

void TStatusBar::SetSimpleText(std::string text) {
    simpleText_ = std::move(text);
    Invalidate();
}

void TStatusBar::Paint() {
    TCanvas& c = *Canvas();
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(ClientRect());
    c.Font = Font();
    auto cell = [&](TRect r, const std::string& text) {
        Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
        c.Brush = TBrush{Color(), bsClear};
        r.Left += 2;
        c.DrawText(text, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    };
    // A bar with no panels shows the simple text even when SimplePanel is false.
    if (simplePanel_ || panels_.empty()) {
        cell(Rect(0, 2, Width(), Height()), simpleText_);
        return;
    }
    int x = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        // The last panel stretches to the bar's right edge whatever its Width, and each cell is
        // followed by a 2-pixel gap. With widths 50 and 80 on a 300-wide bar and three panels, the
        // cells span 0–50, 52–132 and 134–300.
        const int right = last ? Width() : x + panels_[i]->Width();
        cell(Rect(x, 2, right, Height()), panels_[i]->Text());
        x = right + 2;
    }
}
