/*
 * Three-way comparisons for sorting nav-list records: plain ordering of indexes and names, and a
 * nearness test that treats bags close together as equal.
 */
#include "core/RecordCompare.h"

#include <cmath>
#include <numbers>

int CompareCaptionIndex(int32_t a, int32_t b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareNavPointNames(const std::string& a, const std::string& b) {
    const int c = a.compare(b); // bytes compared unsigned
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareNonStandardBags(double aLati, double aLongi, int32_t aNumber, double bLati,
                           double bLongi, int32_t bNumber) {
    // Hundredths of a minute of arc, in single precision.
    const float dLat = static_cast<float>(std::fabs(aLati - bLati));
    const float dLon = static_cast<float>(std::fabs(aLongi - bLongi));
    // Longitude gaps are scaled by the cosine of the first bag's latitude, so that both axes are
    // in comparable units.
    const float c = static_cast<float>(std::cos(aLati * std::numbers::pi / 180.0));
    // Each degree is 6000 hundredths of a minute. A latitude gap of 0.0005 degree is 3 units,
    // giving 9, which is below 25 (5 units squared). With no longitude gap, such bags compare
    // equal whatever their numbers.
    const float y = (6000.0f * dLat) * (6000.0f * dLat);
    const float x = (6000.0f * dLon * c) * (6000.0f * dLon * c);
    if (x + y < 25.0f)
        return 0;
    return aNumber < bNumber ? -1 : (bNumber < aNumber ? 1 : 0);
}
