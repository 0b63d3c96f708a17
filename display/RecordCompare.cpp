/*
 * Three-way comparisons behind the sorted bag lists, and a sorted insert built on the bag order;
 * upper_bound places a new bag after every bag that compares equal to it.
 */
#include "display/RecordCompare.h"

#include <algorithm>

namespace {

template <class T>
int Sign(T a, T b) {
    // Only < is used, so a NaN distance compares equal to anything and the order falls through to
    // the line id.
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

void InsertBagSorted(std::vector<TBagRecord>& list, const TBagRecord& bag) {
    const auto at = std::upper_bound(
        list.begin(), list.end(), bag,
        [](const TBagRecord& a, const TBagRecord& b) { return CompareBagRecords(a, b) < 0; });
    list.insert(at, bag);
}
