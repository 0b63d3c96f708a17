#include "display/TNearPoint.h"
#include "platform/app/TApplication.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double Minute = 1.0 / 1440;

struct Result {
    TDoublePoint Near;
    double Distance = -1;
    int32_t Poly = -1;
    double Time = -1;
    int Events = 0;
};

// A path through the given points, one minute apart, on path `poly`.
void AddPath(TNearPoint& np, int32_t poly, const std::vector<TDoublePoint>& points,
             double start = 0) {
    for (size_t i = 0; i + 1 < points.size(); ++i)
        np.AddSegment(poly, points[i], points[i + 1], start + i * Minute, start + (i + 1) * Minute,
                      0, 0);
}

struct NearPointTest : ::testing::Test {
    TNearPoint np{nullptr};
    Result result;
    void SetUp() override {
        np.onGotNearPt = [this](TObject*, const TDoublePoint&, const TDoublePoint& nearpt,
                                double distance, int32_t poly, double gpsNow) {
            result = {nearpt, distance, poly, gpsNow, result.Events + 1};
        };
        // An L: east 0.01 degree, then north 0.01 degree, 100 m of altitude gained.
        AddPath(np, 7, {{0, 0, 0}, {0.01, 0, 50}, {0.01, 0.01, 100}});
    }
};

} // namespace

TEST_F(NearPointTest, NearestPointOnASegmentOrAtAVertex) {
    np.DirectionVectorX = -1;
    np.FindNearPoint({0.0025, 0.001, 0});
    EXPECT_EQ(result.Events, 1);
    EXPECT_NEAR(result.Near.X, 0.0025, 1e-12);
    EXPECT_NEAR(result.Near.Y, 0, 1e-12);
    EXPECT_NEAR(result.Near.Z, 12.5, 1e-9);
    EXPECT_NEAR(result.Distance, 0.001, 1e-12);
    EXPECT_NEAR(result.Time, 0.25 * Minute, 1e-12);
    EXPECT_EQ(result.Poly, 7);
    EXPECT_EQ(np.DirectionSign(), -1); // flying against the segment

    // Exactly on the first fix: the start point, its time and no direction.
    np.FindNearPoint({0, 0, 0});
    EXPECT_EQ(result.Distance, 0);
    EXPECT_EQ(result.Time, 0);
    EXPECT_EQ(np.DirectionSign(), 0);
    EXPECT_EQ(np.AnticipVectorx(), 1);
    EXPECT_EQ(np.AnticipVectory(), 0);

    // Beyond the corner neither projection counts (D > length, D <= 0): the corner
    // is reached as the second segment's start point.
    np.FindNearPoint({0.02, -0.001, 0});
    EXPECT_EQ(result.Near.X, 0.01);
    EXPECT_EQ(result.Near.Y, 0);
    EXPECT_EQ(result.Time, Minute);
    EXPECT_EQ(np.DirectionSign(), 0);
}

TEST(NearPoint, UnusableSegmentsAreReachedOnlyThroughTheirStart) {
    struct Case {
        const char* Name;
        double Seconds; // duration of a 0.01 degree segment
        uint8_t Kind;
    } cases[] = {
        {"usable", 60, TPathSegment::Usable},
        {"time gap", 200, TPathSegment::TimeGap},
        {"backwards", -60, TPathSegment::TimeBackwards},
        {"too fast", 1, TPathSegment::Degenerate},
        {"no duration", 0, TPathSegment::Degenerate},
    };
    for (const auto& c : cases) {
        TNearPoint np(nullptr);
        np.AddSegment(1, {0, 0, 0}, {0.01, 0, 0}, 1.0, 1.0 + c.Seconds / 86400, 0, 0);
        uint8_t kind = 99;
        np.ForEachSegment([&](const TPathSegment& s) { kind = s.SegmentKind; });
        EXPECT_EQ(kind, c.Kind) << c.Name;
        np.FindNearPoint({0.006, 0.001, 0});
        EXPECT_EQ(np.NearPoint().X, c.Kind == TPathSegment::Usable ? 0.006 : 0.0) << c.Name;
    }
}

TEST(NearPoint, LongitudeScalingWeighsLongitudeByTheCosine) {
    for (bool scaling : {false, true}) {
        TNearPoint np(nullptr);
        np.longitudeScaling = scaling;
        // Two paths leading away from the query: one 0.002 degree east, one 0.0015 north.
        np.AddSegment(1, {0.002, 60, 0}, {0.003, 60, 0}, 0, Minute, 0, 0);
        np.AddSegment(2, {0, 60.0015, 0}, {0, 60.0025, 0}, 0, Minute, 0, 0);
        np.FindNearPoint({0, 60, 0});
        EXPECT_EQ(np.polyID, scaling ? 1 : 2);
        EXPECT_NEAR(np.nearDistance(), scaling ? 0.001 : 0.0015, 1e-9);
    }
}

TEST_F(NearPointTest, PositionAtTime) {
    struct Case {
        double Time;
        double X, Y, Z;
    } found[] = {
        {0.5 * Minute, 0.005, 0, 25},
        {Minute, 0.01, 0, 50},            // an end time belongs to the next segment
        {2 * Minute, 0.01, 0.01, 100},    // the last segment keeps its end time
        {0.25 * Minute, 0.0025, 0, 12.5}, // walking back from the cursor
    };
    for (const auto& c : found) {
        np.PositionAtTime(c.Time);
        EXPECT_NEAR(np.ThisPoint().X, c.X, 1e-8) << c.Time;
        EXPECT_NEAR(np.ThisPoint().Y, c.Y, 1e-8) << c.Time;
        EXPECT_NEAR(np.ThisPoint().Z, c.Z, 1e-4) << c.Time;
        EXPECT_EQ(np.NowEstimate, c.Time);
    }
    // Outside the path (and in a gap between two paths) nothing is found:
    // latitude and longitude stay, the altitude says so.
    AddPath(np, 8, {{1, 1, 0}, {1.01, 1, 0}}, 10 * Minute);
    for (double t : {-Minute, 5 * Minute, 12 * Minute}) {
        np.PositionAtTime(0.5 * Minute);
        np.PositionAtTime(t);
        EXPECT_EQ(np.ThisPoint().X, 0.005) << t;
        EXPECT_EQ(np.ThisPoint().Z, TNearPoint::NoPosition) << t;
    }
}

TEST_F(NearPointTest, PathStartAndEndTimes) {
    AddPath(np, 9, {{1, 1, 0}, {1.001, 1, 0}, {1.002, 1, 0}}, 10 * Minute);
    np.polyID = 7;
    EXPECT_EQ(np.PolyStartTime(), 0);
    EXPECT_EQ(np.PolyEndTime(), 2 * Minute);
    np.polyID = 9; // the last path of the list has an end time too
    EXPECT_EQ(np.PolyStartTime(), 10 * Minute);
    EXPECT_EQ(np.PolyEndTime(), 12 * Minute);
    np.polyID = 8;
    EXPECT_EQ(np.PolyStartTime(), 0);
    EXPECT_EQ(np.PolyEndTime(), 0);
}

TEST_F(NearPointTest, DeletingAVertexJoinsItsNeighbours) {
    // A third point: east again from the corner.
    np.AddSegment(7, {0.01, 0.01, 100}, {0.02, 0.01, 100}, 2 * Minute, 3 * Minute, 0, 0);
    np.FindAndDeleteNearPoint({0.0099, 0.0101, 0}); // the second corner
    EXPECT_EQ(np.SegmentCount(), 2u);
    EXPECT_EQ(np.LastDeletedPoint().X, 0.0099);
    std::vector<TPathSegment> segments;
    np.ForEachSegment([&](const TPathSegment& s) { segments.push_back(s); });
    // The corner's predecessor now runs straight to the next fix.
    EXPECT_EQ(segments[0].StartPoint.X, 0);
    EXPECT_NEAR(segments[1].StartPoint.X, 0.01, 1e-12);
    EXPECT_EQ(segments[1].EndTime, 3 * Minute);
    EXPECT_NEAR(segments[1].EndPoint().X, 0.02, 1e-12);
    EXPECT_NEAR(segments[1].EndPoint().Y, 0.01, 1e-12);

    // A point on a segment removes nothing.
    np.FindAndDeleteNearPoint({0.005, 0.0001, 0});
    EXPECT_EQ(np.SegmentCount(), 2u);
}

TEST_F(NearPointTest, SearchWithMessagesStopsWhenTheListChangesOrTheProgramEnds) {
    TApplication app;
    TApplication* previous = Application;
    Application = &app;
    np.DoEventsEnabled = true;

    // A nested search from a message handler returns at once; the outer one finishes.
    app.Post([this] { np.FindNearPoint({0.01, 0.005, 0}); });
    np.FindNearPoint({0.0025, 0.001, 0});
    EXPECT_EQ(result.Events, 1);
    EXPECT_NEAR(result.Near.X, 0.0025, 1e-12);

    // A handler that empties the list ends the search without a result.
    app.Post([this] { np.Clear(); });
    np.FindNearPoint({0, 0.005, 0});
    EXPECT_EQ(result.Events, 1);

    AddPath(np, 7, {{0, 0, 0}, {0.01, 0, 0}});
    app.Terminate();
    np.FindNearPoint({0, 0, 0});
    EXPECT_EQ(result.Events, 1);
    Application = previous;
}
