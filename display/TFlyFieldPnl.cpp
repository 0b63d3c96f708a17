/*
 * Implements the field view: a monochrome image fills the panel, and a monochrome overlay of the
 * same size holds the plotted track and boundary. RebuildImages runs on each resize. It resizes
 * and blackens both bitmaps, sets the image font, and draws either the help text on the image or
 * the points on the overlay. Redraw runs on a GPS status change or when called from outside; it
 * repaints the status texts and then XORs the overlay onto the image, so plotted points appear
 * only after a Redraw. DrawBoundary reuses PositionToPixel by stepping CurrentPosition through the
 * stored points.
 */
#include "display/TFlyFieldPnl.h"

#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "platform/gui/TBitmap.h"
#include "platform/gui/TImage.h"

#include <cmath>

namespace {

// Pixel distances: the y of the GPS status line, and the blank margin on each side of the help
// text.
constexpr int StatusTop = 70;
constexpr int HelpMargin = 70;

void FillBlack(TBitmap& bitmap) {
    TCanvas& canvas = *bitmap.Canvas();
    canvas.Brush.Color = clBlack;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

// v rounded to the nearest integer, halves to even.
int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

TFlyFieldPnl::TFlyFieldPnl(TComponent* owner) : TPanel(owner) {
    SetBevelOuter(bvNone);
    SetColor(clBlack);
    SetCaption("");
    ImageControl = TComponent::CreateOwned<TImage>(this);
    ImageControl->SetParent(this);
    ImageControl->Picture()->SetMonochrome(true);
    OverlayBitmap = std::make_unique<TBitmap>(0, 0, pf1bit);
    OverlayBitmap->Canvas()->Brush.Color = clBlack;
    OverlayBitmap->Canvas()->Pen.Color = clWhite;
    OverlayBitmap->Canvas()->Pen.Width = 1;
    SetAlign(alClient);
}

TFlyFieldPnl::~TFlyFieldPnl() = default;

void TFlyFieldPnl::SetGPSStatus(uint8_t status) {
    // An unchanged status returns early, so a repeated report costs no repaint.
    if (status == GPSStatusValue)
        return;
    GPSStatusValue = status;
    if (Visible())
        Redraw();
}

void TFlyFieldPnl::SetOnMouseDown(TMouseEvent handler) {
    // The image covers the whole panel, so the handler is set on both for clicks to reach it.
    OnMouseDown = handler;
    ImageControl->OnMouseDown = std::move(handler);
}

void TFlyFieldPnl::SetOnMouseMove(TMouseMoveEvent handler) {
    OnMouseMove = handler;
    ImageControl->OnMouseMove = std::move(handler);
}

void TFlyFieldPnl::Resize() {
    TPanel::Resize();
    // A resize before both the image and the overlay exist does nothing.
    if (ImageControl != nullptr && OverlayBitmap != nullptr)
        RebuildImages();
}

void TFlyFieldPnl::RebuildImages() {
    try {
        const int w = ClientWidth();
        const int h = ClientHeight();
        ImageControl->SetBounds(0, 0, w, h);
        ImageControl->Picture()->SetSize(w, h);
        FillBlack(*ImageControl->Picture());
        OverlayBitmap->SetSize(w, h);
        FillBlack(*OverlayBitmap);
        TCanvas& canvas = *ImageControl->Canvas();
        canvas.Font.SetName("times");
        canvas.Font.SetSize(14);
        canvas.Font.SetColor(clWhite);
        canvas.CopyMode = cmSrcCopy;
        // While HelpState is -1 the image gets the help text and the overlay stays black;
        // otherwise the points go onto the overlay, to be shown at the next Redraw.
        if (HelpState == -1)
            DrawHelpText();
        else
            DrawBoundary();
        ImageControl->Invalidate();
    } catch (...) {
        ReRaise<EFlyFldError>("RebuildImages");
    }
}

void TFlyFieldPnl::DrawHelpText() {
    const std::string text = Translate(
        0, "Pull the trigger to toggle marking the boundary On or Off.  Window to Select Action "
           "List");
    TBitmap& picture = *ImageControl->Picture();
    TCanvas& canvas = *picture.Canvas();
    TRect box = Rect(HelpMargin, 0, picture.Width() - HelpMargin, picture.Height());
    // DT_CALCRECT only measures the wrapped height. The box is then rebuilt and centred: on a
    // 300-pixel picture, text 40 high gets top 130 and bottom 172.
    const int textHeight = canvas.DrawText(text, box, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    box.Top = (picture.Height() - textHeight) / 2;
    box.Bottom = box.Top + textHeight + 2;
    box.Left = HelpMargin;
    box.Right = picture.Width() - HelpMargin;
    canvas.DrawText(text, box, DT_WORDBREAK | DT_CENTER);
}

// The fill also takes away the help text that RebuildImages drew.
void TFlyFieldPnl::Redraw() {
    TBitmap& picture = *ImageControl->Picture();
    TCanvas& canvas = *picture.Canvas();
    const int w = picture.Width();
    const int h = picture.Height();
    FillBlack(picture);
    // A receiver that is not sending outranks the GPS status text.
    if (ReceiverNotSending) {
        canvas.TextOut(5, StatusTop, Translate(0, "GPS RECEIVER IS NOT SENDING") + "!");
    } else if (GPSStatusValue <= 1) {
        // Status 0 shows "NO GPS" and 1 shows "W", both centred; 2 and above show nothing.
        const std::string text = GPSStatusValue == 0 ? Translate(0, "NO GPS") : "W";
        canvas.TextOut((w - canvas.TextWidth(text)) / 2, StatusTop, text);
    }
    const std::string marking = Translate(0, Marking ? "MARKING ON" : "NOT MARKING");
    canvas.TextOut(w - canvas.TextWidth(marking) - 10, 10, marking);
    // The area appears only when its magnitude exceeds 999 square metres and a converter is set.
    if (std::fabs(MarkedArea) > 999 && Converter != nullptr) {
        std::string area;
        Converter->FormatArea("%.1F", area, std::fabs(MarkedArea));
        canvas.TextOut(10, h - 10 - canvas.TextHeight(area), area);
    }
    const TCopyMode mode = canvas.CopyMode;
    // XOR lets white overlay pixels invert what lies beneath, so lines show on black and invert
    // any text they cross. The previous mode is restored afterwards.
    canvas.CopyMode = cmSrcInvert;
    canvas.Draw(0, 0, *OverlayBitmap);
    canvas.CopyMode = mode;
    ImageControl->Invalidate();
}

// A box of no extent has no pixels to spread over: its points map to (0, 0).
TPoint TFlyFieldPnl::PositionToPixel() const {
    const TFieldBounds& b = FieldBounds;
    const double lati = CurrentPosition.Lati;
    const double longi = CurrentPosition.Longi;
    if (lati < b.MinLati || lati > b.MaxLati || longi < b.MinLongi || longi > b.MaxLongi)
        return {0, 0};
    if (b.MaxLongi == b.MinLongi || b.MaxLati == b.MinLati)
        return {0, 0};
    const double w = OverlayBitmap->Width();
    const double h = OverlayBitmap->Height();
    // Latitude is measured down from MaxLati because y grows downward. With longitudes -123 to
    // -122, latitudes 49 to 50 and a 200 by 100 overlay, the point (-122.5, 49.25) maps to (100,
    // 75).
    return {RoundEven((longi - b.MinLongi) * w / (b.MaxLongi - b.MinLongi)),
            RoundEven((b.MaxLati - lati) * h / (b.MaxLati - b.MinLati))};
}

void TFlyFieldPnl::PlotPoint(bool join) {
    const TPoint p = PositionToPixel();
    TCanvas& canvas = *OverlayBitmap->Canvas();
    if (join)
        canvas.LineTo(p.X, p.Y);
    else
        canvas.MoveTo(p.X, p.Y);
}

void TFlyFieldPnl::DrawBoundary() {
    // PositionToPixel reads only CurrentPosition, so it is borrowed for each stored point and
    // restored afterwards.
    const TGeoPoint kept = CurrentPosition;
    bool join = true;
    for (const TTrackPoint& point : TrackPoints) {
        CurrentPosition = point.Position;
        PlotPoint(join);
        // A track point is joined to the next one only when its own PenDown is set.
        join = point.PenDown;
    }
    for (const TBoundaryPoint& point : BoundaryPoints) {
        CurrentPosition = point.Position;
        PlotPoint(point.PenCode > 1);
    }
    CurrentPosition = kept;
    // Finally, a line runs from the last plotted point to the current position.
    PlotPoint(true);
}
