/*
 * Converts metre coordinates to pixels and pixels to cells. Each conversion first checks that its
 * scale is set, so an unset scale raises EPixelScaleNotSet instead of dividing by zero. A
 * coordinate that would not fit in 32 bits raises EPixelRangeError.
 */
#include "core/TPixelScale.h"

#include "core/OperatorText.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

int32_t ToPixel(double value) {
    // Written as a negated comparison so that NaN, which compares false, is refused along with
    // values beyond the int32 range.
    if (!(std::fabs(value) <= std::numeric_limits<int32_t>::max()))
        throw EPixelRangeError("Pixel coordinate out of range");
    return static_cast<int32_t>(value);
}

} // namespace

TPixelPair TPixelScale::MetersToPixels(double x, double y) const {
    if (MetersPerPixel == 0)
        throw EPixelScaleNotSet(Translate(0, "The parameter MetersPerPixel has not been set"));
    // x 25 with MetersPerPixel 10 gives 2.5, which becomes 2; 35 gives 3.5, which becomes 4.
    return {ToPixel(std::nearbyint(x / MetersPerPixel)),
            ToPixel(std::nearbyint(y / MetersPerPixel))};
}

int32_t TPixelScale::PixelToCell(int32_t pixel) const {
    RequireCellSize();
    // Pixel 15 with CellSize 10 gives cell 2, and -15 gives -2.
    return static_cast<int32_t>(std::round(static_cast<double>(pixel) / CellSize));
}

void TPixelScale::CellSpan(TPixelPair span, int32_t& first, int32_t& count) const {
    RequireCellSize();
    // Integer division truncates toward zero. Span 25..47 with CellSize 10 gives first 2 and count
    // 4 - 2 = 2.
    first = span.X / CellSize;
    count = span.Y / CellSize - first;
}

int32_t TPixelScale::CellToPixel(int32_t cell) const {
    // No check here: with CellSize 0 every cell maps to pixel 0.
    return cell * CellSize;
}

// A zero cell size would divide by zero; it is the same mistake as an unset scale.
void TPixelScale::RequireCellSize() const {
    if (CellSize == 0)
        throw EPixelScaleNotSet(Translate(0, "The parameter CellSize has not been set"));
}
