/*
 * Shows multi-line text that the program sets, inside an optional sunken frame. Each line is drawn
 * in turn with the same wrap and alignment flags. Any change to the lines repaints the memo and
 * fires OnChange. LinesHeight measures with DT_CALCRECT and the same flags that Paint uses.
 * Because of that, the shrink-to-fit loop and ContentHeight agree with what Paint actually draws.
 */
#include "platform/gui/TMemo.h"

#include "platform/gui/Frame3D.h"
#include "platform/gui/TBitmap.h"

TMemo::TMemo(TComponent* owner) : TCustomControl(owner) {
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 185, 89);
    // Routes every change made through Lines() to a repaint and to the memo's own OnChange.
    lines_.OnChange = [this] {
        Invalidate();
        if (OnChange)
            OnChange(this);
    };
}

void TMemo::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Invalidate();
}
void TMemo::SetWordWrap(bool value) {
    wordWrap_ = value;
    Invalidate();
}
void TMemo::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    Invalidate();
}

void TMemo::Paint() {
    TCanvas& c = *Canvas();
    TRect r = ClientRect();
    if (borderStyle_ == bsSingle)
        SunkenFrame(c, r);
    c.Brush = TBrush{Color(), bsSolid};
    c.FillRect(r);
    c.Font = Font();
    c.Brush.Style = bsClear;
    TRect text{r.Left + TextInsetX, r.Top + TextInsetTop, r.Right - TextInsetX, r.Bottom};
    const unsigned flags = TextFlags();
    if (shrinkToFit_) {
        const int room = text.Bottom - text.Top;
        // Only the canvas font shrinks, one point per step, while the lines are too tall. It stops
        // at 6 points even if they still do not fit.
        while (c.Font.Size() > 6 && LinesHeight(c, text.Right - text.Left, flags) > room)
            c.Font.SetSize(c.Font.Size() - 1);
    }
    // Drawing stops once the next line would start below the bottom, so overflowing lines are not
    // drawn.
    for (int i = 0; i < lines_.Count() && text.Top < text.Bottom; ++i) {
        TRect line = text;
        const std::string& s = lines_[i];
        // An empty line is drawn as a space, so it still takes one line's height and blank lines
        // keep their spacing.
        const int h = c.DrawText(s.empty() ? " " : s, line, flags);
        text.Top += h;
    }
}

void TMemo::SetShrinkToFit(bool value) {
    shrinkToFit_ = value;
    Invalidate();
}

unsigned TMemo::TextFlags() const {
    unsigned flags =
        alignment_ == taCenter ? DT_CENTER : (alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT);
    if (wordWrap_)
        flags |= DT_WORDBREAK;
    return flags;
}

// Measures on a scratch canvas: the memo may not be on a shown form yet.
int TMemo::ContentHeight(int width) {
    TBitmap scratch(1, 1);
    TCanvas& c = *scratch.Canvas();
    c.Font = Font();
    const int frame = borderStyle_ == bsSingle ? SunkenFrameWidth : 0;
    // Example: a single-border memo at width 185 measures its lines in 185 - 2*(2+2) = 177 pixels.
    // It returns their height plus 1 + 4.
    return LinesHeight(c, width - 2 * (frame + TextInsetX), TextFlags()) + TextInsetTop + 2 * frame;
}

int TMemo::LinesHeight(TCanvas& c, int width, unsigned flags) {
    int height = 0;
    for (int i = 0; i < lines_.Count(); ++i) {
        TRect line{0, 0, width, 0};
        c.DrawText(lines_[i].empty() ? " " : lines_[i], line, flags | DT_CALCRECT);
        height += line.Bottom - line.Top;
    }
    return height;
}
