/*
 * Converts between latitudes and longitudes and the row and column indices of the stored frames at
 * a frame scale, and derives a view's geographic edges from its pixel edges. Indices are computed
 * in long double and rounded through RoundInt32, so an index that does not fit 32 bits raises
 * EFrameGridError. Each function taking a frame scale rejects one of zero or below, directly or
 * through FrameLatitude.
 */
#include "display/FrameGrid.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr long double DegToRad = std::numbers::pi_v<long double> / 180.0L;

// Rounds to the nearest integer, halves to the even neighbour; a value that
// does not fit 32 bits (or is not a number) raises.
int32_t RoundInt32(long double x) {
    const long double r = std::nearbyintl(x); // the default mode rounds halves to even
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        throw EFrameGridError("Frame index out of range");
    return static_cast<int32_t>(r);
}

int32_t CheckedProduct(int32_t a, int32_t b) {
    const int64_t p = static_cast<int64_t>(a) * b;
    if (p < std::numeric_limits<int32_t>::min() || p > std::numeric_limits<int32_t>::max())
        throw EFrameGridError("Integer overflow");
    return static_cast<int32_t>(p);
}

void CheckScale(int32_t s) {
    if (s <= 0)
        throw EFrameGridError("Invalid frame scale");
}

} // namespace

int32_t FrameScaleOf(int mapScale) {
    if (mapScale < 0 || mapScale >= MapScaleCount)
        throw EFrameGridError("Invalid map scale");
    return MapScaleFactors[mapScale];
}

int32_t PixelFactorOf(int32_t frameScale) {
    CheckScale(frameScale);
    // At s = 1 this gives 262144; at s = 256 it gives 1024.
    return (131072 / frameScale) * 2;
}

int32_t FrameLatIndex(int32_t s, double lat) {
    CheckScale(s);
    // At latitude 0 and s = 1: 90 × 512 + 0.5 = 46080.5, which rounds to the even 46080.
    return RoundInt32((static_cast<long double>(lat) + 90.0L) * 512.0L / s + 0.5L);
}

double FrameLatitude(int32_t s, int32_t i) {
    CheckScale(s);
    // The product is checked before it is divided: s = 1 and i = 46080 give 46080 / 512 − 90 = 0.
    return static_cast<double>(CheckedProduct(s, i) / 512.0L - 90.0L);
}

int32_t FrameLongIndex(int32_t s, int32_t i, double lon) {
    const long double phi = FrameLatitude(s, i);
    return RoundInt32(
        std::cos(phi * DegToRad) * ((static_cast<long double>(lon) + 180.0L) * 512.0L) / s - 0.5L);
}

double FrameLongitude(int32_t s, int32_t j, int32_t i) {
    const long double phi = FrameLatitude(s, i);
    return static_cast<double>(
        static_cast<long double>(s) * j / (std::cos(phi * DegToRad) * 512.0L) - 180.0L);
}

void ComputeGeoBounds(TSheetBounds& bounds, const TGeoPoint& center, int32_t pixelFactor) {
    // e is half the view's height in degrees. At 240 pixels and F = 262144 that is about 0.000916,
    // added on each side of the centre; w is widened by 1/cos(lat) in the same way.
    const float e =
        static_cast<float>(static_cast<double>(bounds.Bottom - bounds.Top) / pixelFactor);
    const float w =
        static_cast<float>((static_cast<double>(bounds.Right - bounds.Left) / pixelFactor) /
                           std::cos(center.Lati * std::numbers::pi / 180.0));
    bounds.North = center.Lati + e;
    bounds.South = center.Lati - e;
    bounds.West = center.Longi - w;
    bounds.East = center.Longi + w;
}
