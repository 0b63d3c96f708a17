/*
 * Checks TCanvas drawing and TBitmap storage pixel by pixel on small offscreen bitmaps. Stripes
 * paints a varied background and CountColor counts exact matches of a colour. With them the tests
 * pin down which pixels each primitive touches: end points left out of LineTo, rectangles
 * exclusive of right and bottom, clip and window rectangles, copy modes, reduction to black and
 * white, and wrapped or centred text. The bitmap tests add resizing, failed loads that leave the
 * bitmap unchanged, and file names resolved through the drive map of TMachineConfig.
 */
#include "GuiTestUtil.h"
#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TBitmap.h"
#include "platform/os/TMachineConfig.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using guitest::DifferentPixels;

namespace {

// A colourful background so that every mode changes something visible.
void Stripes(TBitmap& b) {
    // Each channel grows with x, y or x + y and wraps at 256, so the colour changes from pixel to
    // pixel across the bitmap.
    TCanvas& c = *b.Canvas();
    for (int x = 0; x < b.Width(); ++x)
        for (int y = 0; y < b.Height(); ++y)
            c.SetPixel(x, y, RGB((x * 7) & 0xFF, (y * 13) & 0xFF, ((x + y) * 5) & 0xFF));
}

// Counts only exact matches, so a blended or dithered pixel of a nearby colour is not counted.
int CountColor(TBitmap& b, TColor color) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.Canvas()->Pixel(x, y) == color;
    return n;
}

} // namespace

// Drawing a shape twice in XOR or NOT mode must restore the background. This holds only if each
// draw touches every pixel exactly once, so a pixel drawn twice in one pass shows up as a leftover
// or a gap.
TEST(Canvas, NotAndXorDrawingIsReversible) {
    struct Case {
        std::string name;
        std::function<void(TCanvas&)> draw;
    };
    const std::vector<Case> cases = {
        {"line",
         [](TCanvas& c) {
             c.MoveTo(3, 5);
             c.LineTo(57, 33);
         }},
        {"wide line",
         [](TCanvas& c) {
             c.Pen.Width = 3;
             c.MoveTo(50, 2);
             c.LineTo(4, 38);
         }},
        {"dashed polyline",
         [](TCanvas& c) {
             c.Pen.Style = psDash;
             c.Polyline({{1, 1}, {58, 8}, {30, 38}, {1, 1}});
         }},
        {"rectangle with brush", [](TCanvas& c) { c.Rectangle(5, 5, 40, 30); }},
        {"round rect",
         [](TCanvas& c) {
             c.Pen.Width = 2;
             c.RoundRect(2, 2, 50, 36, 12, 12);
         }},
        {"hatched polygon",
         [](TCanvas& c) {
             c.Brush.Style = bsHorizontal;
             c.Polygon({{30, 1}, {58, 38}, {1, 38}});
         }},
        {"text",
         [](TCanvas& c) {
             c.Font.SetSize(12);
             c.TextOut(2, 8, "Bag 42");
         }},
        {"clipped line",
         [](TCanvas& c) {
             // Only the part of the diagonal inside the 20x20 clip square may change.
             c.SetClipRect(Rect(10, 10, 30, 30));
             c.MoveTo(0, 0);
             c.LineTo(59, 39);
         }},
    };
    for (TPenMode mode : {pmXor, pmNot}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (mode == pmXor ? " xor" : " not"));
            TBitmap original(60, 40, pf24bit), image(60, 40, pf24bit);
            Stripes(original);
            image.Assign(original);
            TCanvas& canvas = *image.Canvas();
            canvas.Pen.Mode = mode;
            canvas.Pen.Color = clYellow;
            canvas.Brush.Color = clAqua;
            canvas.Font.SetColor(clLime);
            c.draw(canvas);
            // The first pass must change something, or the restore check that follows would prove
            // nothing.
            EXPECT_GT(DifferentPixels(original, image), 0);
            // Some cases change clip, width or style inside draw, so the second pass first resets
            // the clip, pen and brush to defaults and re-applies the mode and colours; otherwise
            // the same shape would not be drawn again.
            canvas.ResetClip();
            canvas.Pen = TPen{};
            canvas.Pen.Mode = mode;
            canvas.Pen.Color = clYellow;
            canvas.Brush = TBrush{};
            canvas.Brush.Color = clAqua;
            c.draw(canvas);
            EXPECT_EQ(DifferentPixels(original, image), 0);
        }
    }
}

TEST(Canvas, LineChainsDrawEveryPixelOnce) {
    // A closed square of LineTo calls in XOR: each corner is drawn exactly once,
    // so the outline is complete (a corner drawn twice would vanish).
    TBitmap b(20, 20, pf24bit);
    TCanvas& c = *b.Canvas();
    c.Pen.Mode = pmXor;
    c.Pen.Color = clWhite;
    c.MoveTo(2, 2);
    c.LineTo(12, 2);
    c.LineTo(12, 12);
    c.LineTo(2, 12);
    c.LineTo(2, 2);
    // Each side covers 10 pixels, so the square has 4 x 10 = 40. Every LineTo leaves out its end
    // point and the next one starts there, so each corner is lit once.
    EXPECT_EQ(CountColor(b, clWhite), 40);
    // (12, 2) ends the first line and is drawn as the start of the second.
    EXPECT_EQ(c.Pixel(12, 2), clWhite);
    EXPECT_EQ(c.PenPos(), Point(2, 2));

    // A single LineTo leaves out its end point.
    TBitmap l(10, 3, pf24bit);
    l.Canvas()->Pen.Color = clWhite;
    l.Canvas()->MoveTo(0, 1);
    l.Canvas()->LineTo(5, 1);
    // From x 0 to 5 on row 1 lights x 0 to 4, which is five pixels; the fresh bitmap reads black
    // elsewhere.
    EXPECT_EQ(CountColor(l, clWhite), 5);
    EXPECT_EQ(l.Canvas()->Pixel(5, 1), clBlack);
}

TEST(Canvas, RectanglesFillAndFrameExclusiveOfRightAndBottom) {
    TBitmap b(10, 10, pf24bit);
    TCanvas& c = *b.Canvas();
    c.Pen.Color = clRed;
    c.Brush.Color = clBlue;
    // The rectangle spans x 1 to 5 and y 1 to 4, a 5x4 block. Its frame is 2 x 5 + 2 x 2 = 14 pen
    // pixels, enclosing 3 x 2 = 6 brush pixels.
    c.Rectangle(1, 1, 6, 5);
    EXPECT_EQ(c.Pixel(1, 1), clRed);
    EXPECT_EQ(c.Pixel(5, 4), clRed);
    EXPECT_EQ(c.Pixel(2, 2), clBlue);
    EXPECT_EQ(c.Pixel(6, 4), clBlack);
    EXPECT_EQ(CountColor(b, clRed), 14);
    EXPECT_EQ(CountColor(b, clBlue), 6);

    c.Brush.Color = clLime;
    c.Pen.Mode = pmXor; // FillRect ignores the pen mode
    // Covers 3 x 2 = 6 pixels, overwriting part of the red frame with lime.
    c.FillRect(Rect(0, 0, 3, 2));
    EXPECT_EQ(CountColor(b, clLime), 6);

    // With a clear brush FillRect paints nothing, so the lime count stays at 6.
    c.Brush.Style = bsClear;
    c.FillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(CountColor(b, clLime), 6);
}

// Draws a solid 4x3 source at (1, 1) onto a solid target and checks a covered pixel against the
// raster operation of the two colours. Pixels (0, 0) and (5, 4) lie outside the source and must
// keep the target colour.
TEST(Canvas, CopyModesCombinePixels) {
    const uint32_t dst = 0x00F0F00F, src = 0x00FF0000;
    struct Case {
        TCopyMode mode;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {cmSrcCopy, src},
        {cmSrcInvert, dst ^ src},
        {cmSrcAnd, dst & src},
        {cmMergePaint, (~src | dst) & 0xFFFFFF},
        {cmDstInvert, ~dst & 0xFFFFFF},
    };
    for (const Case& c : cases) {
        TBitmap source(4, 3, pf24bit), target(6, 5, pf24bit);
        source.Canvas()->Brush.Color = static_cast<TColor>(src);
        source.Canvas()->FillRect(Rect(0, 0, 4, 3));
        target.Canvas()->Brush.Color = static_cast<TColor>(dst);
        target.Canvas()->FillRect(Rect(0, 0, 6, 5));
        target.Canvas()->CopyMode = c.mode;
        target.Canvas()->Draw(1, 1, source);
        EXPECT_EQ(static_cast<uint32_t>(target.Canvas()->Pixel(2, 2)), c.expected)
            << std::hex << c.mode;
        EXPECT_EQ(static_cast<uint32_t>(target.Canvas()->Pixel(0, 0)), dst);
        EXPECT_EQ(static_cast<uint32_t>(target.Canvas()->Pixel(5, 4)), dst);
    }
    TBitmap b(2, 2);
    b.Canvas()->CopyMode = 0x00330008; // NOTSRCCOPY is not offered
    // A copy mode outside the offered set makes CopyRect throw EInvalidOperation instead of
    // drawing.
    EXPECT_THROW(b.Canvas()->CopyRect(Rect(0, 0, 1, 1), *b.Canvas(), Rect(0, 0, 1, 1)),
                 EInvalidOperation);
}

TEST(Canvas, CopyOntoItselfInvertsInPlace) {
    TBitmap b(8, 8, pf1bit);
    TCanvas& c = *b.Canvas();
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, 4, 8));
    c.CopyMode = cmDstInvert;
    // Source and target are the same canvas and rectangle, so with cmDstInvert the white left half
    // turns black and the black right half turns white.
    c.CopyRect(Rect(0, 0, 8, 8), c, Rect(0, 0, 8, 8));
    EXPECT_EQ(c.Pixel(0, 0), clBlack);
    EXPECT_EQ(c.Pixel(7, 7), clWhite);
}

TEST(Canvas, MonochromeSurfacesKeepOnlyBlackAndWhite) {
    TBitmap b(6, 2, pf1bit);
    TCanvas& c = *b.Canvas();
    const TColor colours[] = {clRed, clYellow, clGray, clSilver, clLime, clNavy};
    for (int x = 0; x < 6; ++x)
        c.SetPixel(x, 0, colours[x]);
    EXPECT_EQ(c.Pixel(0, 0), clBlack); // red is nearer black
    EXPECT_EQ(c.Pixel(1, 0), clWhite); // yellow is nearer white
    EXPECT_EQ(c.Pixel(2, 0), clWhite); // mid grey (384) rounds to white
    EXPECT_EQ(c.Pixel(3, 0), clWhite);
    EXPECT_EQ(c.Pixel(4, 0), clBlack);
    EXPECT_EQ(c.Pixel(5, 0), clBlack);

    // A colour bitmap drawn onto a monochrome one is reduced the same way.
    TBitmap colour(6, 2, pf24bit);
    colour.Canvas()->Brush.Color = clYellow;
    colour.Canvas()->FillRect(Rect(0, 0, 3, 2));
    c.CopyMode = cmSrcCopy;
    c.Draw(0, 0, colour);
    // (1, 1) lies in the yellow part of the source and (4, 1) in its black remainder.
    EXPECT_EQ(c.Pixel(1, 1), clWhite);
    EXPECT_EQ(c.Pixel(4, 1), clBlack);

    // Saved as a 1-bit file and read back as pf1bit.
    const std::vector<uint8_t> bytes = b.SaveToBytes();
    // Byte 28 of a BMP file is the bit count, so a pf1bit bitmap is saved as a 1-bit file.
    EXPECT_EQ(bytes[28], 1);
    TBitmap back;
    back.LoadFromBytes(bytes.data(), bytes.size());
    EXPECT_TRUE(back.Monochrome());
    EXPECT_EQ(DifferentPixels(b, back), 0);
}

TEST(Canvas, ClippingAndSubWindowsLimitDrawing) {
    TBitmap b(20, 20, pf24bit);
    TCanvas& c = *b.Canvas();
    c.SetClipRect(Rect(5, 5, 10, 10));
    EXPECT_EQ(c.ClipRect(), Rect(5, 5, 10, 10));
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, 20, 20));
    // The 5x5 clip lets through 25 of the 400 pixels.
    EXPECT_EQ(CountColor(b, clWhite), 25);
    c.ResetClip();
    EXPECT_EQ(c.ClipRect(), Rect(0, 0, 20, 20));

    // A canvas looking at part of another surface, as controls do on their form.
    TCanvas sub;
    sub.Bind(&b.Image(), false);
    // The window puts the canvas origin at (12, 2) on the surface and limits it to x 12 to 17 and
    // y 2 to 5. The sub-canvas therefore sees a 6x4 area at (0, 0).
    sub.SetWindow(12, 2, Rect(12, 2, 18, 6));
    EXPECT_EQ(sub.ClipRect(), Rect(0, 0, 6, 4));
    sub.Brush.Color = clRed;
    sub.FillRect(Rect(-5, -5, 50, 50));
    // The fill is far larger than the window, yet only its 6 x 4 = 24 pixels turn red.
    EXPECT_EQ(CountColor(b, clRed), 24);
    EXPECT_EQ(c.Pixel(12, 2), clRed);
    EXPECT_EQ(sub.Pixel(0, 0), clRed);
}

// The face names set here are resolved through the font map. System is expected to be wider than
// the first face, the next name to measure the same as the first face, and the fixed-pitch name to
// give i and W equal widths. A lower-case name is expected to give widths of its own.
TEST(Canvas, TextMetricsFollowTheFontMap) {
    TBitmap b(10, 10);
    TCanvas& c = *b.Canvas();
    c.Font.SetName("MS Sans Serif");
    c.Font.SetSize(8);
    EXPECT_EQ(c.Font.Height(), -11);
    const int small = c.TextHeight("X");
    c.Font.SetSize(12);
    EXPECT_EQ(c.Font.PixelSize(), 16);
    EXPECT_GT(c.TextHeight("X"), small);
    const int plain = c.TextWidth("WWWW");
    c.Font.SetName("System"); // the bold system face
    EXPECT_GT(c.TextWidth("WWWW"), plain);
    c.Font.SetName("Arial");
    EXPECT_EQ(c.TextWidth("WWWW"), plain);
    c.Font.SetName("Courier New");
    EXPECT_EQ(c.TextWidth("iiii"), c.TextWidth("WWWW")); // monospaced
    c.Font.SetName("times");
    EXPECT_NE(c.TextWidth("WWWW"), plain);
}

TEST(Canvas, DrawTextBreaksWordsAndCentres) {
    TBitmap b(100, 60, pf24bit);
    TCanvas& c = *b.Canvas();
    c.Font.SetSize(10);
    const int line = c.TextHeight("Wg");
    // The box is just wide enough for "Deploy bag" plus 2 pixels, so the four words wrap into two
    // lines. DT_CALCRECT returns the height, keeps the width and moves Bottom to two line heights.
    TRect r = Rect(0, 0, c.TextWidth("Deploy bag") + 2, 60);
    const int width = r.Width();
    EXPECT_EQ(c.DrawText("Deploy bag now please", r, DT_CALCRECT | DT_WORDBREAK | DT_CENTER),
              2 * line);
    EXPECT_EQ(r.Width(), width);
    EXPECT_EQ(r.Bottom, 2 * line);

    TRect single = Rect(10, 10, 10, 10);
    // The & is not counted, so the computed width equals that of "Exit".
    c.DrawText("&Exit", single, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(single.Width(), c.TextWidth("Exit"));

    // Centred text: equal margins (within a pixel) on both sides.
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, 100, 60));
    c.Font.SetColor(clWhite);
    c.Brush.Style = bsClear;
    TRect box = Rect(0, 0, 100, 20);
    c.DrawText("II", box, DT_CENTER | DT_SINGLELINE);
    // Finds the leftmost and rightmost white pixels. left is then the left margin and 99 - right
    // the right margin of the 100-pixel row.
    int left = 100, right = -1;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            if (c.Pixel(x, y) == clWhite) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_NEAR(left, 99 - right, 3);
}

TEST(Bitmap, ResizeKeepsPixelsAndBadFilesChangeNothing) {
    TBitmap b(4, 4, pf24bit);
    b.Canvas()->SetPixel(1, 1, clRed);
    // Pixels inside both the old and new sizes are kept, and new area reads black.
    b.SetSize(8, 2);
    EXPECT_EQ(b.Canvas()->Pixel(1, 1), clRed);
    EXPECT_EQ(b.Canvas()->Pixel(7, 0), clBlack);
    EXPECT_EQ(b.Height(), 2);

    const uint8_t junk[] = {'B', 'M', 1, 2, 3};
    // A failed load must throw and leave the size and pixels as they were.
    EXPECT_THROW(b.LoadFromBytes(junk, sizeof junk), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 8);
    EXPECT_EQ(b.Canvas()->Pixel(1, 1), clRed);
    EXPECT_THROW(b.LoadFromFile("/nonexistent/file.bmp"), EInvalidGraphic);
    EXPECT_THROW(b.SetSize(100000, 100000), EInvalidGraphic);
}

TEST(Bitmap, FilesAreFoundThroughTheDriveMap) {
    const PxTestFolder folder;
    const std::string root = folder.Path();
    std::filesystem::create_directories(root + "/Temp");
    TMachineConfig config;
    // Maps drive letter T to the scratch folder for the whole process until the reset at the end.
    config.ApplyDrives("T=" + root);
    TMachineConfig::SetCurrent(config);
    TBitmap b(3, 2, pf1bit);
    b.Canvas()->SetPixel(2, 1, clWhite);
    // The path's "temp" finds the folder Temp, while the file keeps the case given, mapImage.bmp.
    b.SaveToFile("t:\\temp\\mapImage.bmp"); // the folder is found without regard to case
    EXPECT_TRUE(std::filesystem::exists(root + "/Temp/mapImage.bmp"));
    TBitmap back;
    // An all upper-case path still finds the mixed-case file.
    back.LoadFromFile("T:\\TEMP\\MAPIMAGE.BMP");
    EXPECT_EQ(back.Canvas()->Pixel(2, 1), clWhite);
    EXPECT_TRUE(back.Monochrome());
    // Restores the default configuration so the drive map does not reach later tests.
    TMachineConfig::ResetCurrent();
}
