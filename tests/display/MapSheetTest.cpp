/*
 * Exercises TSheet, a map picture assembled from 256-pixel frames that a Tframeserver reads from a
 * frames table in a temporary folder. SetUp writes scale-32 frames around Home, leaving one out
 * and storing another run-length coded. MakeSheet places and hooks a sheet so that handover events
 * move root to the new sheet and shown events go to log. DrawStep advances a sheet one stage per
 * call: frames into the mosaic, the mosaic onto the picture, the overlays, then showing.
 * StepUntilSettled repeats it on the current root.
 */
#include "DisplayTestUtil.h"
#include "display/TSheet.h"
#include "display/Tframeserver.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TPanel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace displaytest;

namespace {

const TGeoPoint Home{49.21, -122.69, 0, 0};

// A frame: black with a white outline of its 256-pixel cell, a diagonal and
// a square whose size tells the frames apart.
std::string MarkedFrame(int32_t row, int32_t col) {
    TBitmap frame(260, 260, pf1bit);
    TCanvas& c = *frame.Canvas();
    c.Brush.Color = clBlack;
    c.FillRect(Rect(0, 0, 260, 260));
    c.Pen.Color = clWhite;
    c.Brush.Style = bsClear;
    c.Rectangle(0, 0, 256, 256);
    c.MoveTo(0, 0);
    c.LineTo(256, 256);
    c.Brush.Style = bsSolid;
    c.Brush.Color = clWhite;
    // The mark is 8 + 8 x ((row x 3 + col) % 5) pixels, so neighbouring columns in a row differ in
    // size and the golden image shows whether frames land in their places.
    const int mark = 8 + ((row * 3 + col) % 5) * 8;
    c.FillRect(Rect(100, 30, 100 + mark, 30 + mark));
    const std::vector<uint8_t> bytes = frame.SaveToBytes();
    return std::string(bytes.begin(), bytes.end());
}

struct MapSheetTest : ::testing::Test {
    TempFolder folder;
    TForm form{nullptr};
    TPanel* panel = nullptr;
    Tframeserver* server = nullptr;
    TSheet* root = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        // Every frame around Home at scale 32, except one; one is run-length coded.
        std::vector<FrameRow> rows;
        // These rows and the columns spanning longitudes -123.2 to -122.2 hold every frame the
        // Home sheet needs, so only the skipped one is absent, as the frame count in the first
        // test expects.
        for (int32_t row = 2220; row <= 2236; ++row)
            for (int32_t col = FrameLongIndex(32, row, -123.2);
                 col <= FrameLongIndex(32, row, -122.2); ++col) {
                if (row == 2229 && col == FrameLongIndex(32, row, -122.69))
                    continue; // missing: the background tile shows
                const bool coded = row == 2227 && col == FrameLongIndex(32, row, -122.69);
                const std::string bmp = MarkedFrame(row, col);
                rows.push_back({32, row, col, coded ? RleEncode(bmp) : bmp, coded});
            }
        WriteFramesTable(folder.Path(), rows);

        form.SetBorderStyle(bsNone);
        panel = MakeOnScreen<TPanel>(form);
        panel->SetBevelOuter(bvNone);
        panel->SetColor(clBlack);
        panel->SetBounds(0, 0, 320, 240);
        server = TComponent::CreateOwned<Tframeserver>(panel, folder.Path());
        server->MapBaseEnabled = true;
    }

    TSheet* MakeSheet(const TGeoPoint& center, bool withServer = true) {
        auto* sheet = TComponent::CreateOwned<TSheet>(panel);
        sheet->SetName("S1");
        sheet->SetParent(panel);
        sheet->SetVisible(false);
        // A handover makes the new sheet the root, which keeps StepUntilSettled driving the sheet
        // still in use.
        sheet->OnDestroySheetEvent = [this](TSheet* child) {
            log.push_back("handover to " + child->Name());
            root = child;
        };
        sheet->OnSheetCompletedEvent = [this](TObject* s) {
            log.push_back("shown " + static_cast<TSheet*>(s)->Name());
        };
        // MakeSheet without a server throws EFrameserverNotSet, as FailuresAreClearErrors expects.
        if (withServer)
            sheet->SetFrameServer(server);
        root = sheet;
        sheet->PlaceAt(center);
        sheet->BuildFrameStack();
        return sheet;
    }

    // Steps the root until no sheet of the chain is left to show; the number of steps.
    int StepUntilSettled(int limit = 500) {
        int steps = 0;
        // The loop runs while the root is unshown or still has a child in the making; the limit of
        // 500 keeps a sheet that never settles from hanging the test.
        while ((!root->Shown() || root->Child() != nullptr) && steps < limit) {
            root->DrawStep();
            ++steps;
        }
        return steps;
    }

    TGeoPoint Moved(const TSheet& s, double pixelsEast, double pixelsNorth) {
        TGeoPoint p = s.Center();
        // The view's span in degrees over the panel's 320 x 240 pixels turns pixel offsets into
        // degrees, with north positive.
        p.Longi += pixelsEast * (s.View().East - s.View().West) / 320;
        p.Lati += pixelsNorth * (s.View().North - s.View().South) / 240;
        return p;
    }
};

} // namespace

TEST_F(MapSheetTest, DrawsFramesThenWaitsForOverlaysThenShows) {
    std::vector<bool> deliveries;
    TSheet* sheet = TComponent::CreateOwned<TSheet>(panel);
    sheet->SetName("S1");
    sheet->SetParent(panel);
    sheet->SetVisible(false);
    sheet->SetFrameServer(server);
    sheet->OnSheetToBeDrawnEvent = [&](TObject*, bool& drawn, bool cancel) {
        deliveries.push_back(cancel);
        drawn = deliveries.size() == 3; // the overlays take two more steps
    };
    sheet->PlaceAt(Home);
    // 832 x 752 is the 320 x 240 panel plus 256 pixels on every side, the margin that later places
    // the sheet at -256, -256.
    EXPECT_EQ(sheet->Width(), 832);
    EXPECT_EQ(sheet->Height(), 752);
    sheet->BuildFrameStack(); // draws the first frame at once
    // BuildFrameStack already drew one frame, so the total is the frames left plus one.
    const size_t frames = sheet->FramesLeft() + 1;
    EXPECT_EQ(server->FramesRead(), 1);

    while (sheet->FramesLeft() > 0)
        sheet->DrawStep();
    EXPECT_TRUE(deliveries.empty());
    sheet->DrawStep(); // the mosaic goes onto the picture
    EXPECT_TRUE(sheet->Pending());
    EXPECT_FALSE(sheet->Visible());
    sheet->DrawStep();
    sheet->DrawStep();
    // The first delivery comes with cancel set and the next two without it.
    EXPECT_EQ(deliveries, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(sheet->Drawn());
    sheet->DrawStep();
    EXPECT_TRUE(sheet->Shown());
    EXPECT_TRUE(sheet->Visible());
    // One fewer frame was read than the sheet needs, because the frame skipped in SetUp is not in
    // the table.
    EXPECT_EQ(server->FramesRead(), static_cast<int32_t>(frames) - 1);

    // The view: the centre in the middle of the panel, the missing frame black at the top.
    TBitmap view;
    sheet->CopyViewTo(view);
    EXPECT_EQ(CompareWithGolden(view, "map_sheet_view.png"), 0);
    TBitmap shot;
    form.Show();
    form.RenderClient(shot);
    EXPECT_EQ(DifferentPixels(shot, view), 0);
}

TEST_F(MapSheetTest, WithoutOverlayHandlerTheNextStepMarksDrawn) {
    TSheet* sheet = MakeSheet(Home);
    while (sheet->FramesLeft() > 0)
        sheet->DrawStep();
    sheet->DrawStep();
    EXPECT_TRUE(sheet->Pending());
    sheet->DrawStep();
    // With no overlay handler, the step after pending marks the sheet drawn, and one more shows
    // it.
    EXPECT_TRUE(sheet->Drawn());
    EXPECT_FALSE(sheet->Pending());
    sheet->DrawStep();
    EXPECT_EQ(log, std::vector<std::string>{"shown S1"});

    // A replot delivers the clean mosaic again.
    sheet->Replot();
    EXPECT_TRUE(sheet->Pending());
    EXPECT_FALSE(sheet->Shown());
}

TEST_F(MapSheetTest, MovingWithinTheSheetRepositionsIt) {
    TSheet* sheet = MakeSheet(Home);
    StepUntilSettled();
    const TRect before = sheet->BoundsRect();
    EXPECT_EQ(before.Left, -256);
    EXPECT_EQ(before.Top, -256);

    TGeoPoint same = sheet->Center();
    same.Alti = 500;
    same.Time = 40000;
    sheet->MoveTo(same); // same place: nothing, not even the altitude
    EXPECT_EQ(sheet->Center().Alti, 0);

    sheet->MoveTo(Moved(*sheet, 50, -20));
    EXPECT_FALSE(sheet->Bumped());
    // Fifty pixels east and twenty south move the sheet 50 left and 20 up from -256, -256.
    EXPECT_NEAR(sheet->Left(), -306, 1);
    EXPECT_NEAR(sheet->Top(), -276, 1);

    // Far off the sheet: marked off, and positions beyond 30000 pixels are refused.
    TGeoPoint far = Home;
    far.Longi += 20;
    const TRect placed = sheet->BoundsRect();
    sheet->MoveTo(far);
    // Twenty degrees away puts the sheet off, and Reposition then leaves its bounds unchanged.
    EXPECT_TRUE(sheet->Off());
    sheet->Reposition();
    EXPECT_EQ(sheet->BoundsRect(), placed);
}

TEST_F(MapSheetTest, BumpedSheetIsReplacedOnceTheChildIsShown) {
    TSheet* first = MakeSheet(Home);
    StepUntilSettled();
    std::vector<std::string> events;
    first->OnHitOnBumpZone = [&](TObject*) { events.push_back("bump"); };
    first->OnOverrun = [&](bool over) { events.push_back(over ? "overrun" : "inside"); };

    first->MoveTo(Moved(*first, 140, 0));
    // A move of 140 pixels east enters the bump zone: a hidden child S2 with sheet number 2 is
    // started and only OnHitOnBumpZone fires.
    EXPECT_TRUE(first->Bumped());
    ASSERT_NE(first->Child(), nullptr);
    TSheet* child = first->Child();
    EXPECT_EQ(child->Name(), "S2");
    EXPECT_EQ(child->SheetNumber(), 2);
    EXPECT_FALSE(child->Visible());
    EXPECT_EQ(events, std::vector<std::string>{"bump"});

    // Settling finishes the child, hands the root over to it and detaches it from its parent.
    StepUntilSettled();
    EXPECT_EQ(root, child);
    EXPECT_EQ(child->ParentSheet(), nullptr);
    EXPECT_TRUE(child->Visible());
    EXPECT_EQ(log.back(), "handover to S2");
    // Only frames the new sheet fetched stay cached.
    EXPECT_EQ(server->SheetsInUse(), 0b100);
    EXPECT_EQ(server->KeptEntries(), static_cast<int32_t>(server->CacheCount()));
}

TEST_F(MapSheetTest, OverrunOfTheViewIsReportedOnceEachWay) {
    TSheet* sheet = MakeSheet(Home);
    StepUntilSettled();
    std::vector<bool> overruns;
    sheet->OnOverrun = [&](bool over) { overruns.push_back(over); };
    const TGeoPoint start = sheet->Center();
    sheet->MoveTo(Moved(*sheet, 0, 300)); // the view's top edge is off the sheet
    sheet->MoveTo(Moved(*sheet, 0, 10));
    EXPECT_EQ(overruns, std::vector<bool>{true});
    TGeoPoint back = start;
    back.Lati += 100 * (sheet->View().North - sheet->View().South) / 240;
    // Back to 100 pixels north of the start the view is inside again, reported once as false.
    sheet->MoveTo(back);
    EXPECT_EQ(overruns, (std::vector<bool>{true, false}));
}

TEST_F(MapSheetTest, SheetOffItsVisibleZoneGivesWayAtOnce) {
    TSheet* first = MakeSheet(Home);
    StepUntilSettled();
    int notVisible = 0;
    first->OnNotVisible = [&](TObject*) { ++notVisible; };
    TGeoPoint far = Home;
    far.Lati += 0.5;
    // Half a degree north leaves the sheet's visible zone: it turns off, OnNotVisible fires once
    // and a child is started.
    first->MoveTo(far);
    EXPECT_TRUE(first->Off());
    EXPECT_EQ(notVisible, 1);
    TSheet* child = first->Child();
    ASSERT_NE(child, nullptr);
    // One step hands over at once, before the child has drawn all its frames.
    root->DrawStep();
    EXPECT_EQ(root, child);
    EXPECT_GT(child->FramesLeft(), 0u); // handed over before the child finished
}

TEST_F(MapSheetTest, ScaleChangeReachesTheWholeChain) {
    TSheet* first = MakeSheet(Home);
    // Each StartReplacement adds a child at the end of the chain, so two calls give S1, S2 and S3,
    // with the middle one marked bumped.
    first->StartReplacement();
    first->StartReplacement();
    TSheet* second = first->Child();
    ASSERT_NE(second, nullptr);
    TSheet* third = second->Child();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->Name(), "S3");
    EXPECT_TRUE(second->Bumped());
    // Setting the scale on the first sheet reaches the whole chain: scale 6 gives frame scale 64
    // and a pixel factor of 4096 for each sheet.
    first->SetMapscale(6);
    for (TSheet* s : {first, second, third}) {
        EXPECT_EQ(s->FrameScale(), 64) << s->Name();
        EXPECT_EQ(s->PixelFactor(), 4096) << s->Name();
    }
    // Sheet numbers rotate through three; the fourth living sheet shares the first's.
    EXPECT_EQ(third->SheetNumber(), 0);
}

TEST_F(MapSheetTest, CoordinatesMapBothWays) {
    TSheet* sheet = MakeSheet(Home);
    TPoint p;
    ASSERT_TRUE(sheet->GeoToPixel(Home.Longi, Home.Lati, p));
    // Home lands in the middle of the 832 x 752 sheet, at 416, 376.
    EXPECT_NEAR(p.X, 416, 1);
    EXPECT_NEAR(p.Y, 376, 1);
    const TGeoPoint back = sheet->PixelToGeo(p.X, p.Y);
    // With MapFixture's scale-5 figures, 4096 pixels per degree of latitude and 4096 x cos(lat) of
    // longitude, about 2677 at Home, each tolerance is a little over one pixel.
    EXPECT_NEAR(back.Lati, Home.Lati, 1.0 / 4096);
    EXPECT_NEAR(back.Longi, Home.Longi, 1.0 / 2600);
    EXPECT_FALSE(sheet->GeoToPixel(Home.Longi + 1, Home.Lati, p));
    EXPECT_FALSE(sheet->GeoToPixel(Home.Longi, Home.Lati - 1, p));

    TGeoPoint pressed;
    sheet->OnSheetMouseDown = [&](TObject*, TMouseButton, TShiftState, const TGeoPoint& at) {
        pressed = at;
    };
    sheet->MouseDown(mbLeft, 0, 0, 0);
    TSheetBounds b;
    ASSERT_TRUE(sheet->GetBounds(b));
    // A press at the sheet's 0, 0 reports its north-west corner as GetBounds gives it.
    EXPECT_DOUBLE_EQ(pressed.Lati, b.North);
    EXPECT_DOUBLE_EQ(pressed.Longi, b.West);
}

TEST_F(MapSheetTest, FramesOutsideTheMosaicAreClippedOrLeftOut) {
    TSheet* sheet = MakeSheet(Home);
    TBitmap before;
    before.Assign(sheet->Mosaic());
    // Row 2300, column 5 lies far outside the mosaic, so the draw leaves it unchanged.
    sheet->DrawFrame(2300, 5); // far north and west: nothing to copy
    TBitmap after;
    after.Assign(sheet->Mosaic());
    EXPECT_EQ(DifferentPixels(before, after), 0);
    // The northern row starts above the mosaic and is copied clipped.
    EXPECT_NO_THROW(StepUntilSettled());
}

TEST_F(MapSheetTest, FailuresAreClearErrors) {
    auto* unplaced = TComponent::CreateOwned<TSheet>(panel);
    unplaced->SetName("S9");
    unplaced->SetParent(panel);
    try {
        unplaced->BuildFrameStack();
        FAIL() << "no coordinates";
    } catch (const ENoCoordsSet& e) {
        EXPECT_STREQ(e.what(), "the Coords of this sheet haven't been set");
    }
    EXPECT_THROW(MakeSheet(Home, false), EFrameserverNotSet);

    // A coded frame whose bytes are no bitmap: the step fails naming the frame.
    TempFolder bad;
    const int32_t col = FrameLongIndex(32, 2228, -122.69);
    WriteFramesTable(bad.Path(), {{32, 2228, col, RleEncode("not a bitmap"), true}});
    // Clearing the cache and switching the frame base keep frames read earlier from hiding the bad
    // one.
    server->ClearCache();
    server->SetMapFramebase(bad.Path());
    TSheet* sheet = TComponent::CreateOwned<TSheet>(panel);
    sheet->SetName("S1");
    sheet->SetParent(panel);
    sheet->SetFrameServer(server);
    sheet->PlaceAt(Home);
    root = sheet;
    try {
        sheet->BuildFrameStack();
        StepUntilSettled();
        // The forty extra steps keep stepping in case settling ends before the bad frame is drawn;
        // the error must name it as scale, row and column, 32/2228/col.
        for (int i = 0; i < 40; ++i)
            sheet->DrawStep();
        FAIL() << "the bad frame was drawn";
    } catch (const ESheetFrameError& e) {
        EXPECT_NE(std::string(e.what()).find("32/2228/" + std::to_string(col)), std::string::npos)
            << e.what();
    }
}
