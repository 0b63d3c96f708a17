/*
 * Draws bevelled borders one pixel ring at a time, shrinking the caller's rectangle after each
 * ring so that later drawing lands inside the border.
 */
#include "platform/gui/Frame3D.h"

void Frame3D(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width) {
    canvas.Pen = TPen{};
    // The loop stops once the rectangle is empty, so a width larger than the rectangle allows
    // never draws past it.
    for (int i = 0; i < width && !rect.IsEmpty(); ++i) {
        canvas.Pen.Color = topLeft;
        canvas.MoveTo(rect.Left, rect.Bottom - 1);
        canvas.LineTo(rect.Left, rect.Top);
        canvas.LineTo(rect.Right - 1, rect.Top);
        canvas.Pen.Color = bottomRight;
        canvas.LineTo(rect.Right - 1, rect.Bottom - 1);
        canvas.LineTo(rect.Left - 1, rect.Bottom - 1);
        rect = {rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
    }
}

// Two one-pixel rings, so {0,0,10,10} comes back as {2,2,8,8} for the content.
void SunkenFrame(TCanvas& canvas, TRect& rect) {
    Frame3D(canvas, rect, clBtnShadow, clBtnHighlight, 1);
    Frame3D(canvas, rect, cl3DDkShadow, cl3DLight, 1);
}
