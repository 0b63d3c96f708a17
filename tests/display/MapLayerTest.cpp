/*
 * Tests TMapTopPaintbox as a layer over an image on a 320 x 240 borderless form centred on
 * kLayerHome. It checks the pixels per degree at scales 5 and 6, the conversion of mouse positions
 * to map points, and a golden rendering of its cursor, lines, centre icon and data text. SetUp
 * shows the form, so the layer is on screen before any test runs.
 */
#include "DisplayTestUtil.h"
#include "display/TMapTopPaintbox.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"

#include <gtest/gtest.h>

using namespace displaytest;

namespace {

const TGeoPoint kLayerHome{49.21, -122.69, 0, 0};

struct MapLayerTest : ::testing::Test {
    TForm form{nullptr};
    TMapTopPaintbox* layer = nullptr;

    void SetUp() override {
        form.SetBorderStyle(bsNone);
        form.SetBounds(0, 0, 320, 240);
        form.SetColor(clBlack);
        // Under the layer: white on the left half, so inverted lines show on both.
        auto* below = TComponent::CreateOwned<TImage>(&form);
        below->SetParent(&form);
        below->SetBounds(0, 0, 320, 240);
        below->Canvas()->Brush.Color = clBlack;
        below->Canvas()->FillRect(Rect(0, 0, 320, 240));
        below->Canvas()->Brush.Color = clWhite;
        below->Canvas()->FillRect(Rect(0, 0, 160, 240));
        layer = TComponent::CreateOwned<TMapTopPaintbox>(&form);
        layer->SetParent(&form);
        layer->SetBounds(0, 0, 320, 240);
        // The centre is set before Show, so the view is already around kLayerHome when the form
        // first draws.
        layer->SetCenter(kLayerHome);
        form.Show();
    }
};

} // namespace

TEST_F(MapLayerTest, ViewGeometryFollowsSizeScaleAndCentre) {
    // Scale 5: 4096 pixels per degree of latitude, times cos(lat) of longitude.
    EXPECT_NEAR(layer->PixelsPerDegreeLat(), 4096, 0.01);
    EXPECT_NEAR(layer->PixelsPerDegreeLon(), 4096 * std::cos(kLayerHome.Lati * M_PI / 180), 0.01);
    layer->SetScale(6);
    // Scale 6 halves the pixels per degree of scale 5.
    EXPECT_NEAR(layer->PixelsPerDegreeLat(), 2048, 0.01);

    TGeoPoint moved, pressed, released;
    layer->OnMapMouseMove = [&](TObject*, TShiftState, const TGeoPoint& at) { moved = at; };
    layer->OnMapMouseDown = [&](TObject*, TMouseButton, TShiftState, const TGeoPoint& at) {
        pressed = at;
    };
    layer->OnMapMouseUp = [&](TObject*, TMouseButton, TShiftState, const TGeoPoint& at) {
        released = at;
    };
    form.DispatchMouseMove(0, 160, 120);
    // The panel's middle pixel, 160 by 120, maps back to the centre exactly.
    EXPECT_NEAR(moved.Lati, kLayerHome.Lati, 1e-9);
    EXPECT_NEAR(moved.Longi, kLayerHome.Longi, 1e-9);
    form.DispatchMouseDown(mbLeft, 0, 0, 0);
    // The top-left corner gives the view's north-west corner, and the bottom-right corner, 320 by
    // 240, gives its south-east one.
    EXPECT_DOUBLE_EQ(pressed.Lati, layer->LayerView().North);
    EXPECT_DOUBLE_EQ(pressed.Longi, layer->LayerView().West);
    form.DispatchMouseUp(mbLeft, 0, 320, 240);
    EXPECT_DOUBLE_EQ(released.Lati, layer->LayerView().South);
    EXPECT_DOUBLE_EQ(released.Longi, layer->LayerView().East);
}

TEST_F(MapLayerTest, DrawsCursorLinesIconAndTexts) {
    layer->CursorSize = 10;
    layer->SetDirectionVector(TDirectionVector::FromAngle(30));
    // A target off the panel to the south-west: the line is cut to the panel's width.
    layer->SetTargetPoint(kLayerHome.Lati - 0.1, kLayerHome.Longi - 0.1);
    layer->SetIndicatingDrawing(true);
    layer->DataLine = " 1.3 km";
    TBitmap icon(9, 9, pf1bit);
    icon.Canvas()->Brush.Color = clBlack;
    icon.Canvas()->FillRect(Rect(0, 0, 9, 9));
    icon.Canvas()->Pen.Color = clWhite;
    icon.Canvas()->MoveTo(4, 0);
    icon.Canvas()->LineTo(4, 9);
    icon.Canvas()->MoveTo(0, 4);
    icon.Canvas()->LineTo(9, 4);
    layer->SetCenterIcon(&icon);
    layer->CenterIconEnabled = true;
    // The second line starts at the last mouse position and shows once.
    layer->OnMapMouseMove = [](TObject*, TShiftState, const TGeoPoint&) {};
    // This position, 40 by 200, becomes the start of the second line set next.
    form.DispatchMouseMove(0, 40, 200);
    layer->SetSecondPoint(kLayerHome.Lati + 0.01, kLayerHome.Longi + 0.02);

    // The first render carries the one-shot second line and is the one compared with the golden
    // file.
    TBitmap first;
    form.RenderClient(first);
    EXPECT_EQ(CompareWithGolden(first, "map_layer.png"), 0);
    TBitmap second;
    form.RenderClient(second);
    EXPECT_GT(DifferentPixels(first, second), 0); // no second line, and the blink moved on
}
