// The chunked order list against a plain sorted vector.

#include "platform/paradox/TPxOrderList.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using Entry = TPxOrderList::Entry;

// Applies the same 20000 random steps to TPxOrderList and to a sorted std::vector. Both must agree
// on insert positions, on contents, and on lower_bound results.
TEST(PxOrderList, RandomInsertsAndErasesMatchASortedVector) {
    std::mt19937 random(23);
    std::vector<Entry> model;
    for (int i = 0; i < 3000; ++i) {
        // Keys are decimal strings, so they sort as text. Equal keys are told apart by the second
        // member, which here is the loop index.
        model.emplace_back(std::to_string(random() % 100000), i);
    }
    std::sort(model.begin(), model.end());
    TPxOrderList list;
    list.Assign(model);
    uint64_t id = model.size();
    for (int step = 1; step <= 20000; ++step) {
        // Mostly inserts, bunched at one end now and then, as tables grow.
        if (random() % 3 != 0 || model.empty()) {
            // In the first 2000 steps of every 5000, keys start with z. These sort after every
            // digit key, so those inserts bunch at the end.
            std::string key =
                step % 5000 < 2000 ? "z" + std::to_string(step) : std::to_string(random() % 100000);
            Entry entry(key, ++id);
            size_t at = list.Insert(entry);
            auto it = model.insert(std::lower_bound(model.begin(), model.end(), entry), entry);
            // Ids only grow, so the new entry is unique and lower_bound on the model gives its
            // exact position. Insert must return that same index.
            ASSERT_EQ(at, static_cast<size_t>(it - model.begin()));
        } else {
            size_t at = random() % model.size();
            ASSERT_TRUE(list.Erase(model[at]));
            model.erase(model.begin() + static_cast<long>(at));
            // Erasing a key that is not present must return false.
            ASSERT_FALSE(list.Erase(Entry("absent", 0)));
        }
        if (step % 1000 == 0) {
            ASSERT_NO_THROW(list.CheckInvariants());
            ASSERT_EQ(list.size(), model.size());
            ASSERT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
            Entry probe(std::to_string(random() % 100000), 0);
            EXPECT_EQ(std::lower_bound(list.begin(), list.end(), probe) - list.begin(),
                      std::lower_bound(model.begin(), model.end(), probe) - model.begin());
        }
    }
    // Erases every entry from the back. Then the empty list must throw on at(0) and must take a
    // new first entry at index 0.
    while (!model.empty()) { // emptied, then used again
        ASSERT_TRUE(list.Erase(model.back()));
        model.pop_back();
    }
    EXPECT_TRUE(list.empty());
    EXPECT_THROW(list.at(0), std::out_of_range);
    EXPECT_EQ(list.Insert(Entry("a", 1)), 0u);
    EXPECT_EQ(list.at(0), Entry("a", 1));
    EXPECT_NO_THROW(list.CheckInvariants());
}

} // namespace
