#pragma once

#include "platform/gui/GraphicsTypes.h"
#include "platform/gui/TBrush.h"
#include "platform/gui/TFont.h"
#include "platform/gui/TPen.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;
class TBitmap;

// A drawing surface: a bitmap's pixels or a control's area of its form.
//
// Drawing is exact and free of anti-aliasing, so the pen modes NOT and XOR and
// the copy modes are reversible pixel for pixel: a line drawn twice with
// pmXor leaves the surface as it was. Pen modes apply to lines, outlines,
// shape fills (not FillRect) and text glyphs; copy modes apply to Draw,
// StretchDraw and CopyRect. One-pixel lines leave out their last point, as
// Windows does, so that LineTo chains draw every joint once.
// On a monochrome surface every colour becomes the nearer of black and white.
// Text is Windows-1252. Main thread only.
class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Binds the canvas to its pixels (owners call these, not drawing code).
    // `window` is the part of the image the canvas may touch and `originX/Y`
    // where its (0, 0) lies, both in image coordinates.
    void Bind(QImage* image, bool monochrome);
    void SetWindow(int originX, int originY, const TRect& window);
    bool Bound() const { return image_ != nullptr; }

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TCopyMode CopyMode = cmSrcCopy;

    TPoint PenPos() const { return penPos_; }
    void SetPenPos(TPoint p) { penPos_ = p; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    void Polygon(const std::vector<TPoint>& points);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // Corners rounded with ellipses w wide and h high.
    void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
    // Fills with the brush, always in copy mode; the pen is not used.
    void FillRect(const TRect& rect);

    // Text at (x, y) (top left of the text cell). With a solid brush the cell is
    // filled with the brush colour first. Moves the pen to the end of the text.
    void TextOut(int x, int y, const std::string& text);
    // Text clipped to `rect`; a solid brush fills the whole rect.
    void TextRect(const TRect& rect, int x, int y, const std::string& text);
    int TextWidth(const std::string& text);
    int TextHeight(const std::string& text);
    TSize TextExtent(const std::string& text);
    // Formatted text in `rect` (DT_* flags); returns the text height. With
    // DT_CALCRECT nothing is drawn and `rect` is grown to hold the text.
    int DrawText(const std::string& text, TRect& rect, unsigned flags);

    void Draw(int x, int y, const TBitmap& bitmap);
    void StretchDraw(const TRect& rect, const TBitmap& bitmap);
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // The clipping rectangle in canvas coordinates.
    TRect ClipRect() const;
    void SetClipRect(const TRect& rect);
    void ResetClip();

    // Called after each drawing operation.
    std::function<void()> OnChange;

private:
    struct Mask;

    TRect SurfaceClip() const;
    TRect ToSurface(const TRect& r) const { return r.Offset(originX_, originY_); }
    uint32_t DrawColor(TColor color) const;
    void ApplyPenMode(const Mask& mask, uint32_t pixel);
    void ApplyBrush(const Mask& fill, TPenMode mode);
    void LineMask(Mask& mask, TPoint from, TPoint to, int& dashStep) const;
    void PolylineMask(Mask& mask, const std::vector<TPoint>& points, bool closed) const;
    void DrawOutlinedShape(Mask& outline, Mask& fill);
    void DrawGlyphs(int x, int y, const std::string& text, const TRect& clip);
    void CopyPixels(const TRect& dest, const QImage& source);
    void Changed();
    void RequireBound() const;

    QImage* image_ = nullptr;
    bool mono_ = false;
    int originX_ = 0;
    int originY_ = 0;
    std::optional<TRect> window_;
    std::optional<TRect> userClip_;
    TPoint penPos_;

    friend class TBitmap;
    // Copy of the pixels under `rect` (canvas coordinates); black outside the surface.
    QImage Grab(const TRect& rect) const;
};
