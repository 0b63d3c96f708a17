#pragma once

// A point of a flight path: longitude (X) and latitude (Y) in degrees,
// altitude (Z) in metres.
struct TDoublePoint {
    double X = 0;
    double Y = 0;
    double Z = 0;
};
