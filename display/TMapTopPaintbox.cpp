/*
 * Draws the overlay layer above a map panel's sheets and converts between the layer's pixels and
 * geographic positions. SetBounds, SetScale and SetCenter call each other in that order, so a
 * change of size or scale also refreshes the view's geographic bounds and the pixels-per-degree
 * factors. Paint and DrawLineTowards use those factors to draw the target and second-point lines.
 * The mouse handlers use PixelToGeo, a linear mapping over the same bounds, to pass geographic
 * positions to the map events.
 */
#include "display/TMapTopPaintbox.h"

#include <algorithm>
#include <cmath>

namespace {

int Round(double v) {
    // nearbyint follows the current rounding mode; in the default mode halves go to even, so 2.5
    // gives 2.
    return static_cast<int>(std::nearbyint(v));
}

void SetTextLook(TCanvas& c) {
    c.Font.SetName("MS Sans Serif");
    c.Font.SetSize(12);
    c.Font.SetStyle(fsBold);
    c.Font.SetColor(clWhite);
    // The scale number and the data line share this white-on-black bold font.
    c.Brush = TBrush{clBlack, bsSolid};
}

} // namespace

TMapTopPaintbox::TMapTopPaintbox(TComponent* owner) : TPaintBox(owner) {
    // Re-applying the current bounds computes the view geometry from the start.
    SetBounds(Left(), Top(), Width(), Height());
}

void TMapTopPaintbox::SetBounds(int left, int top, int width, int height) {
    TPaintBox::SetBounds(left, top, width, height);
    // The view is measured in the layer's own pixels from (0, 0), whatever the layer's position on
    // its parent.
    view_.Left = 0;
    view_.Top = 0;
    view_.Right = width;
    view_.Bottom = height;
    SetScale(scale_);
}

void TMapTopPaintbox::SetScale(TMapScales value) {
    // The pixel factor depends on the frame scale, so the frame scale must be set first. SetCenter
    // then recomputes the bounds with the new factor.
    frameScale_ = FrameScaleOf(value);
    scale_ = value;
    pixelFactor_ = PixelFactorOf(frameScale_);
    SetCenter(center_);
}

void TMapTopPaintbox::SetCenter(const TGeoPoint& center) {
    center_ = center;
    // The centre is stored even when the layer has no size, so a later SetBounds can place the
    // view around it.
    if (view_.Right - view_.Left == 0 || view_.Bottom - view_.Top == 0)
        return;
    ComputeGeoBounds(view_, center, pixelFactor_);
    // A zero geographic extent would divide by zero, so the previous factors are kept. For
    // example, 480 pixels over 0.1 degrees of latitude gives 4800 pixels per degree.
    if (view_.North != view_.South && view_.East != view_.West) {
        perDegreeLat_ = (view_.Bottom - view_.Top) / (view_.North - view_.South);
        perDegreeLon_ = (view_.Right - view_.Left) / (view_.East - view_.West);
    }
}

void TMapTopPaintbox::SetCenterIcon(const TBitmap* icon) {
    if (icon == nullptr) {
        centerIcon_.reset();
        return;
    }
    centerIcon_ = std::make_unique<TBitmap>();
    // The layer copies the icon, so the caller's bitmap need not outlive this call.
    centerIcon_->Assign(*icon);
}

void TMapTopPaintbox::SetTargetPoint(double lat, double lon) {
    targetLat_ = lat;
    targetLon_ = lon;
    targetLine_ = true;
}

void TMapTopPaintbox::SetSecondPoint(double lat, double lon) {
    secondLat_ = lat;
    secondLon_ = lon;
    secondLine_ = true;
}

void TMapTopPaintbox::SetDirectionVector(const TDirectionVector& v) {
    dx_ = v.X;
    dy_ = v.Y;
}

void TMapTopPaintbox::DrawLineTowards(TCanvas& c, TPoint from, double fromLat, double fromLon,
                                      double toLat, double toLon, int penWidth) {
    const double ex = (toLon - fromLon) * perDegreeLon_;
    const double ey = (toLat - fromLat) * perDegreeLat_;
    // The end point is the start point itself, so there is no direction to draw.
    if (ex == 0 && ey == 0)
        return;
    const double length = std::hypot(ex, ey);
    double drawn = length;
    // A line longer than both the width and the height is shortened to the larger of the two,
    // keeping its direction. For example, on 640 x 480 a target 2000 pixels away gets a 640-pixel
    // line.
    if (drawn > Width() && drawn > Height())
        drawn = std::max(Width(), Height());
    const double endX = from.X + ex / length * drawn;
    // Screen y grows downward, so the northward offset is subtracted.
    const double endY = from.Y - ey / length * drawn;
    if (!std::isfinite(endX) || !std::isfinite(endY))
        return;
    // Inverting pixels keeps the line visible on any sheet colour without a copy of the sheet.
    c.Pen.Mode = pmNot;
    c.Pen.Width = penWidth;
    c.MoveTo(from.X, from.Y);
    c.LineTo(Round(endX), Round(endY));
}

void TMapTopPaintbox::Paint() {
    TCanvas& c = *Canvas();
    const int w = Width(), h = Height();
    const TCopyMode copyMode = c.CopyMode;
    c.Pen = TPen{};
    // The cursor bar reuses the pen width the previous paint ended with.
    c.Pen.Width = lastPenWidth_;
    SetTextLook(c);
    c.TextOut(5, h - c.TextHeight("8") - 5, std::to_string(scale_));

    // Each paint alternates between a black square at the top-left corner and a white square just
    // beside it.
    blink_ = !blink_;
    c.Brush.Color = blink_ ? clBlack : clWhite;
    c.FillRect(blink_ ? Rect(0, 0, 2, 2) : Rect(3, 3, 5, 5));
    c.Brush.Color = clBlack;

    if (indicatingDrawing_)
        c.TextOut((w - c.TextWidth("DRAWING")) / 2, 25, "DRAWING");

    const TPoint center{w / 2, h / 2};
    if (CenterCursorEnabled) {
        const double size = CursorSize;
        c.Pen.Mode = pmNot;
        // With the default direction (dx 0, dy 1), the bar runs horizontally from size pixels left
        // of centre to size pixels right of it. A thick stub then rises size pixels above the
        // centre, and a thin tail runs 3 * size pixels below it.
        c.MoveTo(Round(center.X - size * dy_), Round(center.Y - size * dx_));
        c.LineTo(Round(center.X + size * dy_), Round(center.Y + size * dx_));
        c.Pen.Width = 3;
        c.MoveTo(Round(center.X + size * dx_), Round(center.Y - size * dy_));
        c.LineTo(center.X, center.Y);
        c.Pen.Width = 1;
        c.LineTo(Round(center.X - 3 * size * dx_), Round(center.Y + 3 * size * dy_));
    }
    if (targetLine_)
        DrawLineTowards(c, center, center_.Lati, center_.Longi, targetLat_, targetLon_, 2);
    if (secondLine_) {
        // The second line starts at the last mouse position and uses the geographic position
        // recorded with it. It is cleared after one paint, so it shows only until the next
        // repaint.
        DrawLineTowards(c, lastMouse_, mousePos_.Lati, mousePos_.Longi, secondLat_, secondLon_, 1);
        secondLine_ = false;
    }
    lastPenWidth_ = c.Pen.Width;
    c.Pen.Mode = pmCopy;

    if (CenterIconEnabled && centerIcon_ && !centerIcon_->Empty()) {
        c.CopyMode = cmSrcInvert;
        c.Draw(w / 2 - centerIcon_->Width() / 2, h / 2 - centerIcon_->Height() / 2, *centerIcon_);
    }
    if (!DataLine.empty()) {
        c.CopyMode = cmSrcCopy;
        SetTextLook(c);
        c.TextOut((w - c.TextWidth(DataLine)) / 2, 5, DataLine);
    }
    // The canvas copy mode is restored to what it was on entry.
    c.CopyMode = copyMode;
}

TGeoPoint TMapTopPaintbox::PixelToGeo(int x, int y) const {
    TGeoPoint p = center_;
    if (view_.Bottom == view_.Top || view_.Right == view_.Left)
        return p;
    // Latitude falls and longitude rises linearly across the view. For example, with north 50.1,
    // south 50.0 and a height of 480, y = 240 gives 50.05. The other fields keep the centre's
    // values.
    p.Lati = view_.North - (view_.North - view_.South) * y / (view_.Bottom - view_.Top);
    p.Longi = view_.West + (view_.East - view_.West) * x / (view_.Right - view_.Left);
    return p;
}

void TMapTopPaintbox::MouseMove(TShiftState shift, int x, int y) {
    TPaintBox::MouseMove(shift, x, y);
    if (!OnMapMouseMove)
        return;
    // The mouse position used for the second line is recorded only while a move handler is
    // assigned.
    lastMouse_ = {x, y};
    mousePos_ = PixelToGeo(x, y);
    OnMapMouseMove(this, shift, mousePos_);
}

void TMapTopPaintbox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TPaintBox::MouseDown(button, shift, x, y);
    if (OnMapMouseDown)
        OnMapMouseDown(this, button, shift, PixelToGeo(x, y));
}

void TMapTopPaintbox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TPaintBox::MouseUp(button, shift, x, y);
    if (OnMapMouseUp)
        OnMapMouseUp(this, button, shift, PixelToGeo(x, y));
}
