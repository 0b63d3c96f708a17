// Keys short enough to sit in a slot and longer ones kept aside must find
// their own rows, in the order added, through every growth of the table.

#include "dbengine/sql/TQLMHashKeyTable.h"

#include "tests/dbengine/sql/HashKeyTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hash_key_test::KeyOf;

std::vector<int> RowsOf(const TQLMHashKeyTable& table, const std::string& key) {
    std::vector<int> rows;
    for (int32_t entry = table.Find(key); entry >= 0; entry = table.NextOf(entry))
        rows.push_back(table.RecordIDOf(entry).PageNo);
    return rows;
}

TEST(TQLMHashKeyTable, FindsEachKeysRowsInTheOrderAdded) {
    // Sizes around the length kept in the slot; each size gets its own
    // table, grown from empty or reserved ahead.
    for (const size_t size : {size_t{4}, size_t{9}, size_t{12}, size_t{13}, size_t{40}})
        for (const bool reserved : {false, true}) {
            TQLMHashKeyTable table;
            constexpr int kKeys = 300;
            if (reserved)
                table.Reserve(kKeys);
            // Each key gets rows key, key + 1000, key + 2000, added in
            // three rounds among the other keys.
            for (int round = 0; round < 3; ++round)
                for (int key = 0; key < kKeys; ++key)
                    table.Add(KeyOf(key, size), {key + 1000 * round, 0});
            for (int key = 0; key < kKeys; ++key)
                ASSERT_EQ(RowsOf(table, KeyOf(key, size)),
                          (std::vector<int>{key, key + 1000, key + 2000}))
                    << "size " << size << ", key " << key;
            EXPECT_LT(table.Find(KeyOf(kKeys, size)), 0);
            // The same bytes one longer or shorter are another key.
            EXPECT_LT(table.Find(KeyOf(1, size) + "k"), 0);
            EXPECT_LT(table.Find(KeyOf(1, size).substr(1)), 0);
            table.Clear();
            EXPECT_LT(table.Find(KeyOf(1, size)), 0);
        }
}

} // namespace
