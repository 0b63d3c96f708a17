#include "core/RecordCompare.h"

#include <gtest/gtest.h>
#include <string>

TEST(RecordCompare, NonStandardBagsCloseTogetherAreTheSameBag) {
    struct Item {
        std::string Name;
        int32_t ListIndex;
        double Lati, Longi;
    };
    const Item a{"a", 7, 49.0 + 4.0 / 6000, -122.0};
    const Item b{"b", 2, 49.0, -122.0};
    EXPECT_EQ(CompareNonStandardBagItems(a, b), 0);
    const Item far{"c", 7, 49.0 + 6.0 / 6000, -122.0};
    EXPECT_EQ(CompareNonStandardBagItems(far, b), 1);
    EXPECT_EQ(CompareNonStandardBagItems(b, far), -1);
    // Longitude counts with the cosine of the latitude: at 60 degrees 8/6000
    // degree of longitude is 4/6000 of a great circle.
    const Item east{"d", 1, 60.0, 8.0 / 6000};
    const Item west{"e", 9, 60.0, 0.0};
    EXPECT_EQ(CompareNonStandardBagItems(east, west), 0);

    EXPECT_EQ(CompareFlightNavPoints(a, b), 1);
    EXPECT_EQ(CompareFlightNavPointsByName(a, b), -1);
    EXPECT_EQ(CompareNavPointNames("B", "a"), -1); // case-sensitive, by byte
    EXPECT_EQ(CompareNavPointNames("\xE9", "z"), 1);
}
