#include "DisplayTestUtil.h"
#include "core/TCoordConvert.h"
#include "display/TFlyFieldPnl.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"

#include <gtest/gtest.h>

namespace {

struct FlyFieldTest : ::testing::Test {
    TForm form{nullptr};
    TFlyFieldPnl* panel = nullptr;

    void SetUp() override {
        form.SetBorderStyle(bsNone);
        panel = displaytest::MakeOnScreen<TFlyFieldPnl>(form);
    }
    TBitmap& Picture() { return *panel->Image()->Picture(); }
    // A field of 0.01 degrees each way whose corners are the panel's corners.
    void SetBounds() { panel->FieldBounds = {50.01, -100.02, 50.0, -100.01}; }
    static TGeoPoint At(double lati, double longi) { return {lati, longi, 0, 0}; }
};

} // namespace

TEST_F(FlyFieldTest, ResizeDrawsTheHelpTextAndRedrawTheState) {
    EXPECT_EQ(Picture().Width(), 320);
    EXPECT_EQ(Picture().Height(), 240);
    EXPECT_EQ(displaytest::CompareWithGolden(Picture(), "flyfield_help.png"), 0);
    EXPECT_EQ(panel->GPSStatus(), 1);
    panel->Redraw();
    EXPECT_EQ(displaytest::CompareWithGolden(Picture(), "flyfield_waiting.png"), 0);
}

TEST_F(FlyFieldTest, BoundaryTrackAndStateAreDrawn) {
    TCoordConvert converter;
    converter.AreaUnit = 1;
    panel->Converter = &converter;
    SetBounds();
    panel->HelpState = 0;
    panel->Marking = true;
    panel->MarkedArea = -25000; // sign does not matter
    // Boundary: a quadrilateral closed back on its first point, and a lone
    // segment started by a pen code of 1.
    panel->BoundaryPoints = {{1, At(50.008, -100.018)}, {2, At(50.008, -100.012)},
                             {2, At(50.002, -100.013)}, {2, At(50.003, -100.017)},
                             {2, At(50.008, -100.018)}, {1, At(50.005, -100.016)},
                             {3, At(50.005, -100.014)}};
    // Track: two legs with the pen lifted between them; the first point is
    // joined from wherever the pen stood.
    panel->TrackPoints = {{At(50.001, -100.019), true},
                          {At(50.009, -100.019), false},
                          {At(50.009, -100.011), true},
                          {At(50.001, -100.011), true}};
    panel->CurrentPosition = At(50.0045, -100.0155);
    panel->RebuildImages();
    panel->SetGPSStatus(0);
    panel->Redraw();
    EXPECT_EQ(displaytest::CompareWithGolden(Picture(), "flyfield_boundary.png"), 0);

    panel->ReceiverNotSending = true;
    panel->MarkedArea = 999; // too small to show
    panel->Redraw();
    EXPECT_EQ(displaytest::CompareWithGolden(Picture(), "flyfield_silent.png"), 0);
}

TEST_F(FlyFieldTest, PositionsMapIntoTheBoundsOrToTheCorner) {
    struct Case {
        double Lati, Longi;
        TPoint Pixel;
    } cases[] = {
        {50.01, -100.02, {0, 0}},    // upper left limit
        {50.0, -100.01, {320, 240}}, // lower right limit
        {50.005, -100.015, {160, 120}},
        {50.011, -100.015, {0, 0}}, // outside
    };
    SetBounds();
    for (const Case& c : cases) {
        panel->CurrentPosition = At(c.Lati, c.Longi);
        EXPECT_EQ(panel->PositionToPixel(), c.Pixel) << c.Lati << " " << c.Longi;
    }
    // Halves go to the even pixel (one degree a pixel here).
    panel->FieldBounds = {240, 0, 0, 320};
    panel->CurrentPosition = At(239.5, 2.5);
    EXPECT_EQ(panel->PositionToPixel(), (TPoint{2, 0}));
    panel->CurrentPosition = At(238.5, 7.5);
    EXPECT_EQ(panel->PositionToPixel(), (TPoint{8, 2}));
    // The empty box at creation holds no point.
    panel->FieldBounds = TFieldBounds{};
    panel->CurrentPosition = At(0, 0);
    EXPECT_EQ(panel->PositionToPixel(), (TPoint{0, 0}));
}

TEST_F(FlyFieldTest, StatusRedrawsOnlyAVisiblePanelAndMouseReachesTheImage) {
    panel->SetVisible(false);
    panel->Redraw();
    TBitmap before;
    before.Assign(Picture());
    panel->SetGPSStatus(0);
    EXPECT_EQ(displaytest::DifferentPixels(before, Picture()), 0);
    panel->SetVisible(true);
    panel->SetGPSStatus(2);
    EXPECT_GT(displaytest::DifferentPixels(before, Picture()), 0);

    int downs = 0, moves = 0;
    panel->SetOnMouseDown([&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; });
    panel->SetOnMouseMove([&](TObject*, TShiftState, int, int) { ++moves; });
    EXPECT_TRUE(panel->onMouseDown());
    form.Show();
    form.DispatchMouseDown(mbLeft, 0, 100, 100);
    form.DispatchMouseMove(0, 101, 100);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(moves, 1);
}
