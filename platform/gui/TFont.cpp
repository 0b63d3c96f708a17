/*
 * Keeps a font's point size and its negative pixel height in step at 96 pixels per inch, and calls
 * OnChange after each setter and after Assign so that listeners see every change, including
 * copies.
 */
#include "platform/gui/TFont.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kPixelsPerInch = 96;

// Example: 8 points gives 8 * 96 / 72 = 10.67, which rounds to 11, so SetSize(8) stores a height
// of -11.
int PointsToPixels(int points) {
    // MulDiv rounding: half away from zero.
    return static_cast<int>(std::lround(points * kPixelsPerInch / 72.0));
}

// The absolute value makes heights -16 and 16 both give 12 points; 11 pixels gives 8.25, which
// rounds to 8.
int PixelsToPoints(int pixels) {
    return static_cast<int>(std::lround(std::abs(pixels) * 72.0 / kPixelsPerInch));
}

} // namespace

void TFont::Assign(const TFont& other) {
    name_ = other.name_;
    size_ = other.size_;
    height_ = other.height_;
    style_ = other.style_;
    color_ = other.color_;
    Changed();
}

void TFont::SetName(std::string name) {
    name_ = std::move(name);
    Changed();
}

void TFont::SetSize(int points) {
    size_ = points;
    height_ = -PointsToPixels(points);
    Changed();
}

void TFont::SetHeight(int height) {
    height_ = height;
    size_ = PixelsToPoints(height);
    Changed();
}

void TFont::SetStyle(TFontStyles style) {
    style_ = style;
    Changed();
}

void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}

void TFont::Changed() {
    if (OnChange)
        OnChange();
}
