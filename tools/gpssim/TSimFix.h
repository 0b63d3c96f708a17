#pragma once

#include <cstdint>

// One epoch of the simulated receiver: where the aircraft is and what the
// receiver would say about it.
struct TSimFix {
    double Time = 0;      // UTC date-time (days since 30 Dec 1899)
    double Latitude = 0;  // degrees north
    double Longitude = 0; // degrees east
    double Height = 0;    // metres
    double Speed = 0;     // metres per second over ground
    double Track = 0;     // degrees from north
    bool Valid = true;    // false: the receiver has no fix
    int32_t Satellites = 8;
    double Hdop = 1.0;
};
