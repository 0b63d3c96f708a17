/*
 * Turns GPS fixes and tracks into extrapolated positions, UTM coordinates, screen points,
 * distances, azimuths and unit texts. SetPosition and SetTrack keep the current and previous fix
 * and track and derive heading and speed rates; Extrapolate projects the last fix forward to a
 * clock time with them and, once SetTransform has run, onto the screen. Compass readings are
 * corrected by one offset shared by all instances, set once from the GPS track by
 * CalibrateCompass. Projection is a Transverse Mercator on Clarke 1866 with UTM zones.
 */
#include "core/TCoordConvert.h"

#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Times are in days, so one second is 1/86400; the code multiplies by 86400 where it needs
// seconds.
constexpr double OneSecond = 1.0 / 86400.0;
constexpr double OneMillisecond = 1.0 / 86400000.0;
constexpr double DegToRad = std::numbers::pi / 180.0;
constexpr double RadToDeg = 180.0 / std::numbers::pi;

// The fixed Transverse Mercator of the guidance: Clarke 1866, UTM zones.
constexpr double ClarkeA = 6378206.4;
constexpr double ClarkeE2 = 0.00676866;
constexpr double ScaleFactor = 0.9996;
constexpr double FalseEasting = 500000.0;

constexpr double FeetPerMetre = 1.0 / 0.3048;
constexpr double SurveyFeetPerMetre = 1.0 / 0.3048006;
constexpr double AcresPerSquareMetre = 2.471053814672e-4;

// Returned by DistanceBetween for a point out of range, so a caller comparing it with a limit sees
// it as far away.
constexpr double NoDistance = 1e99;

// The compass offset, shared by every coordinate state (main thread only).
float CompassOffset = 0;

// Meridian distance from the equator on Clarke 1866, metres.
double MeridianDistance(double latitudeDegrees) {
    // A series in latitude: at 45 degrees sin(2φ) is 1, sin(4φ) is 0 and sin(6φ) is -1, giving
    // 111132.0894·45 − 16216.94 + 0.02 ≈ 4984727 m.
    const double phi = latitudeDegrees * DegToRad;
    return 111132.0894 * latitudeDegrees - 16216.94 * std::sin(2 * phi) +
           17.21 * std::sin(4 * phi) - 0.02 * std::sin(6 * phi);
}

// Earth radius for the distance formula: the equatorial radius falling by
// 21 km towards either pole.
double DistanceRadius(double latitudeDegrees) {
    // 6378000 m at the equator, 6357000 m at either pole, 6372750 m at 30 degrees where sin² is
    // 0.25.
    const double s = std::sin(latitudeDegrees * DegToRad);
    return 6378000.0 - 21000.0 * s * s;
}

double HaversineDistance(const TTimedPosition& p1, const TTimedPosition& p2) {
    const double lat1 = p1.Latitude * DegToRad;
    const double lat2 = p2.Latitude * DegToRad;
    const double sinLat = std::sin((lat2 - lat1) / 2);
    const double sinLon = std::sin((p2.Longitude - p1.Longitude) * DegToRad / 2);
    // fabs and the clamp to 1 keep rounding from pushing the argument out of ArcSin's range; the
    // radius is taken at the first point's latitude only.
    const double a = std::fabs(sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon);
    return 2 * DistanceRadius(p1.Latitude) * TCoordConvert::ArcSin(std::min(std::sqrt(a), 1.0));
}

double WrapDegrees(double degrees) {
    // fmod keeps the sign, so -30 becomes -30 and then 330; 370 becomes 10.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

} // namespace

TCoordConvert::TCoordConvert() : MapProject(std::make_unique<TMapProject>()) {
    // Computed here so that MetersPerDegree holds a value before SetOrigin is ever called.
    UpdateMetersPerDegree();
}

// ---------------------------------------------------------------- fixes and tracks

void TCoordConvert::SetPosition(const TTimedPosition& position) {
    // The outgoing fix becomes PreviousFix unless PreviousFix already has its time.
    if (PreviousFix.Time != CurrentFix.Time)
        PreviousFix = CurrentFix;
    CurrentFix = position;
}

void TCoordConvert::SetOrigin(const TTimedPosition& position) {
    OriginLatitude = position.Latitude;
    OriginLongitude = position.Longitude;
    ReferencePosition = position;
}

void TCoordConvert::SetTrack(const TTimedTrack& track) {
    // A track with the current track's time is ignored, so rates are not recomputed from a repeat.
    if (track.Time == CurrentTrack.Time)
        return;
    // The heading change is taken against PreviousTrack and wrapped across north: 350 to 10 gives
    // -340, plus 360 is 20. A change still beyond ±80 degrees after wrapping counts as none.
    double dh = track.Heading - PreviousTrack.Heading;
    if (dh < -80)
        dh += 360;
    else if (dh > 80)
        dh -= 360;
    if (dh < -80 || dh > 80)
        dh = 0;
    // dt is in days and the rates are per day; outside one millisecond to one second the heading
    // rate is zeroed while the speed rate keeps its last value.
    const float dt = static_cast<float>(track.Time - PreviousTrack.Time);
    if (dt > OneSecond || dt < OneMillisecond) {
        HeadingRate = 0;
    } else {
        SpeedRate = static_cast<float>((CurrentTrack.Speed - PreviousTrack.Speed) / dt);
        HeadingRate = static_cast<float>(dh / dt);
    }
    PreviousTrack = CurrentTrack;
    CurrentTrack = track;
}

void TCoordConvert::TrackFromLastPosition(const TTimedPosition& position, TTimedTrack& track) {
    // Heading and speed stay zero unless the fix comes more than 0 and at most 1.2 s after the
    // reference position and lies within 1000 m as DistanceFromCurrent measures it; speed is then
    // metres per second.
    track = {0, 0, position.Time};
    const double dt = (position.Time - ReferencePosition.Time) * 86400.0;
    if (!(dt > 0 && dt <= 1.2))
        return;
    const double d = DistanceFromCurrent(position);
    if (d > 1000)
        return;
    track.Heading = static_cast<float>(AzimuthBetween(ReferencePosition, position));
    track.Speed = d / dt;
}

TTimedTrack TCoordConvert::ExtrapolateTrack(double time) const {
    TTimedTrack result = CurrentTrack;
    result.Time = time;
    const double dt = time - CurrentTrack.Time;
    // Only for 1 ms to 1.5 s ahead of the current track; outside that the current heading and
    // speed are returned with the new time.
    if (dt >= OneMillisecond && dt <= 1.5 * OneSecond) {
        result.Heading = static_cast<float>(WrapDegrees(CurrentTrack.Heading + dt * HeadingRate));
        result.Speed = CurrentTrack.Speed + dt * SpeedRate / 2;
    }
    return result;
}

void TCoordConvert::Extrapolate(double time) {
    ExtrapolatedTrack = CurrentTrack;
    ExtrapolatedPosition = CurrentFix;
    ExtrapolationStale = false;
    // Nothing is extrapolated until SetTrack has run twice and PreviousTrack has a time.
    if (PreviousTrack.Time == 0)
        return;
    const double dt = time - CurrentFix.Time;
    // Negative dt lands here as well, so the far branch only sees fixes more than 1.5 s old.
    if (dt < OneMillisecond) {
        // the fix is newer than the clock: show it as it is
    } else if (std::fabs(dt) > 1.5 * OneSecond) {
        ExtrapolationStale = true;
    } else {
        ExtrapolatedTrack = ExtrapolateTrack(time);
        // Heading is clockwise from north; 90 − heading gives the angle from east
        // counter-clockwise, so heading 90 gives angle 0 and all speed east.
        double angle = 90.0 - ExtrapolatedTrack.Heading;
        if (angle < 0)
            angle += 360.0;
        angle *= DegToRad;
        const double east = std::cos(angle) * ExtrapolatedTrack.Speed;
        const double north = std::sin(angle) * ExtrapolatedTrack.Speed;
        const double s = dt * 86400.0;
        // Metres travelled over metres per degree; longitude also divides by the ratio at the fix,
        // since a degree of longitude spans fewer metres away from the equator.
        ExtrapolatedPosition.Latitude = CurrentFix.Latitude + north * s / UpdateMetersPerDegree();
        ExtrapolatedPosition.Longitude =
            CurrentFix.Longitude + east * s / (LongitudeScaleRatio(CurrentFix) * MetersPerDegree);
        ExtrapolatedPosition.Time = time;
    }
    // The screen point follows only when a transform is set and ProjectToScreen asks for it.
    if (TransformSet && ProjectToScreen)
        ToScreen(ExtrapolatedPosition, ScreenX, ScreenY);
}

// ---------------------------------------------------------------- compass

void TCoordConvert::SetCompassReading(float raw) {
    // Each reading opens a 500 ms window on the GPS clock, which CalibrateCompass checks before
    // using the raw reading.
    if (TGPSClock* clock = Globals().GPSClock)
        clock->MakeTimeWindow(500, CompassCalibrationWindow);
    CompassRawReading = raw;
    // The offset is added and the result wrapped once: raw 350 with offset 20 gives 370 and then
    // 10.
    float heading = raw + CompassOffset;
    if (heading > 360)
        heading -= 360;
    if (heading < 0)
        heading += 360;
    SetCompassHeading(heading);
}

void TCoordConvert::SetCompassHeading(float heading) {
    CorrectedCompassHeading = heading;
    // Calibration is tried on every reading until it has succeeded once.
    if (CompassCalibrationEnabled && !CompassCalibrated)
        CalibrateCompass();
}

// Calibrates once, from a reading less than 500 ms old while flying fast
// enough for the GPS track to be the aircraft's heading.
void TCoordConvert::CalibrateCompass() {
    if (!CompassCalibrationEnabled || CurrentTrack.Speed <= MinimumCalibrationSpeed)
        return;
    TGPSClock* clock = Globals().GPSClock;
    if (clock == nullptr || !clock->IsInWindow(CompassCalibrationWindow))
        return;
    // Track 95 and raw reading 90 give offset 5, applied to the following readings; the offset
    // itself is not wrapped.
    CompassOffset = CurrentTrack.Heading - CompassRawReading;
    CompassCalibrated = true;
}

float TCoordConvert::GetCompassOffset() {
    return CompassOffset;
}

void TCoordConvert::SetCompassOffset(float offset) {
    CompassOffset = offset;
}

// ---------------------------------------------------------------- geometry

double TCoordConvert::DistanceBetween(const TTimedPosition& p1, const TTimedPosition& p2) {
    auto inRange = [](const TTimedPosition& p) {
        // Strict bounds: a pole or a longitude of exactly ±180 counts as out of range.
        return p.Latitude > -90 && p.Latitude < 90 && p.Longitude > -180 && p.Longitude < 180;
    };
    if (!inRange(p1) || !inRange(p2))
        return NoDistance;
    return HaversineDistance(p1, p2);
}

double TCoordConvert::DistanceFromCurrent(const TTimedPosition& point) const {
    // Measures from the reference position when extrapolation is stale, otherwise from the
    // extrapolated one.
    return HaversineDistance(ExtrapolationStale ? ReferencePosition : ExtrapolatedPosition, point);
}

double TCoordConvert::AzimuthFromDeltas(double north, double east) {
    if (north == 0 && east == 0)
        return 0;
    double azimuth;
    // atan always gets the smaller ratio, so no near-zero delta is divided by: north 1, east 1
    // gives 90 − 45 = 45; north -1, east 0 gives 0 + 180 = 180; north 0, east -1 gives 90 + 180 =
    // 270.
    if (std::fabs(east) >= std::fabs(north)) {
        azimuth = 90.0 - std::atan(north / east) * RadToDeg;
        if (east < 0)
            azimuth += 180.0;
    } else {
        azimuth = std::atan(east / north) * RadToDeg;
        if (north < 0)
            azimuth += 180.0;
        if (azimuth < 0)
            azimuth += 360.0;
    }
    return azimuth;
}

double TCoordConvert::AzimuthBetween(const TTimedPosition& from, const TTimedPosition& to) const {
    // The east delta is scaled into latitude-degree units before the angle is taken.
    return AzimuthFromDeltas(to.Latitude - from.Latitude,
                             LongitudeScaleRatio(from) * (to.Longitude - from.Longitude));
}

int32_t TCoordConvert::ZoneOf(double longitude) const {
    // Six-degree zones from -180: longitude 0 gives trunc(179.999…/6) + 1 = 30 with central
    // meridian 6·30 − 183 = -3; the tiny offset keeps exactly 180 in zone 60 and -180 in zone 1.
    const double zone = std::trunc((longitude + 180.0 - 1e-9) / 6.0) + 1;
    // The central meridian 6 * zone - 183 must fit as well.
    if (!(std::fabs(zone) < std::numeric_limits<int32_t>::max() / 6 - 183))
        throw ECoordConvertError(Format("Longitude %g is out of range", longitude));
    return static_cast<int32_t>(zone);
}

void TCoordConvert::LatLongToUTM(const TTimedPosition& position, double& northing, double& easting,
                                 bool fixedZone, int32_t& zone) const {
    // With fixedZone the caller's zone is kept, so points past its border are still projected on
    // that zone's meridian.
    if (!fixedZone)
        zone = ZoneOf(position.Longitude);
    const double centralMeridian = 6.0 * zone - 183.0;
    const double ep2 = ClarkeE2 / (1 - ClarkeE2);
    const double phi = position.Latitude * DegToRad;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    const double n = ClarkeA / std::sqrt(1 - ClarkeE2 * sinPhi * sinPhi);
    const double t = tanPhi * tanPhi;
    const double c = ep2 * cosPhi * cosPhi;
    // The longitude offset from the central meridian in radians, scaled by cos φ; easting and
    // northing are series in its powers.
    const double a = (position.Longitude - centralMeridian) * DegToRad * cosPhi;
    const double a2 = a * a;
    const double a3 = a2 * a;
    const double a4 = a2 * a2;
    const double a5 = a4 * a;
    const double a6 = a4 * a2;
    // The false easting puts the central meridian at 500 km; no false northing is added, so
    // southern latitudes give negative northings.
    easting = ScaleFactor * n *
                  (a + (1 - t + c) * a3 / 6 + (5 - 18 * t + t * t + 72 * c - 58 * ep2) * a5 / 120) +
              FalseEasting;
    northing = ScaleFactor * (MeridianDistance(position.Latitude) +
                              n * tanPhi *
                                  (a2 / 2 + (5 - t + 9 * c + 4 * c * c) * a4 / 24 +
                                   (61 - 58 * t + t * t + 600 * c - 330 * ep2) * a6 / 720));
}

void TCoordConvert::UTMStepAt(const TTimedPosition& point, double eastStep, double& north,
                              double& east) const {
    int32_t zone = ZoneOf(point.Longitude);
    TTimedPosition p = point;
    p.Longitude = 6.0 * zone - 183.0;
    double north1, east1, north2, east2;
    LatLongToUTM(p, north1, east1, true, zone);
    p.Latitude += 0.01;
    p.Longitude += eastStep;
    LatLongToUTM(p, north2, east2, true, zone);
    north = north2 - north1;
    east = east2 - east1;
}

double TCoordConvert::MetersPerDegreeLatitudeAt(const TTimedPosition& point) const {
    double north, east;
    UTMStepAt(point, 0, north, east);
    // A 0.01 degree step times 100 gives metres per degree of latitude.
    return north * 100.0;
}

double TCoordConvert::LongitudeScaleRatio(const TTimedPosition& point) const {
    double north, east;
    UTMStepAt(point, 0.01, north, east);
    // With equal 0.01 degree steps, east over north is how far a degree of longitude reaches
    // relative to one of latitude; at 60 degrees it is about 0.5.
    return east / north;
}

double TCoordConvert::UpdateMetersPerDegree() {
    TTimedPosition origin;
    origin.Latitude = OriginLatitude;
    origin.Longitude = OriginLongitude;
    // Taken at the origin, not at the point being converted.
    MetersPerDegree = MetersPerDegreeLatitudeAt(origin);
    return MetersPerDegree;
}

void TCoordConvert::SetTransform(const TTimedPosition& centre, double rotationDegrees,
                                 double screenScale) {
    CentreLatitude = centre.Latitude;
    CentreLongitude = centre.Longitude;
    // The ratio at the centre is used for every point drawn with this transform.
    LongitudeScale = LongitudeScaleRatio(centre);
    RotationCos = std::cos(rotationDegrees * DegToRad);
    RotationSin = std::sin(rotationDegrees * DegToRad);
    ScreenScale = screenScale;
    TransformSet = true;
}

void TCoordConvert::ToScreen(const TTimedPosition& position, float& x, float& y) const {
    if (!TransformSet)
        throw ETransformNotSet(Translate(0, "Can't rotate. Transform not set"));
    // a and b are in latitude-degree units, rotated by the transform's angle and then scaled to
    // screen units.
    const double a = (position.Longitude - CentreLongitude) * LongitudeScale;
    const double b = position.Latitude - CentreLatitude;
    x = static_cast<float>((RotationCos * a + RotationSin * b) * ScreenScale);
    y = static_cast<float>((-RotationSin * a + RotationCos * b) * ScreenScale);
}

double TCoordConvert::ArcSin(double x) {
    // Clamped so values just outside ±1 from rounding give ±π/2 instead of a NaN.
    if (x >= 1)
        return std::numbers::pi / 2;
    if (x <= -1)
        return -std::numbers::pi / 2;
    return std::asin(x);
}

double TCoordConvert::ArcCos(double x) {
    return std::numbers::pi / 2 - ArcSin(x);
}

// ---------------------------------------------------------------- texts

void TCoordConvert::FormatDistance(std::string& text, double metres) const {
    // LengthUnit 1 gives metres with two decimals, 0 and 2 give whole international feet (100 m
    // gives 328ft); any other unit leaves text as it was.
    if (LengthUnit == 1)
        text = Format("%.2Fm", metres);
    else if (LengthUnit == 0 || LengthUnit == 2)
        text = Format("%.0Fft", std::nearbyint(metres * FeetPerMetre));
}

void TCoordConvert::FormatLength(const std::string& format, std::string& text,
                                 double metres) const {
    // Unit 0 uses international feet and unit 2 US survey feet; any other unit leaves text
    // unchanged.
    switch (LengthUnit) {
    case 0:
        text = Format(format + " ft", metres * FeetPerMetre);
        break;
    case 1:
        text = Format(format + " m", metres);
        break;
    case 2:
        text = Format(format + " ft", metres * SurveyFeetPerMetre);
        break;
    default:
        break;
    }
}

void TCoordConvert::FormatArea(const std::string& format, std::string& text,
                               double squareMetres) const {
    // Any non-zero AreaUnit gives hectares: 10000 m² is 1 Ha, or about 2.471 Acres.
    if (AreaUnit != 0)
        text = Format(format + " Ha", squareMetres * 0.0001);
    else
        text = Format(format + " Acres", squareMetres * AcresPerSquareMetre);
}
