#pragma once

#include "platform/gui/GraphicsTypes.h"

#include <set>
#include <tuple>

class TBitmap;

// A nav point the map window draws: its position, the pen colour of its
// lines and the marker drawn at it (nullptr: the window's square marker).
struct TMapNavPoint {
    double Lati = 0;
    double Longi = 0;
    double Alti = 0;
    TColor PenColor = clRed;
    const TBitmap* Marker = nullptr;

    friend bool operator<(const TMapNavPoint& a, const TMapNavPoint& b) {
        return std::tie(a.Lati, a.Longi, a.Alti) < std::tie(b.Lati, b.Longi, b.Alti);
    }
};

// Ordered by latitude, then longitude, then altitude; a second point at the
// same place is not taken.
using TMapNavPointList = std::set<TMapNavPoint>;
