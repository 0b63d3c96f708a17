#pragma once

#include <cstdint>
#include <string>

// The orders of the job data module's sorted nav-list records (and of any
// record with Name, ListIndex, Lati and Longi fields). Each returns -1, 0 or 1.

// Flight nav points: by caption index, or (for a list ordered by name) by
// name, case-sensitive, byte by byte.
int CompareCaptionIndex(int32_t a, int32_t b);
int CompareNavPointNames(const std::string& a, const std::string& b);

// Non-standard bags: two bags closer than 5/6000 degree (about 93 m) are the
// same bag; others are ordered by bag number.
int CompareNonStandardBags(double aLati, double aLongi, int32_t aNumber, double bLati,
                           double bLongi, int32_t bNumber);

template <class R>
int CompareFlightNavPoints(const R& a, const R& b) {
    return CompareCaptionIndex(a.ListIndex, b.ListIndex);
}
template <class R>
int CompareFlightNavPointsByName(const R& a, const R& b) {
    return CompareNavPointNames(a.Name, b.Name);
}
template <class R>
int CompareNonStandardBagItems(const R& a, const R& b) {
    return CompareNonStandardBags(a.Lati, a.Longi, a.ListIndex, b.Lati, b.Longi, b.ListIndex);
}
