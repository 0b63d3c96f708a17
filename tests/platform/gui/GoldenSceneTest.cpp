#include "GuiTestUtil.h"
#include "platform/gui/TBitmap.h"

#include <gtest/gtest.h>

// A small cockpit-like picture drawn with every mode the cockpit relies on,
// compared pixel for pixel with a committed golden image.
namespace {

// A 16x16 monochrome glyph: a white X in a white frame, black inside.
void MakeGlyph(TBitmap& glyph) {
    glyph.SetPixelFormat(pf1bit);
    glyph.SetSize(16, 16);
    TCanvas& g = *glyph.Canvas();
    g.Brush.Color = clBlack;
    g.FillRect(Rect(0, 0, 16, 16));
    g.Pen.Color = clWhite;
    g.Brush.Style = bsClear;
    g.Rectangle(0, 0, 16, 16);
    g.MoveTo(3, 3);
    g.LineTo(13, 13);
    g.MoveTo(12, 3);
    g.LineTo(2, 13);
}

} // namespace

TEST(GoldenScene, CockpitSceneMatchesGoldenImage) {
    TBitmap scene(240, 160, pf24bit);
    TCanvas& c = *scene.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, 240, 160));

    // The pad: a rounded white frame with two captioned buttons.
    c.Pen.Color = clWhite;
    c.Brush.Color = clNavy;
    c.RoundRect(4, 4, 156, 84, 20, 20);
    c.Font.SetName("System");
    c.Font.SetSize(8);
    c.Font.SetColor(clWhite);
    c.Brush.Style = bsClear;
    TRect caption = Rect(10, 12, 80, 76);
    c.DrawText("Deploy Next Bag", caption, DT_CENTER | DT_WORDBREAK);
    c.Font.SetName("MS Sans Serif");
    c.Font.SetColor(clYellow);
    TRect second = Rect(82, 12, 150, 76);
    c.DrawText("Line 12", second, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // Hatched and dashed shapes.
    c.Brush.Style = bsHorizontal;
    c.Brush.Color = clLime;
    c.Pen.Style = psDash;
    c.Pen.Color = clRed;
    c.Polygon({{170, 10}, {230, 80}, {164, 70}});
    c.Pen.Style = psSolid;
    c.Brush.Style = bsSolid;

    // An XOR line drawn twice leaves the scene as it was; drawn a third time it stays.
    TBitmap before(1, 1);
    before.Assign(scene);
    c.Pen.Mode = pmXor;
    c.Pen.Color = clAqua;
    c.Pen.Width = 3;
    for (int i = 0; i < 2; ++i) {
        c.MoveTo(2, 150);
        c.LineTo(236, 6);
    }
    EXPECT_EQ(guitest::DifferentPixels(before, scene), 0);
    c.MoveTo(2, 150);
    c.LineTo(236, 6);

    // Text drawn in NOT mode inverts what lies under its glyphs.
    c.Pen.Width = 1;
    c.Pen.Mode = pmNot;
    c.Font.SetName("times");
    c.Font.SetSize(14);
    c.TextOut(20, 50, "NOT text");
    c.Pen.Mode = pmCopy;

    // The glyph copied with each copy mode onto a half-red, half-white strip.
    TBitmap glyph;
    MakeGlyph(glyph);
    c.Brush.Color = clRed;
    c.FillRect(Rect(0, 100, 240, 108));
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 108, 240, 124));
    const TCopyMode modes[] = {cmSrcCopy, cmSrcInvert, cmSrcAnd, cmMergePaint, cmDstInvert};
    for (int i = 0; i < 5; ++i) {
        c.CopyMode = modes[i];
        c.Draw(10 + i * 44, 100, glyph);
    }
    c.CopyMode = cmSrcCopy;
    c.StretchDraw(Rect(10, 128, 42, 160), glyph);

    EXPECT_EQ(guitest::CompareWithGolden(scene, "cockpit_scene.png"), 0);
}
