#include "dbengine/storage/TQLMInPlaceKeySort.h"

#include "dbengine/storage/TQLMByteSortOrder.h"
#include "dbengine/storage/TQLMRowSort.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Keys as their bytes order them, told by a prefix that is the whole key
// (keys of sixteen bytes or fewer, all of one size).
class TWholePrefixOrder : public TQLMByteSortOrder {
public:
    bool PrefixIsWhole() const noexcept override { return true; }
};

// Keys as their bytes order them, without a prefix: every key compared.
class TUnprefixedOrder : public TQLMByteSortOrder {
public:
    bool HasPrefix() const noexcept override { return false; }
};

// Keys in the reverse of their bytes' order, without a prefix: rows that
// come in rising order of bytes come in falling order of keys.
class TReverseOrder : public TUnprefixedOrder {
public:
    int Compare(const TQLMSortRow& a, const TQLMSortRow& b) const override {
        return TQLMByteSortOrder::Compare(b, a);
    }
};

// `Rows` keys of `KeyBytes`, each value `Copies` times in no order; where
// `Tail` the value lies in the key's last bytes, past a prefix of sixteen
// equal bytes, else in its first.
struct TKeyCase {
    const char* Name;
    const TQLMSortOrder& Order;
    uint32_t Rows;
    uint32_t Copies;
    uint32_t KeyBytes;
    bool Tail;
    size_t Told;
};

std::string KeyOf(const TKeyCase& c, uint32_t row) {
    const uint32_t value = row * 7919 % c.Rows / c.Copies;
    std::string key(c.KeyBytes, 'k');
    const size_t at = c.Tail ? c.KeyBytes - 4 : 0;
    for (size_t i = 0; i < 4; ++i)
        key[at + i] = static_cast<char>(value >> (24 - 8 * i));
    return key;
}

// The order the whole-row sort gives the same keys without records.
TQLMRowsInKeyOrder ByRowSort(const TKeyCase& c) {
    TQLMRowSort sort(c.Order, {0, -1, c.Told});
    for (uint32_t row = 0; row < c.Rows; ++row) {
        const std::string key = KeyOf(c, row);
        sort.Add(reinterpret_cast<const uint8_t*>(key.data()), c.KeyBytes, nullptr, 0u);
    }
    TQLMRowsInKeyOrder rows;
    sort.Merge([&](const TQLMSortedRow& sorted) {
        rows.Arrival.push_back(sorted.Row);
        rows.EqualToBefore.push_back(sorted.EqualToBefore);
        rows.Keys.insert(rows.Keys.end(), sorted.Key, sorted.Key + sorted.KeySize);
    });
    return rows;
}

// Whatever the order (its prefix the whole key, a part of it, or none),
// however the keys come (ties, a prefix that tells nothing, rows in the
// reverse of their order) and whether their count was told, the keys sorted
// apart come in the whole-row sort's order: equal keys in the order their
// rows came, each place with its key and whether it equals the one before.
TEST(TQLMInPlaceKeySort, SortsAsTheWholeRowSort) {
    const TWholePrefixOrder whole;
    const TQLMByteSortOrder prefixed;
    const TUnprefixedOrder unprefixed;
    const TReverseOrder reverse;
    const TKeyCase cases[] = {
        {"whole prefix, pairs", whole, 5000, 2, 5, false, 0},
        {"whole prefix, told", whole, 5000, 2, 5, false, 5000},
        {"whole prefix, all alike", whole, 3000, 3000, 8, false, 0},
        {"prefix, key past it", prefixed, 4000, 3, 24, true, 0},
        {"prefix, pairs told", prefixed, 4000, 2, 12, false, 4000},
        {"prefix, fewer rows than told", prefixed, 1000, 2, 12, false, 4000},
        {"no prefix", unprefixed, 4000, 2, 9, false, 0},
        {"no prefix, reverse", reverse, 4000, 4, 6, false, 0},
        {"one row", prefixed, 1, 1, 8, false, 1},
        {"no rows", prefixed, 0, 1, 8, false, 0},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQLMInPlaceKeySort keys(c.Order, c.KeyBytes, c.Told, TQLMRowSort::kBudgetBytes);
        for (uint32_t row = 0; row < c.Rows; ++row)
            keys.Add(reinterpret_cast<const uint8_t*>(KeyOf(c, row).data()));
        EXPECT_EQ(keys.Rows(), c.Rows);
        TQLMRowsInKeyOrder rows;
        keys.SortInto(rows);
        EXPECT_EQ(keys.Rows(), c.Rows);
        const TQLMRowsInKeyOrder expected = ByRowSort(c);
        EXPECT_EQ(rows.Arrival, expected.Arrival);
        EXPECT_EQ(rows.EqualToBefore, expected.EqualToBefore);
        EXPECT_EQ(rows.Keys, expected.Keys);
        if (c.Copies > 1 && c.Rows > 1) {
            EXPECT_NE(std::count(rows.EqualToBefore.begin(), rows.EqualToBefore.end(), true), 0);
        }
    }
}

// The keys' memory is counted as it grows, room told included, against
// what they may take: past it they say so.
TEST(TQLMInPlaceKeySort, SaysWhenItsKeysOutgrowTheirMemory) {
    const TQLMByteSortOrder order;
    const std::string key(8, 'k');
    TQLMInPlaceKeySort keys(order, key.size(), 0, size_t{64} << 10);
    size_t added = 0;
    while (!keys.OverBudget() && added < 100000) {
        keys.Add(reinterpret_cast<const uint8_t*>(key.data()));
        ++added;
    }
    EXPECT_GT(added, 1000u);
    EXPECT_LT(added, 100000u);
    // Told of more rows than fit, it takes no room for them ahead.
    const TQLMInPlaceKeySort told(order, key.size(), 100000, size_t{64} << 10);
    EXPECT_FALSE(told.OverBudget());
}

} // namespace
