// Sets of table and condition numbers beyond one word of 64: the relations
// must hold across words, and a set emptied in its upper words must equal
// (and order as) one that never had them, since sets key the plan's cache.

#include "dbengine/sql/TQLMNumberSet.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace {

TQLMNumberSet SetOf(std::initializer_list<int32_t> numbers) {
    TQLMNumberSet set;
    for (int32_t number : numbers)
        set.Add(number);
    return set;
}

TEST(TQLMNumberSet, RelationsHoldAcrossWords) {
    const TQLMNumberSet low = SetOf({0, 63});
    const TQLMNumberSet wide = SetOf({0, 63, 64, 130});
    EXPECT_TRUE(wide.Has(64) && wide.Has(130) && !wide.Has(65) && !wide.Has(-1));
    EXPECT_FALSE(low.Has(64) || low.Has(1000));
    EXPECT_TRUE(low.Within(wide));
    EXPECT_FALSE(wide.Within(low));
    EXPECT_TRUE(SetOf({130}).Intersects(wide));
    EXPECT_FALSE(SetOf({129, 200}).Intersects(wide));
    EXPECT_EQ(wide.Without(SetOf({64, 130})), low);
    EXPECT_FALSE(wide.Without(SetOf({64, 130})) < low || low < wide.Without(SetOf({64, 130})));
    EXPECT_TRUE(wide.Without(wide).Empty());
    TQLMNumberSet joined = low;
    joined |= SetOf({64, 130});
    EXPECT_EQ(joined, wide);
    EXPECT_NE(SetOf({1}), SetOf({65}));
}

} // namespace
