#include "display/RecordCompare.h"

#include <cmath>
#include <numbers>

namespace {

template <class T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// -1 unless a is at least b (so NaN on either side gives -1), 1 when greater.
int AtLeast(double a, double b) {
    if (!(a >= b))
        return -1;
    return a > b ? 1 : 0;
}

} // namespace

int CompareNearBagRecords(const TNearBagRecord& a, const TNearBagRecord& b) {
    if (int c = Sign(a.Distance, b.Distance))
        return c;
    if (int c = Sign(a.LineID, b.LineID))
        return c;
    return Sign(a.PointID, b.PointID);
}

int CompareBagRecords(const TBagRecord& a, const TBagRecord& b) {
    if (int c = AtLeast(a.Lati, b.Lati))
        return c;
    return AtLeast(a.Longi, b.Longi);
}

int CompareCaptionIndex(int32_t a, int32_t b) {
    return Sign(a, b);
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
    const float c = static_cast<float>(std::cos(aLati * std::numbers::pi / 180.0));
    const float y = (6000.0f * dLat) * (6000.0f * dLat);
    const float x = (6000.0f * dLon * c) * (6000.0f * dLon * c);
    if (x + y < 25.0f)
        return 0;
    return Sign(aNumber, bNumber);
}
