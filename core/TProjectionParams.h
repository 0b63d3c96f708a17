#pragma once

#include <array>
#include <cstdint>

// The map projections the geodetic reference names, in index order.
inline constexpr int ProjectionCount = 8;
inline constexpr std::array<const char*, ProjectionCount> ProjectionNames = {
    "LLA",           "Custom Transverse Mercator", "UTM", "3TM", "6TM", "10TM", "Lambert CC 1SP",
    "Lambert CC 2SP"};

// The parameters of a chosen projection. Nothing fills or reads them: the
// coordinate state projects with its own fixed Transverse Mercator.
struct TProjectionParams {
    uint8_t Projection = 0; // index into ProjectionNames
    long double OriginLatitude = 0;
    long double CentralMeridian = 0;
    long double ScaleFactor = 1;
    long double FalseEasting = 0;
    long double FalseNorthing = 0;
    long double StandardParallel1 = 0;
    long double StandardParallel2 = 0;
};
