#pragma once

#include <array>
#include <string>

// One reference ellipsoid: its axes and the constants derived from them. The
// meridian-distance coefficients are those of the series
//   M = a (C0 φ + C2 sin 2φ + C4 sin 4φ + C6 sin 6φ),
// kept in the order φ, sin 6φ, sin 4φ, sin 2φ in which the tables list them.
// Values are 80-bit reals, as the tables were computed in extended precision.
struct TEllipsoid {
    std::string Name;
    long double A = 0;   // semi-major axis, metres
    long double B = 0;   // semi-minor axis, metres (0: keep the stored flattening)
    long double F = 0;   // flattening
    long double E2 = 0;  // first eccentricity squared
    long double E = 0;   // first eccentricity
    long double Ep2 = 0; // second eccentricity squared
    long double E1 = 0;  // (1 - sqrt(1 - e²)) / (1 + sqrt(1 - e²))
    long double MeridianPhi = 0;
    long double MeridianSin6 = 0;
    long double MeridianSin4 = 0;
    long double MeridianSin2 = 0;
};

inline constexpr int EllipsoidCount = 28;
inline constexpr int WGS84Ellipsoid = 27;
inline constexpr int Clarke1866Ellipsoid = 4;

// Fills the derived constants of one row from its axes.
void ComputeEllipsoidConstants(TEllipsoid& row);

// The program's ellipsoid table with every row's constants computed. It is
// built once, on first use, and never changes afterwards, so any thread may read it.
const std::array<TEllipsoid, EllipsoidCount>& Ellipsoids();
