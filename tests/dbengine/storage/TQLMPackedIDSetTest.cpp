#include "dbengine/storage/TQLMPackedIDSet.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>

namespace {

// Against an ordered set as the model: packed record IDs of many pages (so
// that the block grows several times and probes run into each other), the
// value that marks free slots, and every value offered twice.
TEST(TQLMPackedIDSet, HoldsEachValueOnceThroughGrowth) {
    TQLMPackedIDSet set;
    std::set<uint64_t> model;
    auto offer = [&](uint64_t value) {
        EXPECT_EQ(set.Insert(value), model.insert(value).second) << value;
    };
    for (uint64_t page = 0; page < 300; ++page)
        for (uint64_t item = 0; item < 20; item += 3)
            offer(page << 32 | item);
    offer(~uint64_t{0});
    offer(0);
    for (uint64_t page = 0; page < 300; page += 7)
        for (uint64_t item = 0; item < 20; ++item)
            offer(page << 32 | item);
    offer(~uint64_t{0});
    EXPECT_EQ(set.Size(), model.size());
    for (uint64_t page = 0; page < 310; ++page)
        for (uint64_t item = 0; item < 21; ++item) {
            const uint64_t value = page << 32 | item;
            EXPECT_EQ(set.Contains(value), model.count(value) == 1) << value;
        }
    EXPECT_TRUE(set.Contains(~uint64_t{0}));
}

TEST(TQLMPackedIDSet, AnEmptySetHoldsNothing) {
    const TQLMPackedIDSet set;
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Contains(~uint64_t{0}));
}

} // namespace
