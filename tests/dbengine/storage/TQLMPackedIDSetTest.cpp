#include "dbengine/storage/TQLMPackedIDSet.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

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

// Orders of offers against an ordered set as the model: values that rise
// throughout (kept as a list), and lists left at a value out of order, at a
// repeat of an earlier value, or at the value that marks free slots.
TEST(TQLMPackedIDSet, HoldsEachValueOnceInEveryOrder) {
    const uint64_t kFreeMark = ~uint64_t{0};
    auto rising = [](uint64_t count) {
        std::vector<uint64_t> values;
        for (uint64_t page = 1; values.size() < count; ++page)
            for (uint64_t item = 0; item < 7 && values.size() < count; ++item)
                values.push_back(page << 32 | item);
        return values;
    };
    auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint64_t> falling = rising(500);
    std::reverse(falling.begin(), falling.end());
    std::vector<uint64_t> interleaved;
    for (uint64_t value : rising(500))
        interleaved.push_back(value ^ uint64_t{1} << 40);
    const struct {
        const char* name;
        std::vector<uint64_t> offers;
    } cases[] = {
        {"rising", rising(1000)},
        {"rising with repeats of the last",
         join(rising(3), {1ull << 32 | 2, 1ull << 32 | 2, 5ull << 32, 5ull << 32})},
        {"rising then an earlier value", join(rising(300), {2ull << 32 | 1, 0, 5})},
        {"rising then all again", join(rising(300), rising(300))},
        {"rising up to the free mark", join(rising(100), {kFreeMark, kFreeMark, 7, kFreeMark})},
        {"falling", falling},
        {"interleaved pages", interleaved},
        {"the free mark first", join({kFreeMark}, rising(100))},
    };
    for (const auto& c : cases) {
        TQLMPackedIDSet set;
        std::set<uint64_t> model;
        for (uint64_t value : c.offers)
            ASSERT_EQ(set.Insert(value), model.insert(value).second) << c.name << " " << value;
        EXPECT_EQ(set.Size(), model.size()) << c.name;
        for (uint64_t value : c.offers) {
            EXPECT_TRUE(set.Contains(value)) << c.name << " " << value;
            EXPECT_EQ(set.Contains(value + 1), model.count(value + 1) == 1)
                << c.name << " " << value;
            EXPECT_EQ(set.Contains(value - 1), model.count(value - 1) == 1)
                << c.name << " " << value;
        }
    }
}

} // namespace
