/*
 * Checks how bag and near-bag records are ordered and inserted into a sorted list, and the names
 * and conversions of measurement units, each against hand-traced expected values.
 */
#include "display/RecordCompare.h"

#include "display/MeasurementUnits.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

TEST(RecordCompare, NearBagsByDistanceLineAndPoint) {
    struct Case {
        TNearBagRecord a, b;
        int expected;
    } cases[] = {
        {{10.0f, 1, 3}, {10.0f, 1, 5}, -1},
        {{10.0f, 2, 3}, {10.0f, 1, 5}, 1},
        {{9.5f, 9, 9}, {10.0f, 1, 1}, -1},
        {{10.0f, 1, 5}, {10.0f, 1, 5}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareNearBagRecords(c.a, c.b), c.expected) << c.a.Distance << c.a.LineID;
}

// Bags order by latitude, then longitude. A NaN latitude on either side yields -1.
TEST(RecordCompare, BagsByPlannedPosition) {
    auto bag = [](double lat, double lon) {
        TBagRecord r;
        r.Lati = lat;
        r.Longi = lon;
        return r;
    };
    EXPECT_EQ(CompareBagRecords(bag(49, -122), bag(50, -123)), -1);
    EXPECT_EQ(CompareBagRecords(bag(50, -122), bag(50, -123)), 1);
    EXPECT_EQ(CompareBagRecords(bag(50, -123), bag(50, -123)), 0);
    EXPECT_EQ(CompareBagRecords(bag(NAN, 0), bag(50, 0)), -1);
    EXPECT_EQ(CompareBagRecords(bag(50, 0), bag(NAN, 0)), -1);
}

// Equal positions keep arrival order. Latitude 49 gives 2 then 5, and at latitude 50 longitude
// -124 (4) precedes -123 (1, then 3).
TEST(RecordCompare, InsertedBagsStayInPlannedOrderAndEqualOnesInArrivalOrder) {
    std::vector<TBagRecord> list;
    auto insert = [&](int point, double lat, double lon) {
        TBagRecord r;
        r.PointID = point;
        r.Lati = lat;
        r.Longi = lon;
        InsertBagSorted(list, r);
    };
    insert(1, 50, -123);
    insert(2, 49, -122);
    insert(3, 50, -123); // equal to 1: after it
    insert(4, 50, -124);
    insert(5, 49, -122); // equal to 2: after it
    std::vector<int32_t> points;
    for (const TBagRecord& r : list)
        points.push_back(r.PointID);
    EXPECT_EQ(points, (std::vector<int32_t>{2, 5, 4, 1, 3}));
}

// Speed 10 becomes 36 km/h and 19.438445 knots, as metres per second would. 1609.344 metres
// round-trip to exactly one mile through feet.
TEST(MeasurementUnits, NamesAndConversions) {
    EXPECT_STREQ(LengthUnitName(lu_USFoot), "US Survey Feet");
    EXPECT_STREQ(AreaUnitName(1), "Hectares");
    EXPECT_STREQ(SpeedUnitName(spdu_Knots), "Knots per Hour");
    EXPECT_STREQ(SpeedUnitName(4), "");
    EXPECT_DOUBLE_EQ(SpeedInUnits(10, spdu_KPH), 36);
    EXPECT_DOUBLE_EQ(SpeedInUnits(10, spdu_Knots), 19.438445);
    EXPECT_DOUBLE_EQ(FeetToMiles(MetersToFeet(1609.344)), 1.0);
}
