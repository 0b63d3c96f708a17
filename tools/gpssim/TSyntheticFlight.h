#pragma once

#include "tools/gpssim/TSimFix.h"

// A simulated aircraft flying at constant speed, height and turn rate (0: a
// straight line) from a start point, on a flat-earth approximation that is
// plenty for a few kilometres.
class TSyntheticFlight {
public:
    double StartTime = 0; // UTC date-time of second 0
    double Latitude = 0;  // start, degrees
    double Longitude = 0;
    double Height = 100; // metres
    double Speed = 50;   // metres per second
    double Track = 90;   // degrees from north at second 0
    double TurnRate = 0; // degrees per second, positive clockwise

    // Where the aircraft is `seconds` after the start.
    TSimFix At(double seconds) const;
};
