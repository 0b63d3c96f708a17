// Keys sitting in a slot and longer ones kept aside must keep the number
// they first got through every growth, and keys that differ only in length
// (a trailing zero byte) or in a shared prefix must get numbers of their own.

#include "dbengine/sql/TQLMKeyNumbers.h"

#include "tests/dbengine/sql/HashKeyTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using hash_key_test::KeyOf;

TEST(TQLMKeyNumbers, NumbersKeysInTheOrderTheyFirstCome) {
    TQLMKeyNumbers numbers;
    constexpr int kKeys = 500;
    // Sizes around the length kept in the slot, each size's keys sharing a
    // prefix; the sizes interleave, so that numbers follow arrival.
    const size_t sizes[] = {4, 9, 15, 16, 17, 40};
    int32_t next = 0;
    for (int key = 0; key < kKeys; ++key)
        for (const size_t size : sizes)
            ASSERT_EQ(numbers.Number(KeyOf(key, size)), next++) << key << " " << size;
    for (int round = 0; round < 2; ++round)
        for (int key = kKeys - 1; key >= 0; --key)
            for (size_t s = 0; s < std::size(sizes); ++s)
                ASSERT_EQ(numbers.Number(KeyOf(key, sizes[s])),
                          static_cast<int32_t>(key * std::size(sizes) + s))
                    << key << " " << sizes[s];
    EXPECT_EQ(numbers.Count(), kKeys * std::size(sizes));
}

TEST(TQLMKeyNumbers, KeysDifferingOnlyInTrailingZerosAreDistinct) {
    TQLMKeyNumbers numbers;
    const std::string keys[] = {std::string("i", 1),   std::string("i\0", 2), std::string(9, '\0'),
                                std::string(8, '\0'),  std::string(16, '\0'), std::string(17, '\0'),
                                std::string(18, '\0'), std::string("")};
    for (size_t k = 0; k < std::size(keys); ++k)
        EXPECT_EQ(numbers.Number(keys[k]), static_cast<int32_t>(k)) << k;
    for (size_t k = 0; k < std::size(keys); ++k)
        EXPECT_EQ(numbers.Number(keys[k]), static_cast<int32_t>(k)) << k;
}

} // namespace
