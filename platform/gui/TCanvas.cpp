/*
 * Draws onto a bound QImage of 32-bit pixels in two stages. Each line, shape or text call first
 * paints the pixels it touches into a Mask limited to the surface clip. It then combines the pen,
 * brush or font colour with those pixels through the pen mode. Logical coordinates are shifted by
 * the origin given to SetWindow. SurfaceClip combines the image bounds, the optional window and
 * the user clip. Drawing calls need an image from Bind and otherwise raise EInvalidOperation.
 * Bitmap and canvas copies go through CopyPixels, which combines pixels according to CopyMode.
 */
#include "platform/gui/TCanvas.h"

#include "platform/gui/GuiExceptions.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/TBitmap.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

// A coverage mask over part of the surface: the pixels one drawing call
// touches. Every call paints its shape into a mask first and then applies the
// mode once per covered pixel, which keeps NOT and XOR exactly reversible.
struct TCanvas::Mask {
    TRect Area; // surface coordinates
    // This is a grayscale buffer the size of Area, where a byte of 128 or more counts as covered.
    // It stays null when Area is empty.
    QImage Bits;

    explicit Mask(const TRect& area) : Area(area) {
        if (!area.IsEmpty()) {
            Bits = QImage(area.Width(), area.Height(), QImage::Format_Grayscale8);
            Bits.fill(0);
        }
    }
    bool Empty() const { return Area.IsEmpty(); }
    void Set(int x, int y) {
        // Points outside Area are ignored, so a line may run past the clip and only its visible
        // part is recorded.
        if (Area.Contains(x, y))
            Bits.scanLine(y - Area.Top)[x - Area.Left] = 255;
    }
    bool Get(int x, int y) const {
        return Area.Contains(x, y) && Bits.constScanLine(y - Area.Top)[x - Area.Left] >= 128;
    }
    // A painter in surface coordinates drawing coverage in white.
    void Paint(const std::function<void(QPainter&)>& draw) {
        if (Empty())
            return;
        QPainter p(&Bits);
        // Antialiasing is off, so the painted coverage is hard-edged and no pixel ends up half
        // applied.
        p.setRenderHint(QPainter::Antialiasing, false);
        // Draw callbacks can pass surface coordinates unchanged.
        p.translate(-Area.Left, -Area.Top);
        draw(p);
    }
    // Removes from this mask what `other` covers.
    void Subtract(const Mask& other) {
        // `other.Get` is false outside its own Area, so two masks with different areas can be
        // subtracted.
        for (int y = Area.Top; y < Area.Bottom; ++y)
            for (int x = Area.Left; x < Area.Right; ++x)
                if (other.Get(x, y))
                    Bits.scanLine(y - Area.Top)[x - Area.Left] = 0;
    }
};

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// pmNot ignores the colour and flips the RGB bits, so 0x00102030 becomes 0x00EFDFCF. pmNot and
// pmXor each undo themselves when applied twice. Neither touches the top byte of the pixel.
inline uint32_t PenOp(TPenMode mode, uint32_t dst, uint32_t color) {
    switch (mode) {
    case pmNot:
        return dst ^ kRgbMask;
    case pmXor:
        return dst ^ (color & kRgbMask);
    case pmCopy:
    default:
        return color;
    }
}

// Every mode except cmSrcCopy keeps the top byte of `dst`. cmSrcCopy forces that byte to 0xFF. For
// cmMergePaint, a red source of 0x00FF0000 ORs 0x0000FFFF into the destination.
inline uint32_t CopyOp(TCopyMode mode, uint32_t dst, uint32_t src) {
    switch (mode) {
    case cmSrcInvert:
        return dst ^ (src & kRgbMask);
    case cmSrcAnd:
        return dst & (src | ~kRgbMask);
    case cmMergePaint:
        return dst | (~src & kRgbMask);
    case cmDstInvert:
        return dst ^ kRgbMask;
    case cmSrcCopy:
    default:
        return src | ~kRgbMask;
    }
}

// CopyPixels uses this to reject other modes, which would otherwise fall into the copy branch of
// CopyOp.
bool KnownCopyMode(TCopyMode mode) {
    return mode == cmSrcCopy || mode == cmSrcInvert || mode == cmSrcAnd || mode == cmMergePaint ||
           mode == cmDstInvert;
}

// On/off lengths of the one-pixel dash patterns.
bool DashOn(TPenStyle style, int step) {
    // `step` counts pixels along the line. psDash gives 18 on and 6 off, and psDot gives 3 on and
    // 3 off. Every other style draws solid.
    switch (style) {
    case psDash:
        return step % 24 < 18;
    case psDot:
        return step % 6 < 3;
    default:
        return true;
    }
}

// `points` must not be empty. The margin of pen width leaves room for the round ends of wide pens.
// Points (2,3) and (5,1) with margin 1 give {1,0,7,5}.
TRect BoundsOf(const std::vector<TPoint>& points, int margin) {
    TRect r{points[0].X, points[0].Y, points[0].X + 1, points[0].Y + 1};
    for (const TPoint& p : points) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X + 1);
        r.Bottom = std::max(r.Bottom, p.Y + 1);
    }
    return {r.Left - margin, r.Top - margin, r.Right + margin, r.Bottom + margin};
}

QPolygon ToQPolygon(const std::vector<TPoint>& points, int dx, int dy) {
    QPolygon poly;
    for (const TPoint& p : points)
        poly << QPoint(p.X + dx, p.Y + dy);
    return poly;
}

// Removes single '&' prefixes ("&&" stands for one '&').
std::string StripPrefixes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An '&' with a character after it is dropped and that character kept. So "&File" gives
        // "File" and "&&" gives "&". A trailing '&' stays.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::Bind(QImage* image, bool monochrome) {
    // A null image unbinds the canvas. Drawing calls then throw through RequireBound.
    image_ = image;
    mono_ = monochrome;
}

void TCanvas::SetWindow(int originX, int originY, const TRect& window) {
    originX_ = originX;
    originY_ = originY;
    window_ = window;
}

void TCanvas::RequireBound() const {
    if (!image_)
        throw EInvalidOperation("Canvas does not allow drawing");
}

// Returns the clip in surface coordinates. The user clip is stored in logical coordinates and
// converted here, so a later SetWindow moves it with the origin.
TRect TCanvas::SurfaceClip() const {
    if (!image_)
        return {};
    TRect clip{0, 0, image_->width(), image_->height()};
    if (window_)
        clip = clip.Intersect(*window_);
    if (userClip_)
        clip = clip.Intersect(ToSurface(*userClip_));
    return clip;
}

TRect TCanvas::ClipRect() const {
    // With origin (10,5) and a surface clip of {0,0,100,50}, this returns {-10,-5,90,45}.
    return SurfaceClip().Offset(-originX_, -originY_);
}

void TCanvas::SetClipRect(const TRect& rect) {
    userClip_ = rect;
}
void TCanvas::ResetClip() {
    userClip_.reset();
}

uint32_t TCanvas::DrawColor(TColor color) const {
    const uint32_t pixel = qtglue::ToPixel(color);
    // On a monochrome canvas every colour passes through qtglue::ToMono before it is drawn.
    return mono_ ? qtglue::ToMono(pixel) : pixel;
}

void TCanvas::Changed() {
    if (OnChange)
        OnChange();
}

// Rows are indexed without bounds checks. Callers must build the mask inside SurfaceClip, which
// lies within the image.
void TCanvas::ApplyPenMode(const Mask& mask, uint32_t pixel) {
    if (mask.Empty())
        return;
    const TPenMode mode = Pen.Mode;
    for (int y = mask.Area.Top; y < mask.Area.Bottom; ++y) {
        const uchar* m = mask.Bits.constScanLine(y - mask.Area.Top);
        auto* row = reinterpret_cast<uint32_t*>(image_->scanLine(y));
        for (int x = mask.Area.Left; x < mask.Area.Right; ++x)
            if (m[x - mask.Area.Left] >= 128)
                row[x] = PenOp(mode, row[x], pixel);
    }
}

// The brush reuses the pen-mode arithmetic, so a shape's fill follows Pen.Mode like its outline.
void TCanvas::ApplyBrush(const Mask& fill, TPenMode mode) {
    if (fill.Empty() || Brush.Style == bsClear)
        return;
    const uint32_t pixel = DrawColor(Brush.Color);
    for (int y = fill.Area.Top; y < fill.Area.Bottom; ++y) {
        // Hatch lines sit on every eighth row of the canvas.
        if (Brush.Style == bsHorizontal && ((y - originY_) & 7) != 0)
            continue;
        const uchar* m = fill.Bits.constScanLine(y - fill.Area.Top);
        auto* row = reinterpret_cast<uint32_t*>(image_->scanLine(y));
        for (int x = fill.Area.Left; x < fill.Area.Right; ++x)
            if (m[x - fill.Area.Left] >= 128)
                row[x] = PenOp(mode, row[x], pixel);
    }
}

// One segment into the mask, without its end point. Wide pens are drawn solid
// with round ends; one-pixel pens follow the dash pattern, which continues
// across the segments of one call through `dashStep`.
void TCanvas::LineMask(Mask& mask, TPoint from, TPoint to, int& dashStep) const {
    const TPoint a{from.X + originX_, from.Y + originY_};
    const TPoint b{to.X + originX_, to.Y + originY_};
    if (Pen.Width > 1) {
        mask.Paint([&](QPainter& p) {
            QPen pen(Qt::white);
            pen.setWidth(Pen.Width);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.drawLine(QPoint(a.X, a.Y), QPoint(b.X, b.Y));
        });
        return;
    }
    // This is the integer line walk, with dy kept negative. `e2 >= dy` steps x, `e2 <= dx` steps
    // y, and a diagonal step does both. The loop stops on reaching `b`, so the end point is never
    // set, and a zero-length segment sets nothing.
    int x = a.X, y = a.Y;
    const int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
    const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
    int err = dx + dy;
    while (x != b.X || y != b.Y) {
        if (DashOn(Pen.Style, dashStep))
            mask.Set(x, y);
        ++dashStep;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TCanvas::PolylineMask(Mask& mask, const std::vector<TPoint>& points, bool closed) const {
    // One counter for all segments carries the dash pattern around corners. Each segment leaves
    // out its end point, which is the next segment's start. So only the last point of an open
    // polyline goes undrawn.
    int dashStep = 0;
    for (size_t i = 1; i < points.size(); ++i)
        LineMask(mask, points[i - 1], points[i], dashStep);
    if (closed && points.size() > 1)
        LineMask(mask, points.back(), points.front(), dashStep);
}

void TCanvas::MoveTo(int x, int y) {
    penPos_ = {x, y};
}

// Each call starts a new dash count. The pen position moves and Changed fires even with psClear.
void TCanvas::LineTo(int x, int y) {
    RequireBound();
    const TPoint to{x, y};
    if (Pen.Style != psClear) {
        Mask mask(
            BoundsOf({penPos_, to}, Pen.Width).Offset(originX_, originY_).Intersect(SurfaceClip()));
        int dashStep = 0;
        LineMask(mask, penPos_, to, dashStep);
        ApplyPenMode(mask, DrawColor(Pen.Color));
    }
    penPos_ = to;
    Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    RequireBound();
    // An empty list returns without Changed.
    if (points.empty() || Pen.Style == psClear)
        return;
    Mask mask(BoundsOf(points, Pen.Width).Offset(originX_, originY_).Intersect(SurfaceClip()));
    PolylineMask(mask, points, false);
    ApplyPenMode(mask, DrawColor(Pen.Color));
    Changed();
}

void TCanvas::DrawOutlinedShape(Mask& outline, Mask& fill) {
    // With no pen the outline is emptied, so the fill keeps the border pixels. Otherwise the
    // outline is cut out of the fill so each pixel is changed once. Touching a pixel twice would
    // undo pmXor and pmNot. The fill is applied before the outline.
    if (Pen.Style == psClear)
        outline = Mask(TRect{});
    else
        fill.Subtract(outline);
    ApplyBrush(fill, Pen.Mode);
    ApplyPenMode(outline, DrawColor(Pen.Color));
    Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    RequireBound();
    if (points.size() < 2)
        return;
    const TRect area =
        BoundsOf(points, Pen.Width).Offset(originX_, originY_).Intersect(SurfaceClip());
    Mask outline(area), fill(area);
    PolylineMask(outline, points, true);
    fill.Paint([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Odd-even filling leaves the overlap of self-crossing polygons unfilled.
        p.drawPolygon(ToQPolygon(points, originX_, originY_), Qt::OddEvenFill);
    });
    DrawOutlinedShape(outline, fill);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    RequireBound();
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // A rectangle with no area after sorting the corners draws nothing and skips Changed.
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    const TRect area = TRect{x1 - Pen.Width, y1 - Pen.Width, x2 + Pen.Width, y2 + Pen.Width}
                           .Offset(originX_, originY_)
                           .Intersect(SurfaceClip());
    Mask outline(area), fill(area);
    // Right and bottom are exclusive. Rectangle(0,0,4,3) outlines (0,0) to (3,2) and fills 12
    // pixels, of which only (1,1) and (2,1) stay brush after the outline is subtracted.
    PolylineMask(outline, {{x1, y1}, {x2 - 1, y1}, {x2 - 1, y2 - 1}, {x1, y2 - 1}}, true);
    if (x2 - x1 == 1 || y2 - y1 == 1) // a line one pixel thick: every pixel is outline
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                outline.Set(x + originX_, y + originY_);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            fill.Set(x + originX_, y + originY_);
    DrawOutlinedShape(outline, fill);
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
    RequireBound();
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    // Shapes under two pixels in either direction cannot hold a rounded corner and are drawn as
    // plain rectangles.
    if (x2 - x1 < 2 || y2 - y1 < 2)
        return Rectangle(x1, y1, x2, y2);
    const TRect area = TRect{x1 - Pen.Width, y1 - Pen.Width, x2 + Pen.Width, y2 + Pen.Width}
                           .Offset(originX_, originY_)
                           .Intersect(SurfaceClip());
    QPainterPath path;
    // The width and height are one less so the stroke lies on the same last column and row as
    // Rectangle. `w` and `h` are corner diameters with their sign ignored: w = 10 gives a radius
    // of 5.
    path.addRoundedRect(QRectF(x1 + originX_, y1 + originY_, x2 - x1 - 1, y2 - y1 - 1),
                        std::abs(w) / 2.0, std::abs(h) / 2.0);
    Mask outline(area), fill(area);
    outline.Paint([&](QPainter& p) {
        QPen pen(Qt::white);
        pen.setWidth(std::max(1, Pen.Width));
        if (Pen.Width <= 1)
            pen.setCosmetic(true);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        p.drawPath(path);
    });
    fill.Paint([&](QPainter& p) { p.fillPath(path, Qt::white); });
    DrawOutlinedShape(outline, fill);
}

// Always uses pmCopy whatever Pen.Mode is, though bsClear and bsHorizontal still apply.
void TCanvas::FillRect(const TRect& rect) {
    RequireBound();
    Mask fill(ToSurface(rect).Intersect(SurfaceClip()));
    if (!fill.Empty())
        fill.Bits.fill(255);
    ApplyBrush(fill, pmCopy);
    Changed();
}

int TCanvas::TextWidth(const std::string& text) {
    return TextExtent(text).cx;
}
int TCanvas::TextHeight(const std::string& text) {
    return TextExtent(text).cy;
}

TSize TCanvas::TextExtent(const std::string& text) {
    const QFontMetrics metrics(qtglue::ToQFont(Font));
    // The height is the font's line height whatever `text` contains, so TextHeight gives the same
    // value for every string.
    return {metrics.horizontalAdvance(qtglue::ToQString(text)), metrics.height()};
}

// Glyph pixels of `text` with the cell's top left at (x, y), inside `clip`
// (surface coordinates), in the font colour and the pen mode.
void TCanvas::DrawGlyphs(int x, int y, const std::string& text, const TRect& clip) {
    const QFont font = qtglue::ToQFont(Font);
    const QFontMetrics metrics(font);
    const QString q = qtglue::ToQString(text);
    const int sx = x + originX_, sy = y + originY_;
    const int slack = metrics.height(); // room for overhanging glyphs
    // The area is widened by one line height on each side for glyphs that overhang their advance.
    // It is then clipped.
    Mask glyphs(
        TRect{sx - slack, sy, sx + metrics.horizontalAdvance(q) + slack, sy + metrics.height()}
            .Intersect(clip));
    glyphs.Paint([&](QPainter& p) {
        p.setFont(font);
        p.setPen(Qt::white);
        // Qt places text by its baseline, so the ascent is added to put the cell's top at `y`.
        p.drawText(QPoint(sx, sy + metrics.ascent()), q);
    });
    ApplyPenMode(glyphs, DrawColor(Font.Color()));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    RequireBound();
    const TSize size = TextExtent(text);
    // The background cell is filled only for an opaque copy, so XOR or NOT text changes just its
    // glyph pixels.
    if (Brush.Style == bsSolid && Pen.Mode == pmCopy) {
        Mask cell(ToSurface(Bounds(x, y, size.cx, size.cy)).Intersect(SurfaceClip()));
        if (!cell.Empty())
            cell.Bits.fill(255);
        ApplyBrush(cell, pmCopy);
    }
    DrawGlyphs(x, y, text, SurfaceClip());
    // The pen position moves past the text, so consecutive TextOut calls can run on from one
    // another.
    penPos_ = {x + size.cx, y};
    Changed();
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
    RequireBound();
    const TRect clip = ToSurface(rect).Intersect(SurfaceClip());
    // Unlike TextOut, the whole clipped rect is filled with the brush, whatever the pen mode.
    if (Brush.Style == bsSolid) {
        Mask cell(clip);
        if (!cell.Empty())
            cell.Bits.fill(255);
        ApplyBrush(cell, pmCopy);
    }
    DrawGlyphs(x, y, text, clip);
    Changed();
}

namespace {

// CR, LF and CRLF each end a line. A trailing break adds an empty last line, and empty text gives
// one empty line. So "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(const std::string& text, bool single) {
    std::vector<std::string> lines;
    if (single) {
        lines.push_back(text);
        return lines;
    }
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        line.push_back(text[i]);
    }
    lines.push_back(line);
    return lines;
}

} // namespace

int TCanvas::DrawText(const std::string& rawText, TRect& rect, unsigned flags) {
    const std::string text = (flags & DT_NOPREFIX) ? rawText : StripPrefixes(rawText);
    const bool single = (flags & DT_SINGLELINE) != 0;
    const int width = rect.Width();
    std::vector<std::string> lines;
    for (const std::string& paragraph : SplitLines(text, single)) {
        if (!(flags & DT_WORDBREAK) || single) {
            lines.push_back(paragraph);
            continue;
        }
        // Break between words; a word wider than the rect keeps a line of its own.
        std::string line;
        size_t pos = 0;
        bool any = false;
        // The `<=` lets the last word, ending at the paragraph's end, be handled before pos passes
        // the end. Text is split on single spaces, so two spaces in a row give an empty word.
        while (pos <= paragraph.size()) {
            size_t end = paragraph.find(' ', pos);
            if (end == std::string::npos)
                end = paragraph.size();
            const std::string word = paragraph.substr(pos, end - pos);
            const std::string candidate = line.empty() && !any ? word : line + " " + word;
            // The first word is never tested, so a word wider than the rect still gets a line. If
            // "ab cd" fits and "ab cd ef" does not, the lines are "ab cd" and "ef".
            if (any && TextWidth(candidate) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            any = true;
            pos = end + 1;
        }
        lines.push_back(line);
    }
    const int lineHeight = TextHeight("Wg");
    const int total = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, TextWidth(line));

    // Only measures. It needs no bound image and calls no Changed. The width grows to the widest
    // line unless word-breaking kept every line within it.
    if (flags & DT_CALCRECT) {
        if (!(flags & DT_WORDBREAK) || widest > width)
            rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + total;
        return total;
    }
    RequireBound();
    int y = rect.Top;
    // Vertical placement applies only to single-line text. Other text starts at the top.
    if (single && (flags & DT_VCENTER))
        y = rect.Top + (rect.Height() - lineHeight) / 2;
    else if (single && (flags & DT_BOTTOM))
        y = rect.Bottom - lineHeight;
    const TRect clip =
        (flags & DT_NOCLIP) ? SurfaceClip() : ToSurface(rect).Intersect(SurfaceClip());
    for (const std::string& line : lines) {
        const int lw = TextWidth(line);
        int x = rect.Left;
        if (flags & DT_CENTER)
            x = rect.Left + (width - lw) / 2;
        else if (flags & DT_RIGHT)
            x = rect.Right - lw;
        if (Brush.Style == bsSolid && Pen.Mode == pmCopy) {
            Mask cell(ToSurface(Bounds(x, y, lw, lineHeight)).Intersect(clip));
            if (!cell.Empty())
                cell.Bits.fill(255);
            ApplyBrush(cell, pmCopy);
        }
        DrawGlyphs(x, y, line, clip);
        y += lineHeight;
    }
    Changed();
    return total;
}

QImage TCanvas::Grab(const TRect& rect) const {
    // Parts outside the clip, or the whole image when unbound, stay opaque black. Surface rows map
    // back to positions relative to `rect` through the origin.
    QImage out(std::max(0, rect.Width()), std::max(0, rect.Height()), QImage::Format_RGB32);
    out.fill(0xFF000000u);
    if (!image_ || out.isNull())
        return out;
    const TRect surface = ToSurface(rect).Intersect(SurfaceClip());
    for (int y = surface.Top; y < surface.Bottom; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(image_->constScanLine(y));
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y - originY_ - rect.Top));
        for (int x = surface.Left; x < surface.Right; ++x)
            dst[x - originX_ - rect.Left] = src[x];
    }
    return out;
}

void TCanvas::CopyPixels(const TRect& dest, const QImage& source) {
    // For example, a mode of 255 is reported as "$000000FF".
    if (!KnownCopyMode(CopyMode)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(CopyMode));
        throw EInvalidOperation(std::string("Copy mode not supported: $") + hex);
    }
    // Sizes that differ are scaled by nearest pixel. The caller must ensure an image is bound.
    const QImage scaled = (source.width() == dest.Width() && source.height() == dest.Height())
                              ? source
                              : source.scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio,
                                              Qt::FastTransformation);
    const TRect area = ToSurface(dest).Intersect(SurfaceClip());
    for (int y = area.Top; y < area.Bottom; ++y) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(scaled.constScanLine(y - originY_ - dest.Top));
        auto* row = reinterpret_cast<uint32_t*>(image_->scanLine(y));
        for (int x = area.Left; x < area.Right; ++x) {
            uint32_t s = src[x - originX_ - dest.Left];
            if (mono_)
                s = qtglue::ToMono(s);
            row[x] = CopyOp(CopyMode, row[x], s);
        }
    }
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    // Empty rectangles return without Changed.
    RequireBound();
    if (dest.IsEmpty() || sourceRect.IsEmpty())
        return;
    // Grab first: source and destination may be the same surface.
    CopyPixels(dest, source.Grab(sourceRect));
    Changed();
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    // An empty bitmap returns before RequireBound, so even an unbound canvas accepts it.
    if (bitmap.Empty())
        return;
    RequireBound();
    CopyPixels(Bounds(x, y, bitmap.Width(), bitmap.Height()), bitmap.Image());
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& bitmap) {
    if (bitmap.Empty() || rect.IsEmpty())
        return;
    RequireBound();
    CopyPixels(rect, bitmap.Image());
    Changed();
}

TColor TCanvas::Pixel(int x, int y) const {
    // An unbound canvas reads as black.
    if (!image_)
        return clBlack;
    const int sx = x + originX_, sy = y + originY_;
    if (!SurfaceClip().Contains(sx, sy))
        return static_cast<TColor>(-1); // CLR_INVALID, as outside a Windows clip region
    return qtglue::FromPixel(image_->pixel(sx, sy));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    RequireBound();
    const int sx = x + originX_, sy = y + originY_;
    // A point outside the clip is ignored, but Changed still fires.
    if (SurfaceClip().Contains(sx, sy))
        reinterpret_cast<uint32_t*>(image_->scanLine(sy))[sx] = DrawColor(color);
    Changed();
}
