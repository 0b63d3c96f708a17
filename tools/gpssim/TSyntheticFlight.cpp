/*
 * Computes the aircraft's state in closed form from the elapsed seconds. Any second can be asked
 * for, in any order, without stepping state.
 */
#include "tools/gpssim/TSyntheticFlight.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double MetresPerDegree = 111195.0;
constexpr double Radians = std::numbers::pi / 180.0;

} // namespace

TSimFix TSyntheticFlight::At(double seconds) const {
    const double h0 = Track * Radians;
    double north = 0;
    double east = 0;
    double heading = Track + TurnRate * seconds;
    if (TurnRate == 0) {
        north = Speed * seconds * std::cos(h0);
        east = Speed * seconds * std::sin(h0);
    } else {
        // With a turn the path is a circle of this radius; a negative turn rate gives a negative
        // radius, which turns the other way. Example: 50 m/s at 3 degrees a second gives about 955
        // m.
        const double radius = Speed / (TurnRate * Radians);
        const double h = heading * Radians;
        north = radius * (std::sin(h) - std::sin(h0));
        east = radius * (std::cos(h0) - std::cos(h));
    }
    TSimFix fix;
    fix.Time = StartTime + seconds / 86400.0;
    fix.Latitude = Latitude + north / MetresPerDegree;
    // A degree of longitude shrinks with the cosine of the start latitude, and that one factor is
    // used for the whole flight.
    fix.Longitude = Longitude + east / (MetresPerDegree * std::cos(Latitude * Radians));
    fix.Height = Height;
    fix.Speed = Speed;
    // The double fmod keeps the track in [0, 360), even for the negative headings of a left turn.
    fix.Track = std::fmod(std::fmod(heading, 360.0) + 360.0, 360.0);
    return fix;
}
