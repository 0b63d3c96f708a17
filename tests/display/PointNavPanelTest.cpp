/*
 * Tests the curve-navigation guidance panel on the fixture's form, with a coordinate state centred
 * on Home. Each fixture test sets the fix status, speed, direction vectors and a target through
 * the panel's fields and setters. It then either calls Update and compares the picture with a
 * golden image, or reads values the panel derives, such as BagDistance, the near-bag lists, the
 * frozen direction and the antenna offset. Targets and bags are placed with Moved, so offsets are
 * plain metres north and east. The static text, scale and clipping helpers are tested without a
 * panel.
 */
#include "PointNavFixture.h"
#include "display/TCurveNav.h"
#include "platform/rtl/TDateTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace displaytest;

namespace {

// X points east and Y north, so a Direction().X of 1 means east.
const TDirectionVector North{0, 1, 0};
const TDirectionVector East{1, 0, 0};

class PointNavPanelTest : public PointNavFixture {
protected:
    void SetUp() override {
        Prepare(converter);
        panel = MakePanel();
    }

    // The form owns each panel, so a test frees one early only through FreeComponent. A panel
    // reads the antenna offset file when made, which is why the offset tests write the file before
    // calling this.
    TCurveNav* MakePanel() {
        auto* made = TComponent::CreateOwned<TCurveNav>(&form);
        made->SetParent(&form);
        made->Converter = &converter;
        made->ShowCompassText = true;
        // Without a compass the direction then stays fixed at speed 0 or within 1 m of the target,
        // which the frozen-direction test relies on. The rule test sets its own limits.
        made->MinDistanceAwayFixDirection = 1;
        made->MinSpeedFixDirection = 0;
        made->MinSpeedUseCompass = 15;
        // Bags farther than 100 m from the target are left out of the near lists.
        made->SetBagRadius(100);
        TBitmap tree, picked, navPoint;
        LoadBitmapResource("TREE_ICON", tree);
        LoadBitmapResource("PICKED_TREE_ICON", picked);
        LoadBitmapResource("NAVPT_ICON", navPoint);
        made->SetTreeIcons(tree, picked);
        made->SetNavPointIcon(navPoint);
        return made;
    }

    // The aircraft at Home moving along `direction`, a target north and east
    // of it, and one position more so that the direction rule sees the distance.
    void Fly(const TDirectionVector& direction, float speed, double north, double east) {
        panel->TrackVector = direction;
        // Heading and track are set alike, so the drawing does not depend on which one the rule
        // picks.
        panel->HeadingVector = direction;
        panel->Speed = speed;
        panel->SetCurrentPosition(Home);
        const TGeoPoint target = Moved(Home, north, east);
        panel->SetTargetPosition(target.Lati, target.Longi);
        panel->SetbagLocationIsSet(true);
        panel->SetCurrentPosition(Home);
        panel->SetCurrentPosition(Home);
    }

    // A usable fix, deploying towards bag `bag` of line `line`.
    void DeployTowards(int32_t line, int32_t bag) {
        // Status 2 counts as a usable fix in these tests, and the line and bag ids give the label
        // "line: L bag: B".
        panel->GPSStatus = 2;
        panel->InDeployMode = true;
        panel->LineId = line;
        panel->BagId = bag;
    }

    void WriteOffsetFile(const std::vector<float>& values, size_t bytes) {
        // Writes the floats' raw bytes and keeps only the first `bytes` of them, so 8 of 12 bytes
        // leaves a record one value short.
        std::string data(values.size() * sizeof(float), '\0');
        std::memcpy(data.data(), values.data(), data.size());
        sandbox.MakeFile("C/Kestrix/aoffset.dat", data.substr(0, bytes));
    }

    TCoordConvert converter;
    TCurveNav* panel = nullptr;
};

TBagRecord Bag(int32_t line, int32_t point, const TGeoPoint& p, bool placed) {
    TBagRecord bag;
    bag.LineID = line;
    bag.PointID = point;
    bag.Lati = p.Lati;
    bag.Longi = p.Longi;
    // Only the position, the ids and the placed flag are set; other fields keep their defaults.
    bag.IsPlaced = placed ? 1 : 0;
    return bag;
}

} // namespace

// --- the drawing

TEST_F(PointNavPanelTest, TargetAheadWithBagsAroundIt) {
    const TGeoPoint target = Moved(Home, 30, 8);
    const std::vector<TBagRecord> bags = {
        Bag(3, 7, target, false),
        Bag(3, 8, Moved(target, 0, 20), true),
        Bag(3, 6, Moved(target, 0, -20), false),
        Bag(4, 7, Moved(target, 40, 0), false),
        Bag(9, 9, Moved(target, 400, 0), false), // beyond the bag radius
    };
    const std::vector<TGeoPoint> nsBags = {Moved(target, -30, -30)};
    panel->BagList = &bags;
    panel->NSBagList = &nsBags;
    DeployTowards(3, 7);
    Fly(North, 10, 30, 8);
    panel->Update();
    EXPECT_TRUE(panel->GuidanceShown);
    EXPECT_EQ(panel->NearBags().size(), 4u);
    EXPECT_EQ(panel->pointName, "line: 3 bag: 7");
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "pointnav_ahead.png"), 0);
}

TEST_F(PointNavPanelTest, TargetBehindWhileTheDirectionIsFrozen) {
    // Moving east, then stopped without a compass: east stays up.
    panel->GPSStatus = 1;
    panel->LengthUnits = lu_foot;
    panel->SpeedUnits = spdu_MPH;
    panel->NamedPoint = true;
    panel->pointName = "HOME";
    panel->isRetrieving = true;
    Fly(East, 10, -20, -150);
    EXPECT_FALSE(panel->DirectionFrozen);
    // Moving east at 10 m/s the direction is live. Speed 0 then reaches MinSpeedFixDirection of 0,
    // so the later northward track is ignored.
    panel->Speed = 0;
    panel->TrackVector = North;
    panel->SetCurrentPosition(Home);
    EXPECT_TRUE(panel->DirectionFrozen);
    EXPECT_EQ(panel->Direction().X, 1);
    panel->Update();
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "pointnav_behind.png"), 0);
}

TEST_F(PointNavPanelTest, FarTargetShortensTheLineAndLeavesOutWhatIsOffScreen) {
    const TGeoPoint target = Moved(Home, 0, 5000);
    const std::vector<TBagRecord> bags = {Bag(1, 1, Moved(target, 0, 10), false)};
    panel->BagList = &bags;
    panel->GPSStatus = 2;
    panel->SpeedUnits = spdu_KPH;
    panel->isDeploying = true;
    panel->CompassWorking = true;
    Fly(TDirectionVector::FromAngle(45), 20, 0, 5000);
    // At 20 m/s, above the MinSpeedUseCompass of 15, the track is used even though the compass
    // works.
    EXPECT_FALSE(panel->UsingCompassHeading);
    panel->Update();
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "pointnav_far.png"), 0);
}

// Lines and icons give way round every text instead of running into its
// glyphs: round each text the picture is the same with the guidance as
// without it, and the guidance comes up to that clearance.
TEST_F(PointNavPanelTest, TheGuidanceStandsClearOfTheTexts) {
    const TGeoPoint target = Moved(Home, 30, 0);
    std::vector<TBagRecord> bags;
    for (int i = 0; i < 6; ++i)
        bags.push_back(Bag(1, 101 + i, Moved(target, 10 * i, 0), false));
    panel->BagList = &bags;
    DeployTowards(1, 101);
    Fly(North, 20, 30, 0);
    panel->Update();
    // The guided picture is copied because the next Update redraws into the same bitmap.
    TBitmap guided;
    guided.Assign(panel->Picture());
    // A stale extrapolation hides the guidance but keeps the texts, giving a reference picture of
    // the texts alone.
    converter.ExtrapolationStale = true;
    panel->Update();
    ASSERT_FALSE(panel->GuidanceShown);
    TBitmap& textsOnly = panel->Picture();

    TCanvas& c = *textsOnly.Canvas();
    // Rebuilt the way the panel labels the target: line, bag, then the distance in metres.
    const std::string label =
        "line: 1 bag: 101:  " + TPointNavPanel::DistanceText(panel->BagDistance, lu_meter);
    auto differing = [&](const TRect& r) {
        int n = 0;
        // Both bounds are clamped to the 320 x 240 picture, so boxes grown past the edge do not
        // read outside it.
        for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, 240); ++y)
            for (int x = std::max(r.Left, 0); x < std::min(r.Right, 320); ++x)
                n += guided.Canvas()->Pixel(x, y) != c.Pixel(x, y) ? 1 : 0;
        return n;
    };
    auto grown = [](const TRect& r, int by) {
        return Rect(r.Left - by, r.Top - by, r.Right + by, r.Bottom + by);
    };
    const std::vector<std::pair<TPoint, std::string>> texts = {{Point(10, 5), label},
                                                               {Point(10, 84), "DEPLOYING"}};
    for (const auto& [at, text] : texts) {
        SCOPED_TRACE(text);
        const TSize size = c.TextExtent(text);
        const TRect box = Bounds(at.X, at.Y, size.cx, size.cy);
        EXPECT_EQ(differing(grown(box, 3)), 0);
        EXPECT_GT(differing(grown(box, 5)), 0) << "the guidance crosses the text's place";
    }
}

TEST_F(PointNavPanelTest, SilentReceiverAndNoTarget) {
    panel->GPSStatus = 0;
    panel->ReceiverNotSending = true;
    panel->Speed = 3;
    panel->SetCurrentPosition(Home);
    panel->Update();
    EXPECT_FALSE(panel->GuidanceShown);
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "pointnav_silent.png"), 0);
}

TEST_F(PointNavPanelTest, WithoutFixOnlyTheWarningIsDrawn) {
    panel->GPSStatus = 0;
    panel->isDeploying = true;
    Fly(North, 10, 30, 8);
    panel->Update();
    EXPECT_FALSE(panel->GuidanceShown);
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "pointnav_nofix.png"), 0);

    // A stale extrapolation shows no guidance either, only the texts.
    panel->GPSStatus = 2;
    converter.ExtrapolationStale = true;
    panel->Update();
    EXPECT_FALSE(panel->GuidanceShown);
}

TEST_F(PointNavPanelTest, TrackModeGuidesTowardsTheTrack) {
    panel->SetTrackLoaded(true);
    const TGeoPoint track = Moved(Home, 10, 25);
    panel->TrackPointLati = track.Lati;
    panel->TrackPointLongi = track.Longi;
    panel->TrackTime = EncodeDateTime(2024, 5, 17, 10, 30, 15, 0);
    panel->RackState = 2;
    panel->GPSStatus = 2;
    converter.ExtrapolatedPosition = {Home.Lati, Home.Longi, 0, 0};
    Fly(North, 10, 30, 8);
    panel->Update();
    // With a track loaded the distance reads 1000, not the roughly 31 m to the target that Fly
    // sets.
    EXPECT_EQ(panel->BagDistance, 1000);
    EXPECT_NEAR(panel->OffTrackDistance, std::hypot(10, 25), 0.5);
    // 26.9 m from the track: 125 pixels towards it.
    EXPECT_EQ(panel->TrackEndX, 116);
    // The end point lies 116 right and 46 up, since screen y grows downward. That is about 125
    // pixels long, in the 25-east-to-10-north ratio of the track point's offset.
    EXPECT_EQ(panel->TrackEndY, -46);
    EXPECT_EQ(CompareWithGolden(panel->Picture(), "curvenav_track.png"), 0);
}

// --- the heading-source rule

TEST_F(PointNavPanelTest, DirectionSourceFollowsSpeedCompassAndDistance) {
    struct Case {
        bool compass;
        float speed;
        double distance;
        bool frozen;
        bool usingCompass;
    };
    // Compass below 5 m/s near the target (100 m), or below 3 m/s anywhere;
    // without it the direction stays while at most 3 m/s or near the target.
    const Case cases[] = {
        {true, 2, 50, false, true},   {true, 2, 500, false, true},  {true, 4, 500, false, false},
        {true, 5, 50, false, false},  {true, 20, 50, false, false}, {false, 1, 500, true, false},
        {false, 3, 500, true, false}, {false, 10, 50, true, false}, {false, 10, 500, false, false},
    };
    panel->MinSpeedUseCompass = 5;
    panel->MinSpeedFixDirection = 3;
    panel->MinDistanceAwayFixDirection = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compass << " " << c.speed << " " << c.distance);
        panel->CompassWorking = c.compass;
        // Heading 30° and track 60° differ, so Direction().X shows which source the rule chose.
        const TDirectionVector heading = TDirectionVector::FromAngle(30);
        const TDirectionVector track = TDirectionVector::FromAngle(60);
        panel->HeadingVector = heading;
        panel->TrackVector = track;
        panel->Speed = c.speed;
        panel->SetCurrentPosition(Home);
        const TGeoPoint target = Moved(Home, c.distance, 0);
        panel->SetTargetPosition(target.Lati, target.Longi);
        panel->SetCurrentPosition(Home);
        panel->SetCurrentPosition(Home);
        EXPECT_EQ(panel->DirectionFrozen, c.frozen);
        EXPECT_EQ(panel->UsingCompassHeading, c.usingCompass);
        if (!c.frozen) {
            EXPECT_EQ(panel->Direction().X, c.usingCompass ? heading.X : track.X);
        }
        // Reset the kept direction for the next case.
        panel->CompassWorking = true;
        panel->Speed = 100;
        panel->TrackVector = North;
        panel->SetCurrentPosition(Home);
    }
}

// --- texts

TEST(PointNavTexts, DistanceAndSpeedInTheirUnits) {
    // 1000.0 m stays in metres and 1000.1 switches to kilometres. 1609.344 m, one mile, still
    // prints as 5280 feet, while 1700 m in US feet prints as miles.
    EXPECT_EQ(TPointNavPanel::DistanceText(1000.0f, lu_meter), "1000.0 m");
    EXPECT_EQ(TPointNavPanel::DistanceText(1000.1f, lu_meter), "1.0 km");
    EXPECT_EQ(TPointNavPanel::DistanceText(12.34f, lu_meter), "12.3 m");
    EXPECT_EQ(TPointNavPanel::DistanceText(1609.344f, lu_foot), "5280.0 ft");
    EXPECT_EQ(TPointNavPanel::DistanceText(1700.0f, lu_USFoot), "1.1 mi");
    // 10 m/s is 19.4 knots, 22.4 mph and 36.0 kph, and the kph text carries no "Speed:" prefix.
    EXPECT_EQ(TPointNavPanel::SpeedText(10, spdu_Knots), "Speed: 19.4 knots");
    EXPECT_EQ(TPointNavPanel::SpeedText(10, spdu_MetersPerSecond), "Speed: 10.0 m/s");
    EXPECT_EQ(TPointNavPanel::SpeedText(10, spdu_MPH), "Speed: 22.4 mph");
    EXPECT_EQ(TPointNavPanel::SpeedText(10, spdu_KPH), "36.0 kph");
}

// --- the antenna offset

TEST_F(PointNavPanelTest, AntennaOffsetComesFromTheFirstRecordOnly) {
    // A NaN in the record gives a zero offset, as a missing or short file does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        size_t bytes;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {{2, 3, 1}, 0, {0, 0, 0}},           // empty file
        {{2, 3, 1}, 8, {0, 0, 0}},           // short record
        {{2, 3, 1}, 12, {2, 3, 1}},          // one record
        {{2, 3, 1, 7, 7, 7}, 24, {2, 3, 1}}, // the second has no effect
        {{2, 3, 1, 7, 7, 7}, 20, {2, 3, 1}}, // a short second is no harm
        {{2, nan, 1}, 12, {0, 0, 0}},        // damaged
    };
    for (const Case& c : cases) {
        WriteOffsetFile(c.values, c.bytes);
        TCurveNav* made = MakePanel();
        EXPECT_EQ(made->AntennaOffset(), c.expected) << c.bytes;
        form.FreeComponent(made);
    }
    std::filesystem::remove(sandbox.Native("C/Kestrix/aoffset.dat"));
    EXPECT_EQ(MakePanel()->AntennaOffset(), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(PointNavPanelTest, AntennaOffsetTurnsWithTheDirection) {
    WriteOffsetFile({2, 3, 1}, 12); // 2 m right, 3 m forward, 1 m up
    // The SetUp panel stays on the form. This one is made after the file exists, so it has the
    // offset.
    panel = MakePanel();
    panel->Speed = 10;
    panel->SetCurrentPosition(Home);
    const TGeoPoint target = Moved(Home, 500, 0);
    panel->SetTargetPosition(target.Lati, target.Longi);
    struct Case {
        TDirectionVector direction;
        double north, east;
    };
    // Facing north, 3 m forward and 2 m right are 3 m north and 2 m east. Facing east, the same
    // offset is 3 m east and 2 m south, hence -2 north.
    for (const Case& c : {Case{North, 3, 2}, Case{East, -2, 3}}) {
        panel->TrackVector = c.direction;
        panel->SetCurrentPosition(Home);
        panel->SetCurrentPosition(Home);
        const TGeoPoint expected = Moved(Home, c.north, c.east);
        EXPECT_NEAR(panel->OffsetPosition().Lati, expected.Lati, 1e-9);
        EXPECT_NEAR(panel->OffsetPosition().Longi, expected.Longi, 1e-9);
        EXPECT_EQ(panel->OffsetPosition().Alti, Home.Alti + 1);
        // The target is 500 m north and the distance is measured from the offset position: 497 m
        // facing north, 502 m facing east.
        EXPECT_NEAR(panel->BagDistance, 500 - c.north, 0.5);
    }
}

// --- the bags near the target

TEST_F(PointNavPanelTest, NearBagsAreThoseWithinTheRadiusNearestFirst) {
    const TGeoPoint target = Moved(Home, 200, 0);
    std::vector<TBagRecord> bags = {
        Bag(2, 5, Moved(target, 30, 0), false),  Bag(2, 4, Moved(target, 0, -10), true),
        Bag(1, 9, Moved(target, 0, 10), false),  Bag(1, 3, Moved(target, 0, -10), false),
        Bag(1, 1, Moved(target, 150, 0), false),
    };
    const std::vector<TGeoPoint> nsBags = {Moved(target, 500, 0), Moved(target, 0, 50),
                                           Moved(target, 20, 0)};
    panel->BagList = &bags;
    panel->NSBagList = &nsBags;
    panel->SetCurrentPosition(Home);
    panel->SetTargetPosition(target.Lati, target.Longi);

    std::vector<std::pair<int, int>> order;
    for (const TNearBagRecord& r : panel->NearBags())
        order.emplace_back(r.LineID, r.PointID);
    // Three at 10 m (by line, then point), then 30 m; 150 m is beyond 100 m.
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 3}, {1, 9}, {2, 4}, {2, 5}}));
    const TNearBagRecord& placed = panel->NearBags()[2];
    EXPECT_EQ(placed.IsPlaced, 1);
    // North and east come out in hundredths per metre here: 10 m west reads -0.1 and 30 m north
    // reads 0.3.
    EXPECT_NEAR(placed.East, -0.1, 1e-3);
    EXPECT_NEAR(panel->NearBags()[3].North, 0.3, 1e-3);
    // Non-standard bags are numbered in the order taken.
    ASSERT_EQ(panel->NearNSBags().size(), 2u);
    // The first entry is the 20 m bag, since the second is the 50 m one with East 0.5.
    EXPECT_EQ(panel->NearNSBags()[0].PointID, 1);
    EXPECT_EQ(panel->NearNSBags()[0].LineID, 1);
    EXPECT_NEAR(panel->NearNSBags()[1].East, 0.5, 1e-3);

    // The same target again changes nothing; a new one with the bags gone
    // leaves no bag of the old area around it.
    bags.clear();
    // The bags were cleared, yet the near list keeps four, so an unchanged target does not
    // recompute it.
    panel->SetTargetPosition(target.Lati, target.Longi);
    EXPECT_EQ(panel->NearBags().size(), 4u);
    const TGeoPoint next = Moved(target, 1, 0);
    panel->SetTargetPosition(next.Lati, next.Longi);
    EXPECT_TRUE(panel->NearBags().empty());
    // The non-standard list was not cleared, so the new target one metre away still has its two.
    EXPECT_EQ(panel->NearNSBags().size(), 2u);

    // Without a coordinate state there is no metric: no near bags.
    panel->Converter = nullptr;
    panel->SetTargetPosition(target.Lati, target.Longi);
    EXPECT_TRUE(panel->NearNSBags().empty());
    EXPECT_EQ(panel->TargetPoint().Lati, target.Lati);
}

TEST_F(PointNavPanelTest, ClearingTheTargetForgetsTheDistance) {
    Fly(North, 10, 30, 0);
    EXPECT_NEAR(panel->BagDistance, 30, 0.1);
    panel->SetbagLocationIsSet(false);
    EXPECT_EQ(panel->BagDistance, TPointNavPanel::NoBagDistance);
}

// --- the track panel's geometry

TEST(CurveNavGeometry, TrackScaleGrowsTo160PixelsAt40Metres) {
    struct Case {
        double metres;
        float pixels;
    };
    const Case cases[] = {{0, 0.01f}, {2, 15},    {6, 42.5f}, {38, 156},
                          {40, 160},  {400, 160}, {401, 320}};
    for (const Case& c : cases) {
        // The input is metres over 80 and the result a fraction of 160 pixels. 2 m gives 15 and 40
        // m the full 160, which holds up to 400 m. At 401 m it doubles to 320, and 0 m gives 0.01,
        // not 0.
        const float s = TCurveNav::TrackScale(static_cast<float>(c.metres / 80.0));
        EXPECT_NEAR(s * 160, c.pixels, 1e-3) << c.metres;
    }
}

TEST(CurveNavGeometry, TrackLineIsSquareToTheDirectionAndClipped) {
    // Plus and minus half of the 320 x 240 picture, centred on the origin.
    const TCurveNav::TClipBox box{-160, -120, 160, 120};
    struct Case {
        int dx, dy;
        TCurveNav::TTrackLine line;
    };
    // For (30, -40) the line runs along (40, 30). From (30, -40) it meets x = 160 at y = -40 + 130
    // * 30/40 = 57.5, shown as 58. It meets y = -120 at x = 30 - 80 * 40/30 ≈ -76.7, shown as -77.
    const Case cases[] = {
        {40, 0, {40, -120, 40, 120}},     // straight right: a vertical line
        {0, -50, {-160, -50, 160, -50}},  // straight ahead: a horizontal line
        {30, -40, {160, 58, -77, -120}},  // steep: y from x
        {50, 10, {76, -120, 28, 120}},    // flat: x from y
        {200, 200, {200, 200, 200, 200}}, // misses the box: the end point only
    };
    for (const Case& c : cases) {
        const TCurveNav::TTrackLine l = TCurveNav::ClipTrackLine(c.dx, c.dy, box);
        EXPECT_EQ(std::vector<int>({l.X1, l.Y1, l.X2, l.Y2}),
                  std::vector<int>({c.line.X1, c.line.Y1, c.line.X2, c.line.Y2}))
            << c.dx << "," << c.dy;
    }
}
