/*
 * Keeps Position clamped to Min..Max and paints a sunken frame with a highlighted part in
 * proportion to Position.
 */
#include "platform/gui/TProgressBar.h"

#include "platform/gui/Frame3D.h"

TProgressBar::TProgressBar(TComponent* owner) : TCustomControl(owner) {
    SetBounds(0, 0, 150, 16);
}

void TProgressBar::SetRange(int min, int max) {
    min_ = min;
    // A Max below Min is raised to Min, and the current position is clamped again into the new
    // range.
    max_ = std::max(min, max);
    SetPosition(position_);
}

void TProgressBar::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    Invalidate();
}

void TProgressBar::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(r);
    // When Min equals Max nothing is filled, which also avoids dividing by zero.
    if (max_ > min_) {
        // The 64-bit product cannot overflow. Example: a width of 148 with Position 25 in 0..100
        // fills 148*25/100 = 37 pixels.
        const int filled =
            static_cast<int>(static_cast<int64_t>(r.Width()) * (position_ - min_) / (max_ - min_));
        c.Brush.Color = clHighlight;
        c.FillRect(Rect(r.Left, r.Top, r.Left + filled, r.Bottom));
    }
}
