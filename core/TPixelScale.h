#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>

class EPixelScaleNotSet : public Exception {
    using Exception::Exception;
};

// A coordinate too large for a pixel number.
class EPixelRangeError : public Exception {
    using Exception::Exception;
};

struct TPixelPair {
    int32_t X = 0;
    int32_t Y = 0;
};

// Metres to pixels and pixels to cells for the coverage displays.
struct TPixelScale {
    uint8_t CellSize = 0; // pixels per cell
    double MetersPerPixel = 0;

    // Rounds each coordinate to the nearest pixel (halves to even).
    TPixelPair MetersToPixels(double x, double y) const;
    // The nearest cell; halves round away from zero.
    int32_t PixelToCell(int32_t pixel) const;
    // span.X .. span.Y in pixels as the first cell and the number of cells after it.
    void CellSpan(TPixelPair span, int32_t& first, int32_t& count) const;
    int32_t CellToPixel(int32_t cell) const;

private:
    void RequireCellSize() const;
};
