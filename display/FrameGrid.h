#pragma once

#include "display/TGeoPoint.h"
#include "platform/rtl/Exception.h"

#include <array>
#include <cstdint>

class EFrameGridError : public Exception {
    using Exception::Exception;
};

// The grid of stored map frames. A map scale index 0..8 selects the frame
// scale s = 2^index. At frame scale s, rows are s/512 degrees of latitude
// high, numbered from the South Pole; within row i, columns are
// s / (512 cos(phi_i)) degrees of longitude wide, phi_i being the row's north
// edge. A frame is addressed by its north-west corner and is 260 x 260 pixels:
// a row is 256 pixels high, so frames overlap their neighbours by about 4
// pixels to the south and east.
using TMapScales = uint8_t;
inline constexpr int MapScaleCount = 9;
inline constexpr std::array<int32_t, MapScaleCount> MapScaleFactors = {1,  2,  4,   8,  16,
                                                                       32, 64, 128, 256};
inline constexpr int FrameSize = 260;

// The frame scale of a map scale index (EFrameGridError outside 0..8).
int32_t FrameScaleOf(int mapScale);
// Pixels per two degrees of latitude at frame scale s: (131072 div s) x 2.
int32_t PixelFactorOf(int32_t frameScale);

// Row index of a latitude: Round((lat + 90) x 512 / s + 0.5), halves to even.
int32_t FrameLatIndex(int32_t s, double lat);
// North edge of row i: s x i / 512 - 90.
double FrameLatitude(int32_t s, int32_t i);
// Column of a longitude within row i: Round(cos(phi_i) x (lon + 180) x 512 / s - 0.5).
int32_t FrameLongIndex(int32_t s, int32_t i, double lon);
// West edge of column j in row i: s x j / (cos(phi_i) x 512) - 180.
double FrameLongitude(int32_t s, int32_t j, int32_t i);

// The geometry of a sheet or view: geographic edges in degrees and pixel edges.
struct TSheetBounds {
    double West = 0;
    double East = 0;
    double North = 0;
    double South = 0;
    int32_t Left = 0;
    int32_t Right = 0;
    int32_t Top = 0;
    int32_t Bottom = 0;
};

// Sets the geographic edges from the pixel edges around `center`: F / 2
// pixels per degree of latitude and F cos(lat) / 2 per degree of longitude.
void ComputeGeoBounds(TSheetBounds& bounds, const TGeoPoint& center, int32_t pixelFactor);
