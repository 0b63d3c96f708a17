#include "dbengine/storage/TQLMRowSort.h"

#include "dbengine/storage/TQLMByteSortOrder.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Rows whose keys are numbers in no order, each there `Copies` times (as
// big-endian bytes, padded to `KeyBytes`), with records of `RecordBytes`
// that name their row, sorted under `Budget`, keeping the first `Keep`,
// told that `Told` rows will come (0: not told).
struct TSortCase {
    const char* Name;
    uint32_t Rows;
    uint32_t Copies;
    uint32_t KeyBytes;
    uint32_t RecordBytes;
    size_t Budget;
    int64_t Keep;
    size_t Told;
};

std::string KeyOf(const TSortCase& c, uint32_t row) {
    const uint32_t value = row * 7919 % c.Rows / c.Copies;
    std::string key(c.KeyBytes, 'k');
    for (size_t i = 0; i < 4; ++i)
        key[i] = static_cast<char>(value >> (24 - 8 * i));
    return key;
}

struct TTaken {
    uint32_t Row;
    uint32_t Record;
    bool Equal;
    bool operator==(const TTaken&) const = default;
};

// What a sort must hand out: the rows in key order, equal keys in the
// order they came.
std::vector<TTaken> Expected(const TSortCase& c) {
    std::vector<uint32_t> order(c.Rows);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return KeyOf(c, a) < KeyOf(c, b); });
    std::vector<TTaken> taken;
    for (size_t i = 0; i < order.size(); ++i)
        taken.push_back(
            {order[i], order[i], i > 0 && KeyOf(c, order[i - 1]) == KeyOf(c, order[i])});
    if (c.Keep >= 0 && taken.size() > static_cast<size_t>(c.Keep))
        taken.resize(static_cast<size_t>(c.Keep));
    return taken;
}

struct TSorted {
    std::vector<TTaken> Taken;
    size_t Runs = 0;
    size_t PeakBytes = 0;
};

TSorted Sort(const TSortCase& c) {
    const TQLMByteSortOrder order;
    TQLMRowSort sort(order, {c.Budget, c.Keep, c.Told});
    std::string record(c.RecordBytes, 'r');
    for (uint32_t row = 0; row < c.Rows; ++row) {
        const std::string key = KeyOf(c, row);
        std::memcpy(record.data(), &row, sizeof row);
        sort.Add(reinterpret_cast<const uint8_t*>(key.data()), c.KeyBytes, record.data(),
                 c.RecordBytes);
    }
    TSorted sorted;
    sort.Merge([&](const TQLMSortedRow& row) {
        EXPECT_EQ(row.KeySize, c.KeyBytes);
        EXPECT_EQ(row.RecordSize, c.RecordBytes);
        uint32_t named = 0;
        std::memcpy(&named, row.Record, sizeof named);
        sorted.Taken.push_back({row.Row, named, row.EqualToBefore});
    });
    sorted.Runs = sort.Runs();
    sorted.PeakBytes = sort.PeakBytes();
    return sorted;
}

// However many runs the rows take (one, a few, past two hundred, which
// the merge reads in levels), and whether all rows or only the first are
// wanted, the sort hands out the rows of a stable sort, and holds no more
// than its budget at any time: the runs fill their share as the rows come,
// the merge gives each run a reader within it. Where the first rows kept
// fit the budget, nothing goes to a file. Told how many rows will come, it
// does the same whether that is so or not, and so where its entries outgrow
// the heap's memory for pages of their own.
TEST(TQLMRowSort, HandsOutAStableSortWithinItsBudget) {
    constexpr size_t k64K = size_t{64} << 10;
    const TSortCase cases[] = {
        {"one run", 3000, 2, 8, 20, size_t{1} << 20, -1, 0},
        {"a few runs", 20000, 3, 12, 40, size_t{256} << 10, -1, 0},
        {"two hundred runs", 100000, 2, 8, 80, k64K, -1, 0},
        {"all alike in runs", 20000, 20000, 8, 20, k64K, -1, 0},
        {"long records", 3000, 1, 16, 3000, k64K, -1, 0},
        {"records past a transfer's block", 300, 1, 16, 6000, k64K, -1, 0},
        {"first rows kept", 100000, 3, 8, 50, k64K, 100, 0},
        {"first rows among ties", 20000, 500, 8, 20, k64K, 200, 0},
        {"first rows past the budget", 20000, 1, 8, 50, k64K, 5000, 0},
        {"no rows kept", 1000, 1, 8, 20, k64K, 0, 0},
        {"rows told", 3000, 2, 8, 20, size_t{1} << 20, -1, 3000},
        {"rows told past the budget", 20000, 3, 12, 40, size_t{256} << 10, -1, 20000},
        {"more rows than told", 3000, 2, 8, 20, size_t{1} << 20, -1, 1000},
        {"fewer rows than told", 3000, 2, 8, 20, k64K, -1, 100000},
        {"entries past the heap's", 40000, 2, 8, 20, size_t{4} << 20, -1, 0},
        {"entries told past the heap's", 40000, 2, 8, 20, size_t{4} << 20, -1, 40000},
    };
    for (const TSortCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSorted sorted = Sort(c);
        EXPECT_EQ(sorted.Taken, Expected(c));
        EXPECT_LE(sorted.PeakBytes, c.Budget);
        if (c.Keep >= 0 && c.Keep <= 200) {
            EXPECT_EQ(sorted.Runs, 1u);
        }
    }
    EXPECT_GE(Sort(cases[2]).Runs, 200u);
}

// A sort takes room as its rows come, not its budget ahead of them.
TEST(TQLMRowSort, TakesRoomAsItsRowsCome) {
    const TSortCase few{"few", 1000, 1, 8, 20, TQLMRowSort::kBudgetBytes, -1, 0};
    const TSorted sorted = Sort(few);
    EXPECT_EQ(sorted.Taken, Expected(few));
    EXPECT_LT(sorted.PeakBytes, size_t{200} << 10);
}

// Told how many rows will come, a sort takes room for their entries once,
// not doubling past them.
TEST(TQLMRowSort, TakesRoomForTheRowsItIsToldOf) {
    const TSortCase untold{"untold", 1100, 1, 8, 20, TQLMRowSort::kBudgetBytes, -1, 0};
    TSortCase told = untold;
    told.Told = untold.Rows;
    const TSorted sorted = Sort(told);
    EXPECT_EQ(sorted.Taken, Expected(told));
    EXPECT_LT(sorted.PeakBytes, Sort(untold).PeakBytes);
}

// Whether a row would be kept, asked before it is made: only where the
// first rows are kept and as many go before it already.
TEST(TQLMRowSort, WantsOnlyRowsThatGoBeforeTheLastKept) {
    const TQLMByteSortOrder order;
    TQLMRowSort sort(order, {size_t{64} << 10, 2});
    const auto key = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
    EXPECT_TRUE(sort.Wants(key("m"), 1));
    sort.Add(key("m"), 1, nullptr, 0u);
    sort.Add(key("c"), 1, nullptr, 0u);
    EXPECT_FALSE(sort.Wants(key("m"), 1)); // a later "m" goes after the one kept
    EXPECT_FALSE(sort.Wants(key("x"), 1));
    EXPECT_TRUE(sort.Wants(key("d"), 1));
    sort.Add(key("d"), 1, nullptr, 0u);
    std::vector<std::string> keys;
    sort.Merge([&](const TQLMSortedRow& row) {
        keys.emplace_back(reinterpret_cast<const char*>(row.Key), row.KeySize);
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"c", "d"}));
}

} // namespace
