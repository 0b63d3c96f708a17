/*
 * Exercises the moving-map instrument from end to end. A TMapCode is made either through
 * TMapCode::Make or by TNavInstruments. Its TMap panel draws sheets in time-boxed steps driven by
 * the master timer, and bags and nav points are plotted onto each delivered sheet. The fixture
 * enables the background map before every test, and its helpers drive a map's sheet chain to a
 * settled or delivered state so checks see a stable sheet. The tests cover the data-line text,
 * recentring on a press, scale changes, the choice of map folder, and the errors raised for
 * corrupt frames or tables, with golden images checking the rendered form.
 */
#include "MapFixture.h"
#include "core/TMasterTimer.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "display/TMapTopPaintbox.h"
#include "display/TNavInstruments.h"
#include "display/TSheet.h"
#include "display/TVisPanelHandler.h"
#include "display/Tframeserver.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace displaytest;

namespace {

// Gives each test a converter and a nav-point list whose addresses MakeCode passes in the map
// setup.
class MovingMapTest : public MapFixture {
protected:
    // Set before every test; the map-folder test turns it off to show that the frames table is
    // still required.
    MovingMapTest() { BagConstants().BACKGROUNDMAP_IS_ENABLED = true; }

    // A map code as the instrument manager makes it.
    std::unique_ptr<TMapCode> MakeCode() {
        TMovingMapSetup setup;
        setup.Form = &form;
        setup.NavPoints = &navPoints;
        setup.Converter = &converter;
        setup.LengthUnits = lu_meter;
        auto made = TMapCode::Make(setup);
        // Make hands ownership back through a base-class pointer; taking it as TMapCode lets tests
        // reach MapPanel and the data-line members directly.
        return std::unique_ptr<TMapCode>(static_cast<TMapCode*>(made.release()));
    }

    // Draws until the map's sheet chain has settled.
    static void Settle(TMap& map) {
        // Capped at 20 actions so a sheet that never settles fails later checks instead of
        // hanging; it stops once no child sheet is waiting to replace the current one and the
        // current one has been shown.
        for (int i = 0; i < 20 && (map.Sheet()->Child() != nullptr || !map.Sheet()->Shown()); ++i)
            map.DrawSheetAction();
    }

    // The current sheet brought to its delivery: frames complete, overlays not yet asked for.
    static TSheet& DeliveredSheet(TMap& map) {
        TSheet* sheet = map.Sheet();
        // Draws frames one step at a time until none are left, so the next DrawStep a test makes
        // is the delivery itself.
        while (sheet->FramesLeft() > 0)
            sheet->DrawStep();
        return *sheet;
    }

    // A position `metres` due north of Home on the converter's own distance.
    static TGeoPoint NorthOfHome(double metres) {
        const TTimedPosition home{Home.Lati, Home.Longi, 0, 0};
        double low = 0, high = 1;
        // Bisects a latitude offset in [0, 1] degree against the converter's own DistanceBetween.
        // After 200 halvings, low is the largest offset whose distance does not exceed metres, so
        // expected data-line texts do not depend on the earth model.
        for (int i = 0; i < 200; ++i) {
            const double mid = (low + high) / 2;
            const double d =
                TCoordConvert::DistanceBetween(home, {Home.Lati + mid, Home.Longi, 0, 0});
            (d <= metres ? low : high) = mid;
        }
        // Returns low rather than mid so the distance never rises above metres; this keeps
        // 999.99999 on the metre side of the 1000 m switch.
        return {Home.Lati + low, Home.Longi, 0, 0};
    }

    // The setup holds its address; the manager test uses its own converter instead.
    TCoordConvert converter;
    std::vector<TNavPointRecord> navPoints;
};

} // namespace

// The whole road: the instrument manager makes the map through its factory,
// the map draws from master-timer slot 3 while panel 1 is shown and follows
// the aircraft from the instrument tick, with bags and nav points plotted on
// every sheet, also after the sheet has been replaced.
TEST_F(MovingMapTest, FollowsTheAircraftWithBagsAndNavPoints) {
    // The handler decides which panel is visible; the manager registers its panels with it.
    TVisPanelHandler handler{&form};
    TNavInstruments instruments{&form};
    instruments.PanelHandler = &handler;
    instruments.SetInstruments(KindBit(ikMovingMap));
    ASSERT_NE(instruments.MapCode, nullptr);
    // MapCode is held through the instrument interface; the cast reaches the concrete code and its
    // TMap panel.
    auto& code = static_cast<TMapCode&>(*instruments.MapCode);
    TMap& map = *code.MapPanel;
    EXPECT_EQ(map.Name(), "panelMovingMap");
    EXPECT_EQ(map.BoundsRect(), Rect(0, 0, 320, 240));
    EXPECT_EQ(map.CursorSize(), 10);

    // Passed by address through SetAreaIDSource; a non-zero area is what lets bags be drawn, as
    // the area test below shows.
    const int32_t area = 1;
    code.SetAreaIDSource(&area);
    const TGeoPoint north = Shifted(Home, 0, 40), east = Shifted(Home, 60, 0),
                    west = Shifted(Home, -60, -10);
    // The placed bag carries its position in the later coordinate pair, while the other two use
    // the first pair.
    code.SetBagList({
        {0, 0, 100, 1, north.Lati, north.Longi, 0, 0, 0, 0}, // bag
        {1, 0, 101, 1, 0, 0, 0, east.Lati, east.Longi, 0},   // placed
        {0, 1, 102, 1, west.Lati, west.Longi, 0, 0, 0, 0},   // retrieved
    });
    instruments.AddNavPoint("HOME", Shifted(Home, 80, 60));
    instruments.AddNavPoint("FAR", Shifted(Home, 5000, 0)); // off every sheet
    code.SetNavPoints(TMapPointList(&instruments.NavPointList));
    code.GPSStatus = 2;

    form.Show();
    // Showing panel 1 enables the map update slot, which is checked next.
    handler.ShowPanel(1);
    EXPECT_TRUE(timer.GetSlotEnabled(TMasterTimer::MapUpdateSlot));
    timer.SetRunning(true);
    // Five 100 ms ticks give the slot time to draw and show the first sheet.
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        timer.Tick();
    }
    // The slot's busy flag must be clear again after the timer's actions.
    EXPECT_FALSE(timer.GetSlotBusy(TMasterTimer::MapUpdateSlot));
    ASSERT_TRUE(map.Sheet()->Shown());
    TBitmap start;
    form.RenderClient(start);
    EXPECT_EQ(CompareWithGolden(start, "movingmap_start.png"), 0);

    // The aircraft flies east-north-east, past the sheet's bump zone.
    TCoordConvert& c = *instruments.Converter;
    // A current extrapolation with non-zero speed lets the instrument tick steer and recentre the
    // map.
    c.ExtrapolationStale = false;
    c.ExtrapolatedTrack.Speed = 40;
    instruments.SetTrackVector(TDirectionVector::FromAngle(70));
    TGeoPoint at = Home;
    // Eight 600 ms steps of 19 east and 7 north each. Every step outlasts the 500 ms update
    // interval, so each one recentres, and the total of 152 east and 56 north carries the view far
    // enough for sheet S2 to replace the first.
    for (int step = 0; step < 8; ++step) {
        at = Shifted(at, 19, 7);
        c.ExtrapolatedPosition = {at.Lati, at.Longi, 0, 0};
        clock.Advance(600);
        instruments.update(TNavInstruments::TickPanels);
        timer.Tick();
    }
    // Extra ticks let the replacement sheet finish and be shown.
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        timer.Tick();
    }
    EXPECT_EQ(map.Sheet()->Name(), "S2");
    EXPECT_TRUE(map.Sheet()->Shown());
    EXPECT_EQ(map.ViewCenter().Lati, at.Lati);
    // Repaints so the rendered client shows the final layer.
    map.Layer()->Repaint();
    TBitmap moved;
    form.RenderClient(moved);
    EXPECT_EQ(CompareWithGolden(moved, "movingmap_moved.png"), 0);

    // Asking for no kinds frees the map code, which takes its panel off the form.
    instruments.SetInstruments(0);
    EXPECT_EQ(form.FindComponent("panelMovingMap"), nullptr);
}

TEST_F(MovingMapTest, DataLineShowsTheGpsStateOrTheDistanceToTheTarget) {
    auto code = MakeCode();
    converter.ExtrapolationStale = false;
    converter.ExtrapolatedPosition = {Home.Lati, Home.Longi, 0, 0};

    // With GPSStatus still 0, a silent receiver is reported ahead of the missing fix.
    code->ReceiverNotSending = true;
    code->UpdateDataLine();
    EXPECT_EQ(code->MapPanel->MapDataLine(), "GPS RECEIVER NOT SENDING!");
    code->ReceiverNotSending = false;
    code->UpdateDataLine();
    EXPECT_EQ(code->MapPanel->MapDataLine(), "NO GPS!");
    // A non-zero status with no target set leaves the line empty.
    code->GPSStatus = 1;
    code->UpdateDataLine();
    EXPECT_EQ(code->MapPanel->MapDataLine(), "");

    // Each case places the target Metres north of Home and checks the unit switch. 999.99999 m
    // rounds to 1000.0 but stays in m, while 1000.5 m shows as km. 100 m is 328.1 ft in both foot
    // kinds, and 1609 m stays in feet at 5278.9 ft for lu_foot. 2000 m becomes 1.2 mi for
    // lu_USFoot.
    struct Case {
        TLengthUnits Units;
        double Metres;
        const char* Text;
    } cases[] = {
        {lu_meter, 999.99999, " 1000.0 m"}, {lu_meter, 1000.5, " 1.0 km"},
        {lu_foot, 100, " 328.1 ft"},        {lu_USFoot, 100, " 328.1 ft"},
        {lu_foot, 1609, " 5278.9 ft"},      {lu_USFoot, 2000, " 1.2 mi"},
    };
    for (const Case& k : cases) {
        const TGeoPoint target = NorthOfHome(k.Metres);
        code->MapPanel->SetTargetPoint(target.Lati, target.Longi);
        code->LengthUnits = k.Units;
        code->UpdateDataLine();
        EXPECT_EQ(code->MapPanel->MapDataLine(), k.Text) << k.Metres;
    }

    // Before the first fix there is no distance to show.
    converter.ExtrapolationStale = true;
    // A reference outside any valid latitude and longitude, so a distance could only come from it;
    // none is shown.
    converter.ReferencePosition = {-100, 720, 0, 0};
    code->GPSStatus = 0;
    code->UpdateDataLine();
    EXPECT_EQ(code->MapPanel->MapDataLine(), "NO GPS!");
}

TEST_F(MovingMapTest, BagsNeedAnAreaAndEveryPassMustFinishBeforeTheSheetIsDrawn) {
    auto code = MakeCode();
    const TGeoPoint bagAt = Shifted(Home, 30, 30);
    code->SetBagList({{0, 0, 1, 1, bagAt.Lati, bagAt.Longi, 0, 0, 0, 0}});
    // The bag pixel is looked up on this sheet's own projection before delivery.
    TSheet& sheet = DeliveredSheet(*code->MapPanel);
    TPoint bagPixel;
    ASSERT_TRUE(sheet.GeoToPixel(bagAt.Longi, bagAt.Lati, bagPixel));

    // No area selected: the bag stays off the sheet, which is still drawn.
    const int32_t noArea = 0;
    // Area 0 counts as no area selected.
    code->SetAreaIDSource(&noArea);
    sheet.DrawStep(); // delivery
    // After delivery the sheet waits for its overlays; the next step finishes it without the bag.
    EXPECT_TRUE(sheet.Pending());
    sheet.DrawStep();
    EXPECT_TRUE(sheet.Drawn());
    // A pixel 4 up and 4 left of the bag's centre, read before any overlay, is the reference for
    // the final check.
    const TColor clean = sheet.Picture()->Canvas()->Pixel(bagPixel.X - 4, bagPixel.Y - 4);

    // Three nav points, each plot overrunning the slice: one point per step.
    std::vector<TGeoPoint> points = {Shifted(Home, -20, 0), Shifted(Home, 0, 20),
                                     Shifted(Home, 20, 0)};
    int plotted = 0;
    // Each point fetch pushes the clock past MAXIMUM_DRAW_TIME, so every plotting pass runs out of
    // its time after one point.
    code->SetNavPoints(TMapPointList([&] { return points.size(); },
                                     [&](size_t i, double& lat, double& lon) {
                                         lat = points[i].Lati;
                                         lon = points[i].Longi;
                                         ++plotted;
                                         clock.Advance(BagConstants().MAXIMUM_DRAW_TIME + 1);
                                     }));
    const int32_t area = 3;
    code->SetAreaIDSource(&area);
    bool drawn = true;
    // True marks a new delivery, which starts the plotting over and leaves drawn as it was.
    code->PlotSheetOverlays(&sheet, drawn, true);
    EXPECT_TRUE(drawn); // a new delivery leaves the flag alone
    std::vector<bool> results;
    // Three continuation passes of one point each, with drawn set only by the pass that plots the
    // last point.
    for (int i = 0; i < 3; ++i) {
        drawn = false;
        code->PlotSheetOverlays(&sheet, drawn, false);
        results.push_back(drawn);
    }
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(plotted, 3);
    EXPECT_EQ(code->PlottedSheet(), &sheet);
    // With area 3 the bag is now painted where the reference pixel was.
    EXPECT_NE(sheet.Picture()->Canvas()->Pixel(bagPixel.X - 4, bagPixel.Y - 4), clean);
}

TEST_F(MovingMapTest, PressOnTheMapRecentresIt) {
    auto code = MakeCode();
    TMap& map = *code->MapPanel;
    form.Show();
    Settle(map);
    form.DispatchMouseDown(mbLeft, 0, 260, 40); // 100 pixels east and 80 north of the centre
    // (260, 40) against the panel centre (160, 120) is 100 east and 80 north. The layer's north
    // edge then lies 120 above the new centre, at 200 north of Home.
    EXPECT_NEAR(map.ViewCenter().Longi, Shifted(Home, 100, 0).Longi, 1e-9);
    EXPECT_NEAR(map.ViewCenter().Lati, Shifted(Home, 0, 80).Lati, 1e-9);
    EXPECT_NEAR(map.Layer()->LayerView().North, Shifted(Home, 0, 200).Lati, 1e-9);
}

TEST_F(MovingMapTest, MapFolderFollowsSimulatorModeAndMustHoldAFramesTable) {
    // In simulator mode the map folder moves to a folder with no frames table yet, so construction
    // throws.
    EXPECT_THROW(
        {
            globals->SimulatorMode = true; // c:\kestsim\map has no frames table
            MakeCode();
        },
        EFrameTableOpenFail);
    // Once a frames table is written there, construction succeeds and the frame server reports
    // that folder.
    sandbox.MakeFolder("C/kestsim/map");
    maptest::WriteFramesAround(sandbox.Native("C/kestsim/map"), Home, 0.01);
    auto code = MakeCode();
    EXPECT_EQ(code->MapPanel->FrameServer()->mapFramebase(), "c:\\kestsim\\map");

    // The background setting alone does not spare the table.
    globals->SimulatorMode = false;
    BagConstants().BACKGROUNDMAP_IS_ENABLED = false;
    std::filesystem::remove(sandbox.Native("D/kestrix/map/frames.db"));
    EXPECT_THROW(MakeCode(), EFrameTableOpenFail);
}

TEST_F(MovingMapTest, ScaleChangesReplaceTheSheet) {
    auto code = MakeCode();
    TMap& map = *code->MapPanel;
    Settle(map);
    // Once settled, no replacement sheet is in progress.
    EXPECT_FALSE(map.drawingASheet() && map.Sheet()->Child() != nullptr);
    // A scale change starts a replacement sheet and the layer shows that it is drawing.
    map.SetScale(6);
    EXPECT_TRUE(map.drawingASheet());
    EXPECT_TRUE(map.Layer()->IndicatingDrawing());
    Settle(map);
    EXPECT_EQ(map.Sheet()->FrameScale(), 64);
    EXPECT_EQ(map.Layer()->Scale(), 6);
    // Centring on the current centre does not start a new sheet.
    map.CenterOn(map.ViewCenter());
    EXPECT_FALSE(map.drawingASheet());
    // An unsupported scale throws and leaves scale 6 in place.
    EXPECT_THROW(map.SetScale(9), EFrameGridError);
    EXPECT_EQ(map.scale(), 6);
}

TEST_F(MovingMapTest, DrawingIsTimeBoxedAndFailuresReachTheMasterTimer) {
    auto code = MakeCode();
    TMap& map = *code->MapPanel;
    // Each delivery step takes 100 ms: the action stops after the second.
    int deliveries = 0;
    // Drawn turns true only on the fourth delivery that is not cancelled, so the sheet needs two
    // actions.
    map.OnNewSheetDelivered = [&](TObject*, bool& drawn, bool cancel) {
        ++deliveries;
        clock.Advance(100);
        drawn = !cancel && deliveries >= 4;
    };
    // Frames are finished by hand so each action goes straight to delivery.
    while (map.Sheet()->FramesLeft() > 0)
        map.DrawStep();
    // Marked busy as the timer does before calling; the action must clear it even when it stops on
    // its time box.
    timer.SetSlotBusy(TMasterTimer::MapUpdateSlot, true);
    map.DrawSheetAction();
    EXPECT_EQ(deliveries, 2);
    EXPECT_FALSE(timer.GetSlotBusy(TMasterTimer::MapUpdateSlot));
    // The second action goes on from delivery 3 and stops when the sheet is drawn at 4.
    map.DrawSheetAction();
    EXPECT_EQ(deliveries, 4);
    EXPECT_TRUE(map.Sheet()->Drawn());
    // A third action shows the drawn sheet.
    map.DrawSheetAction();
    EXPECT_TRUE(map.Sheet()->Shown());

    // The handler throws on real passes only; the action rethrows the failure as EMapError with
    // ":DrawSheetAction" appended.
    map.OnNewSheetDelivered = [](TObject*, bool&, bool cancel) {
        if (!cancel)
            throw Exception("overlay broke");
    };
    // Replotting makes the next action deliver again, which reaches the throwing handler.
    map.ReplotSheets();
    timer.SetSlotBusy(TMasterTimer::MapUpdateSlot, true);
    try {
        map.DrawSheetAction();
        FAIL() << "no error";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "overlay broke:DrawSheetAction");
    }
    // The busy flag is cleared on the error path too.
    EXPECT_FALSE(timer.GetSlotBusy(TMasterTimer::MapUpdateSlot));
}

TEST_F(MovingMapTest, CorruptFramesAndTablesAreClearErrors) {
    // A frame whose bytes are no bitmap fails the drawing step that reaches it.
    const int32_t row = FrameLatIndex(32, Home.Lati);
    WriteFramesTable(sandbox.Native("D/kestrix/map"),
                     {{32, row, FrameLongIndex(32, row, Home.Longi), "garbage", false}});
    auto code = MakeCode();
    try {
        // Five actions are enough to reach that frame; the message names both the action and the
        // frame.
        for (int i = 0; i < 5; ++i)
            code->DrawSheetAction();
        FAIL() << "the bad frame was drawn";
    } catch (const EMapError& e) {
        EXPECT_NE(e.Message().find("DrawSheetAction"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("Map frame 32/"), std::string::npos) << e.Message();
    }
    // Freed before the table file is overwritten.
    code.reset();

    // A frames table that is no table at all.
    sandbox.MakeFile("D/kestrix/map/frames.db", std::string(4096, 'x'));
    EXPECT_THROW(MakeCode(), EFrameTableOpenFail);
}
