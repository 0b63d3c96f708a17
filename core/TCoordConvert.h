#pragma once

#include "core/TMapProject.h"
#include "core/TTimeWindow.h"
#include "core/TTimedPosition.h"
#include "core/TTimedTrack.h"
#include "platform/rtl/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

class ETransformNotSet : public Exception {
    using Exception::Exception;
};

// A longitude so far out that its zone number does not fit an integer.
class ECoordConvertError : public Exception {
    using Exception::Exception;
};

// The aircraft's position state: the last two fixes and tracks, a position and
// track extrapolated to the GPS clock's time, the compass heading with its
// calibration against the GPS track, and the geometry guidance needs.
//
// Main thread only: the fix intake and the 20 ms extrapolation tick both run there.
class TCoordConvert {
public:
    TCoordConvert();

    // --- fixes and tracks
    void SetPosition(const TTimedPosition& position);
    void SetOrigin(const TTimedPosition& position);
    void SetTrack(const TTimedTrack& track);
    // Heading and speed from ReferencePosition to position, for links whose
    // messages carry no track.
    void TrackFromLastPosition(const TTimedPosition& position, TTimedTrack& track);
    TTimedTrack ExtrapolateTrack(double time) const;
    void Extrapolate(double time);

    // --- compass
    void SetCompassReading(float raw);
    void SetCompassHeading(float heading);
    void CalibrateCompass();
    // The compass offset is shared by every instance.
    static float GetCompassOffset();
    static void SetCompassOffset(float offset);

    // --- geometry
    static double DistanceBetween(const TTimedPosition& p1, const TTimedPosition& p2);
    double DistanceFromCurrent(const TTimedPosition& point) const;
    static double AzimuthFromDeltas(double north, double east);
    double AzimuthBetween(const TTimedPosition& from, const TTimedPosition& to) const;
    // Transverse Mercator on Clarke 1866 (UTM zones, no false northing).
    void LatLongToUTM(const TTimedPosition& position, double& northing, double& easting,
                      bool fixedZone, int32_t& zone) const;
    double MetersPerDegreeLatitudeAt(const TTimedPosition& point) const;
    double LongitudeScaleRatio(const TTimedPosition& point) const;
    double UpdateMetersPerDegree();
    void SetTransform(const TTimedPosition& centre, double rotationDegrees, double screenScale);
    void ToScreen(const TTimedPosition& position, float& x, float& y) const;
    static double ArcSin(double x);
    static double ArcCos(double x);

    // --- texts for the instruments
    void FormatDistance(std::string& text, double metres) const;
    void FormatLength(const std::string& format, std::string& text, double metres) const;
    void FormatArea(const std::string& format, std::string& text, double squareMetres) const;

    bool ProjectToScreen = false;
    uint8_t LengthUnit = 0; // 0 feet, 1 metres, 2 US survey feet
    uint8_t AreaUnit = 0;   // non-zero hectares, 0 acres
    TTimedTrack CurrentTrack;
    TTimedTrack PreviousTrack;
    TTimedTrack ExtrapolatedTrack;
    float HeadingRate = 0; // degrees per day
    float SpeedRate = 0;   // metres per second per day
    double CentreLatitude = 0;
    double CentreLongitude = 0;
    double LongitudeScale = 0;
    double RotationCos = 1;
    double RotationSin = 0;
    double ScreenScale = 1;
    bool TransformSet = false;
    double OriginLatitude = 0;
    double OriginLongitude = 1;
    TTimedPosition ExtrapolatedPosition;
    TTimedPosition ReferencePosition;
    TTimedPosition CurrentFix;
    TTimedPosition PreviousFix;
    float ScreenX = 0;
    float ScreenY = 0;
    bool FixedZone = false;
    double MetersPerDegree = 0;
    float CompassRawReading = 0;
    TTimeWindow CompassCalibrationWindow;
    bool CompassCalibrationEnabled = false;
    bool CompassCalibrated = false;
    float MinimumCalibrationSpeed = 0; // m/s
    float CorrectedCompassHeading = 0;
    bool ExtrapolationStale = true;
    std::unique_ptr<TMapProject> MapProject;

private:
    int32_t ZoneOf(double longitude) const;
    // How far UTM northing and easting move, in the zone of `point` and on its
    // central meridian, for a step of 0.01 degree north and `eastStep` east.
    void UTMStepAt(const TTimedPosition& point, double eastStep, double& north, double& east) const;
};
