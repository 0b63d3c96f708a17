/*
 * Tests position and track handling in TCoordConvert, along with TPixelScale's conversions between
 * metres, pixels and cells. Times are GPS days, so the tests build intervals from Second and scale
 * per-day rates by Second to compare per-second values. Tracks go in through SetTrack and fixes
 * through SetPosition. Extrapolate then moves the latest fix along the tracks, and the helper
 * MetresApart measures the result on the ellipsoid independently of the class. The compass offset
 * is static and shared by every instance, so the compass test sets it back to 0 at the end.
 */
#include "CoreFixture.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TPixelScale.h"

#include <cmath>
#include <numbers>

namespace {

// One second expressed in days, the unit of every time value here. For example, T0 + 0.5 * Second
// is half a second after T0.
constexpr double Second = 1.0 / 86400.0;
constexpr double Deg = std::numbers::pi / 180.0;
constexpr double T0 = 45000.25; // a GPS time, days

TTimedPosition At(double latitude, double longitude, double time = T0, double altitude = 0) {
    return {latitude, longitude, altitude, time};
}

TTimedTrack Track(float heading, double speed, double time) {
    return {heading, speed, time};
}

// Metres east and north between two nearby points on Clarke 1866 (the ellipsoid the
// guidance projects on): the prime-vertical and meridian radii at the first point.
void MetresApart(const TTimedPosition& a, const TTimedPosition& b, double& east, double& north) {
    // The squared eccentricity and equatorial radius. primeVertical is a/sqrt(1-e2 sin^2) and
    // meridian is a(1-e2)/(1-e2 sin^2)^1.5. At the equator s is 0, so one degree of longitude is
    // 6378206.4 * 0.0174533, about 111321 m.
    const double e2 = 0.00676866, s = std::sin(a.Latitude * Deg);
    const double primeVertical = 6378206.4 / std::sqrt(1 - e2 * s * s);
    const double meridian = 6378206.4 * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    // East distance shrinks with the cosine of latitude, so the same longitude step is shorter
    // away from the equator.
    east = (b.Longitude - a.Longitude) * Deg * primeVertical * std::cos(a.Latitude * Deg);
    north = (b.Latitude - a.Latitude) * Deg * meridian;
}

// A state with two tracks and a fix at T0 flying `heading` at `speed`.
void Fly(TCoordConvert& cc, const TTimedPosition& fix, float heading, double speed) {
    cc.SetTrack(Track(heading, speed, fix.Time - 0.2 * Second));
    cc.SetTrack(Track(heading, speed, fix.Time));
    cc.SetPosition(fix);
}

class CoordConvertTest : public CoreTest {};

// At 100 m/s for 0.5 s the fix moves 50 m along the heading. For heading 225 that is south-west,
// about -35.36 m both east and north, and the check holds at several latitudes.
TEST_F(CoordConvertTest, ExtrapolatingHalfASecondAt100MetresPerSecondMoves50Metres) {
    struct Case {
        double Latitude;
        float Heading;
        double East, North;
    } cases[] = {{0.0, 90, 50, 0},
                 {45.0, 90, 50, 0},
                 {-60.0, 90, 50, 0},
                 {45.0, 0, 0, 50},
                 {45.0, 225, -50 / std::sqrt(2), -50 / std::sqrt(2)}};
    for (const Case& c : cases) {
        TCoordConvert cc;
        const TTimedPosition fix = At(c.Latitude, 7.2, T0, 120);
        cc.SetOrigin(fix);
        Fly(cc, fix, c.Heading, 100);
        cc.Extrapolate(T0 + 0.5 * Second);
        EXPECT_FALSE(cc.ExtrapolationStale);
        EXPECT_DOUBLE_EQ(cc.ExtrapolatedPosition.Time, T0 + 0.5 * Second);
        EXPECT_EQ(cc.ExtrapolatedPosition.Altitude, 120);
        double east, north;
        MetresApart(fix, cc.ExtrapolatedPosition, east, north);
        // The projection's scale factor 0.9996 makes the step 0.02 m long.
        EXPECT_NEAR(east, c.East, 0.05) << c.Latitude << " " << c.Heading;
        EXPECT_NEAR(north, c.North, 0.05) << c.Latitude << " " << c.Heading;
    }
}

// Three cases leave the fix where it is: a single track, a target time before the fix, and a
// target 2 s ahead. Only the last marks the result stale and keeps the fix's time.
TEST_F(CoordConvertTest, ExtrapolationKeepsTheFixWhenItCannotAdvanceIt) {
    TCoordConvert cc;
    const TTimedPosition fix = At(45, 7, T0);
    cc.SetTrack(Track(90, 100, T0));
    cc.SetPosition(fix);
    cc.Extrapolate(T0 + 0.5 * Second);
    EXPECT_EQ(cc.ExtrapolatedPosition.Longitude, 7) << "a single track does not move";
    EXPECT_FALSE(cc.ExtrapolationStale);

    // A second track 0.1 s later gives the two tracks extrapolation needs.
    cc.SetTrack(Track(90, 100, T0 + 0.1 * Second));
    cc.Extrapolate(T0 - 0.5 * Second);
    EXPECT_EQ(cc.ExtrapolatedPosition.Longitude, 7) << "a clock behind the fix";
    EXPECT_FALSE(cc.ExtrapolationStale);

    cc.Extrapolate(T0 + 2 * Second);
    EXPECT_EQ(cc.ExtrapolatedPosition.Longitude, 7);
    EXPECT_EQ(cc.ExtrapolatedPosition.Time, T0);
    EXPECT_TRUE(cc.ExtrapolationStale);

    // Stale: distances are measured from the reference position, else from the
    // extrapolated one.
    cc.SetOrigin(At(46, 7));
    const TTimedPosition target = At(46.01, 7);
    // While stale, distance is taken from the reference position: 0.01 degrees of latitude at 46
    // is about 1111.6 m. After a fresh extrapolation it is taken from near the fix at 45, about
    // 1.01 * 111.2 km away.
    EXPECT_NEAR(cc.DistanceFromCurrent(target), 1111.6, 1.0);
    cc.Extrapolate(T0 + 0.1 * Second);
    EXPECT_FALSE(cc.ExtrapolationStale);
    EXPECT_NEAR(cc.DistanceFromCurrent(target), 1.01 * 111.2e3, 300);
}

// Heading rate uses the first and last of three tracks, and the middle heading of 0 is ignored.
// For example, 350 to 10 is a 20 degree wrap in 0.5 s, giving 40 per second. The cases keep 160
// per second (0 to 80) but give 0 for 162 (0 to 81), for the -160 degree turn 100 to 300 (320 per
// second), and for spans of 1.5 s or 0.0005 s.
TEST_F(CoordConvertTest, HeadingAndSpeedRates) {
    struct Case {
        float Previous, Next;
        double Seconds;
        float DegreesPerSecond;
    } cases[] = {{350, 10, 0.5, 40}, {10, 350, 0.5, -40}, {100, 300, 0.5, 0},  {0, 80, 0.5, 160},
                 {0, 81, 0.5, 0},    {90, 100, 1.5, 0},   {90, 100, 0.0005, 0}};
    for (const Case& c : cases) {
        TCoordConvert cc;
        cc.SetTrack(Track(c.Previous, 10, T0));
        cc.SetTrack(Track(0, 30, T0 + c.Seconds / 2 * Second));
        cc.SetTrack(Track(c.Next, 50, T0 + c.Seconds * Second));
        EXPECT_NEAR(cc.HeadingRate * Second, c.DegreesPerSecond, 1e-3)
            << c.Previous << "->" << c.Next << " in " << c.Seconds;
    }

    TCoordConvert cc;
    cc.SetTrack(Track(0, 10, T0));
    cc.SetTrack(Track(0, 30, T0 + 0.25 * Second));
    cc.SetTrack(Track(0, 50, T0 + 0.5 * Second));
    EXPECT_NEAR(cc.SpeedRate * Second, 40, 1e-2) << "(30 - 10) m/s over 0.5 s";
    // A track with the same time as the current one is dropped, so the current speed stays 50.
    cc.SetTrack(Track(0, 99, T0 + 0.5 * Second));
    EXPECT_EQ(cc.CurrentTrack.Speed, 50) << "a track of the same time is ignored";
    // After a 4.5 s gap the heading rate resets to 0 while the speed rate is kept.
    cc.SetTrack(Track(0, 60, T0 + 5 * Second));
    EXPECT_EQ(cc.HeadingRate, 0);
    EXPECT_NEAR(cc.SpeedRate * Second, 40, 1e-2) << "a gap keeps the speed rate";

    // The extrapolated track turns with the heading rate and takes the mean speed.
    TCoordConvert turn;
    turn.SetTrack(Track(350, 10, T0));
    turn.SetTrack(Track(355, 20, T0 + 0.25 * Second));
    turn.SetTrack(Track(0, 30, T0 + 0.5 * Second));
    const TTimedTrack ahead = turn.ExtrapolateTrack(T0 + 1.0 * Second);
    EXPECT_NEAR(ahead.Heading, 10, 1e-3);
    EXPECT_NEAR(ahead.Speed, 30 + 0.5 * 20 / 2, 1e-3);
    EXPECT_EQ(turn.ExtrapolateTrack(T0 + 2.5 * Second).Heading, 0) << "beyond 1.5 s";
}

TEST_F(CoordConvertTest, FixesKeepTheLastTwoOfDifferentTimes) {
    TCoordConvert cc;
    cc.SetPosition(At(1, 1, T0));
    cc.SetPosition(At(2, 2, T0 + Second));
    EXPECT_EQ(cc.PreviousFix.Latitude, 1);
    cc.SetPosition(At(3, 3, T0 + 2 * Second));
    EXPECT_EQ(cc.PreviousFix.Latitude, 2);
    EXPECT_EQ(cc.CurrentFix.Latitude, 3);
}

TEST_F(CoordConvertTest, TrackFromTheReferencePosition) {
    TCoordConvert cc;
    cc.SetOrigin(At(45, 7, T0));
    TTimedTrack track;
    // 50 m east of the reference, reached in 0.5 s, gives heading 90 and a speed of 100 m/s. The
    // longitude step is 50 m divided by the length of a degree at 45 degrees.
    const TTimedPosition east = At(45, 7 + 50 / (111.2e3 * std::cos(45 * Deg)), T0 + 0.5 * Second);
    cc.TrackFromLastPosition(east, track);
    EXPECT_NEAR(track.Heading, 90, 0.1);
    EXPECT_NEAR(track.Speed, 100, 0.5);
    EXPECT_EQ(track.Time, east.Time);

    // Three cases give a zero track: no time elapsed, 1.3 s elapsed, and a jump of about 1.1 km in
    // 1 s.
    for (TTimedPosition out :
         {At(45, 7.0001, T0), At(45, 7.0001, T0 + 1.3 * Second), At(45.01, 7, T0 + 1.0 * Second)}) {
        cc.TrackFromLastPosition(out, track);
        EXPECT_EQ(track.Heading, 0);
        EXPECT_EQ(track.Speed, 0);
    }
}

TEST_F(CoordConvertTest, CompassOffsetAndOneCalibration) {
    // The GPS clock runs on the fixture's virtual clock, so Advance below ages the compass
    // reading.
    TGPSClock gps(clock);
    globals->GPSClock = &gps;
    TCoordConvert::SetCompassOffset(20);
    TCoordConvert cc;
    // An offset of 20 turns a reading of 350 into 370, which wraps to 10. An offset of -20 turns
    // 10 into 350.
    cc.SetCompassReading(350);
    EXPECT_FLOAT_EQ(cc.CorrectedCompassHeading, 10);
    TCoordConvert::SetCompassOffset(-20);
    cc.SetCompassReading(10);
    EXPECT_FLOAT_EQ(cc.CorrectedCompassHeading, 350);

    // Calibration needs a track speed of at least MinimumCalibrationSpeed and a compass reading
    // newer than 500 ms. It then sets the offset to track minus reading: 100 - 90 = 10.
    cc.CompassCalibrationEnabled = true;
    cc.MinimumCalibrationSpeed = 20;
    cc.SetTrack(Track(100, 10, T0));
    cc.SetCompassReading(90);
    EXPECT_FALSE(cc.CompassCalibrated) << "too slow";

    clock.Advance(600);
    cc.SetTrack(Track(100, 30, T0 + Second));
    cc.CalibrateCompass();
    EXPECT_FALSE(cc.CompassCalibrated) << "the reading is older than 500 ms";

    cc.SetCompassReading(90);
    EXPECT_TRUE(cc.CompassCalibrated);
    EXPECT_FLOAT_EQ(TCoordConvert::GetCompassOffset(), 10);
    TCoordConvert other;
    other.SetCompassReading(90);
    EXPECT_FLOAT_EQ(other.CorrectedCompassHeading, 100) << "the offset is shared";

    // Once calibrated, a new track and reading leave the offset at 10.
    cc.SetTrack(Track(200, 30, T0 + 2 * Second));
    cc.SetCompassReading(90);
    EXPECT_FLOAT_EQ(TCoordConvert::GetCompassOffset(), 10) << "calibrated once only";
    TCoordConvert::SetCompassOffset(0);
}

TEST_F(CoordConvertTest, UnitTexts) {
    TCoordConvert cc;
    std::string text = "unchanged";
    // Unit 0, the default, gives whole feet: 1000 m is 3281ft, and unit 2 prints 0.1 m as 0ft.
    // Unit 1 gives metres to two places. An unknown unit leaves the text as it was.
    cc.FormatDistance(text, 1000);
    EXPECT_EQ(text, "3281ft");
    cc.LengthUnit = 2;
    cc.FormatDistance(text, 0.1);
    EXPECT_EQ(text, "0ft");
    cc.LengthUnit = 1;
    cc.FormatDistance(text, 12.345);
    EXPECT_EQ(text, "12.35m");
    cc.LengthUnit = 7;
    cc.FormatDistance(text, 1);
    EXPECT_EQ(text, "12.35m") << "an unknown unit leaves the text";

    cc.LengthUnit = 0;
    // FormatLength applies the caller's format and appends a spaced unit. For example, 1200 m at
    // unit 2 is 3937.0 ft.
    cc.FormatLength("%.1f", text, 100);
    EXPECT_EQ(text, "328.1 ft");
    cc.LengthUnit = 1;
    cc.FormatLength("%.1f", text, 100);
    EXPECT_EQ(text, "100.0 m");
    cc.LengthUnit = 2;
    cc.FormatLength("%.1f", text, 1200);
    EXPECT_EQ(text, "3937.0 ft");

    // With the default area unit, 10000 square metres is 2.47 acres. AreaUnit 1 shows hectares.
    cc.FormatArea("%.2f", text, 10000);
    EXPECT_EQ(text, "2.47 Acres");
    cc.AreaUnit = 1;
    cc.FormatArea("%.2f", text, 10000);
    EXPECT_EQ(text, "1.00 Ha");
}

// ToScreen throws ETransformNotSet until SetTransform is called. After a 90 degree transform, a
// point due north of the centre maps onto +x.
TEST_F(CoordConvertTest, ScreenTransform) {
    TCoordConvert cc;
    float x = 0, y = 0;
    try {
        cc.ToScreen(At(45, 7), x, y);
        FAIL() << "no transform";
    } catch (const ETransformNotSet& e) {
        EXPECT_STREQ(e.what(), "Can't rotate. Transform not set");
    }

    cc.SetTransform(At(45, 7), 90, 1000);
    cc.ToScreen(At(45.001, 7), x, y);
    EXPECT_NEAR(x, 1, 1e-5) << "north of the centre is to the right after a 90° turn";
    EXPECT_NEAR(y, 0, 1e-5);

    // With ProjectToScreen set, Extrapolate also fills ScreenX. A fix twice as far north, at 0.002
    // degrees, lands at x = 2.
    cc.ProjectToScreen = true;
    Fly(cc, At(45.002, 7), 0, 0);
    cc.Extrapolate(T0);
    EXPECT_NEAR(cc.ScreenX, 2, 1e-5);
}

// Metres are divided by MetersPerPixel: 5/2 = 2.5 rounds to 2 and -3/2 = -1.5 rounds to -2, both
// halves going to even. Pixels are divided by CellSize: 6/4 = 1.5 rounds away from zero to 2. A
// zero scale or cell size throws EPixelScaleNotSet, and 1e12 m throws EPixelRangeError.
TEST(PixelScale, MetresPixelsAndCells) {
    TPixelScale scale;
    EXPECT_THROW(scale.MetersToPixels(1, 1), EPixelScaleNotSet);
    scale.MetersPerPixel = 2;
    scale.CellSize = 4;
    const TPixelPair p = scale.MetersToPixels(5, -3);
    EXPECT_EQ(p.X, 2) << "halves to even";
    EXPECT_EQ(p.Y, -2);
    EXPECT_THROW(scale.MetersToPixels(1e12, 0), EPixelRangeError);

    EXPECT_EQ(scale.PixelToCell(6), 2) << "halves away from zero";
    EXPECT_EQ(scale.PixelToCell(-6), -2);
    EXPECT_EQ(scale.PixelToCell(5), 1);
    int32_t first = 0, count = 0;
    scale.CellSpan({5, 17}, first, count);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(scale.CellToPixel(3), 12);

    scale.CellSize = 0;
    EXPECT_THROW(scale.PixelToCell(3), EPixelScaleNotSet);
}

} // namespace
