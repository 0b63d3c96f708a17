// Rows whose sort keys are equal come in the order they came: a sort that
// takes the rows before they are stored, a result index built from the keys
// sorted and one filled row by row (its last column the rows' arrival) give
// the same order. TOP n of an ORDER BY is the first n rows the ORDER BY
// gives, also where the n-th row's key is there many times.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The read calls the process made so far.
int64_t ReadCalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    int64_t value = 0;
    while (io >> name >> value)
        if (name == "syscr:")
            return value;
    return 0;
}

using sqlrun::TSqlRunTest;

class TQLMOrderByTiesTest : public TSqlRunTest {
protected:
    // Enough rows for an index of several levels, keys scattered over the
    // rows' storage order: every PAIRS twice, NAME case-insensitively twice
    // (written in two cases in most pairs), N NULL in two rows, G in runs of
    // 24 rows, K 7 in five rows, NOTE a MEMO of NAME. WIDE, mostly NULL, widens the rows: a
    // result that shows it outgrows what a result keeps of its rows in
    // memory, so the sorted build writes its rows anew in key order.
    TQLMOrderByTiesTest() {
        constexpr int kRows = 24000;
        std::vector<std::vector<TVariant>> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            const int pair = static_cast<int>(static_cast<int64_t>(i) * 7919 % (kRows / 2));
            std::string name = "name" + std::to_string(pair);
            if (i % 3 == 0)
                name[0] = 'N';
            rows.push_back({i, pair, name, i == 5 || i == 17000 ? TVariant() : TVariant(kRows - i),
                            i % 997, i % 5000 == 0 ? 7 : i * 13 % kRows,
                            i % 1000 == 0 ? TVariant("wide" + std::to_string(i)) : TVariant(),
                            name});
        }
        MakeTable("MEMORY", "S",
                  {{"ID", ftInteger},
                   {"PAIRS", ftInteger},
                   {"NAME", ftString, 20},
                   {"N", ftInteger},
                   {"G", ftInteger},
                   {"K", ftInteger},
                   {"WIDE", ftString, 1500},
                   {"NOTE", ftMemo}},
                  rows, true);
    }

    // The rows with the shortcuts as they are, after checking them against
    // the row by row build's and the plain way's (a result table with its
    // sort index, filled row by row).
    std::vector<std::string> SameEitherWay(const std::string& sql) {
        using QLMShortcuts::TShortcut;
        const std::vector<std::string> sorted = RowList(sql);
        for (const TShortcut off : {TShortcut::KeyOrderBuild, TShortcut::RowsInKeyOrder}) {
            // Off already (the run with every shortcut off): the rows above
            // are that way's.
            if (!QLMShortcuts::On(off))
                continue;
            QLMShortcuts::Set(off, false);
            EXPECT_EQ(RowList(sql), sorted) << sql << " with " << QLMShortcuts::Name(off) << " off";
            QLMShortcuts::Set(off, true);
        }
        EXPECT_TRUE(!sorted.empty() && sorted.front().substr(0, 1) != "#")
            << sql << ": " << sqlrun::Joined(sorted);
        return sorted;
    }
};

TEST_F(TQLMOrderByTiesTest, RowsComeInTheOrderOfThePlainWay) {
    const char* const cases[] = {
        // No more than two equal keys: the sorted build.
        "SELECT ID, PAIRS FROM S ORDER BY PAIRS",
        "SELECT ID, PAIRS FROM S ORDER BY PAIRS DESC",
        "SELECT ID, NAME FROM S ORDER BY NAME NOCASE",
        "SELECT ID, NAME FROM S ORDER BY NAME DESC NOCASE",
        "SELECT ID, NAME FROM S ORDER BY NAME",
        "SELECT ID, N FROM S ORDER BY N",
        "SELECT ID, N FROM S ORDER BY N DESC",
        "SELECT ID, G, PAIRS FROM S ORDER BY G, PAIRS DESC",
        // Runs of more than two equal keys: row by row.
        "SELECT ID, G FROM S ORDER BY G",
        "SELECT ID, K FROM S WHERE K < 100 ORDER BY K DESC",
        "SELECT ID FROM S ORDER BY K",
        // Grouping sorts with its rows' arrival as the last key.
        "SELECT G, COUNT(*), MIN(ID) FROM S GROUP BY G",
        // Wide rows, written anew in key order.
        "SELECT ID, PAIRS, WIDE FROM S ORDER BY PAIRS DESC",
        "SELECT ID, NAME, WIDE FROM S ORDER BY NAME NOCASE",
        "SELECT ID, N, WIDE FROM S ORDER BY N",
        "SELECT ID, G, PAIRS, WIDE FROM S ORDER BY G, PAIRS DESC",
        "SELECT ID, G, WIDE FROM S ORDER BY G",
        "SELECT ID, K, WIDE FROM S ORDER BY K DESC",
        "SELECT ID, NOTE, WIDE FROM S ORDER BY NOTE",
        "SELECT ID, NOTE, WIDE FROM S ORDER BY NOTE DESC, G",
        "SELECT G, COUNT(*), MIN(ID), MAX(WIDE) FROM S GROUP BY G",
    };
    for (const char* sql : cases)
        SameEitherWay(sql);
}

// A small result's keys sorted apart from its rows, each held once, give
// the rows in the order the whole-row sort gives them: integers in pairs,
// NULLs, runs of equal keys, texts past the sixteen characters a prefix
// tells and equal but for case, several columns, falling orders.
TEST_F(TQLMOrderByTiesTest, KeysSortedApartComeInTheWholeRowSortsOrder) {
    using QLMShortcuts::TShortcut;
    const char* const cases[] = {
        "SELECT ID, PAIRS FROM S ORDER BY PAIRS",
        "SELECT ID, PAIRS FROM S ORDER BY PAIRS DESC",
        "SELECT ID, N FROM S ORDER BY N",
        "SELECT ID, G FROM S ORDER BY G DESC",
        "SELECT ID, NAME FROM S ORDER BY NAME NOCASE",
        "SELECT ID, NAME FROM S ORDER BY NAME DESC",
        "SELECT ID, G, NAME FROM S ORDER BY G, NAME DESC NOCASE",
        "SELECT ID, K FROM S WHERE K < 100 ORDER BY K DESC",
    };
    for (const char* sql : cases) {
        const std::vector<std::string> apart = RowList(sql);
        const QLMShortcuts::TScope restored(true);
        QLMShortcuts::Set(TShortcut::KeysApart, false);
        const uint64_t asked = QLMShortcuts::AskedOff(TShortcut::KeysApart);
        EXPECT_EQ(RowList(sql), apart) << sql;
        EXPECT_GT(QLMShortcuts::AskedOff(TShortcut::KeysApart), asked) << sql;
        EXPECT_TRUE(!apart.empty() && apart.front().substr(0, 1) != "#")
            << sql << ": " << sqlrun::Joined(apart);
    }
}

// A result that outgrows memory takes the way that writes its rows anew
// (with it off, the way is asked for), and reads the same either way.
TEST_F(TQLMOrderByTiesTest, AWideResultIsWrittenAnewInKeyOrder) {
    using QLMShortcuts::TShortcut;
    const std::string sql = "SELECT ID, PAIRS, WIDE FROM S ORDER BY PAIRS";
    const std::string anew = Rows(sql);
    const QLMShortcuts::TScope restored(true);
    QLMShortcuts::Set(TShortcut::RowsInKeyOrder, false);
    const uint64_t asked = QLMShortcuts::AskedOff(TShortcut::RowsInKeyOrder);
    EXPECT_EQ(Rows(sql), anew);
    EXPECT_GT(QLMShortcuts::AskedOff(TShortcut::RowsInKeyOrder), asked);
    EXPECT_EQ(anew.substr(0, 34), "0|0|wide0; 12000|0|wide12000; 1679");
}

// A result written anew in key order reads its rows back in blocks however
// its equal keys are ordered: pairs, the second of each in front of the
// first, cost no read call a row (24,000 rows of 1.5 KB, 36 MB: the sort's
// runs, the rows written anew and read back twice take some hundreds).
TEST_F(TQLMOrderByTiesTest, ASpilledSortOfPairedKeysReadsItsRowsInBlocks) {
    constexpr int64_t kMostReadCalls = 1200;
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "the bound is the shortcuts'";
    const std::string sql = "SELECT ID, PAIRS, WIDE FROM S ORDER BY PAIRS";
    const int64_t before = ReadCalls();
    const std::string rows = Rows(sql);
    const int64_t reads = ReadCalls() - before;
    EXPECT_EQ(rows.substr(0, 34), "0|0|wide0; 12000|0|wide12000; 1679");
    EXPECT_GT(reads, 0) << "the rows went to a file";
    EXPECT_LE(reads, kMostReadCalls);
}

TEST_F(TQLMOrderByTiesTest, EqualKeysComeInTheOrderTheirRowsCame) {
    // PAIRS 0 is in rows 0 and 12000, 1 in rows 1679 and 13679, the last,
    // 11999, in rows 10321 and 22321.
    const std::string rows =
        sqlrun::Joined(SameEitherWay("SELECT ID, PAIRS FROM S ORDER BY PAIRS"));
    EXPECT_EQ(rows.substr(0, 30), "0|0; 12000|0; 1679|1; 13679|1;");
    EXPECT_EQ(rows.substr(rows.size() - 24), "10321|11999; 22321|11999");
    // G is in runs of 24 rows: the first run's rows in their order, then
    // the next run.
    const std::vector<std::string> runs = SameEitherWay("SELECT ID, G FROM S ORDER BY G DESC");
    ASSERT_GT(runs.size(), size_t{48});
    EXPECT_EQ(runs[0], "996|996");
    EXPECT_EQ(runs[23], std::to_string(996 + 23 * 997) + "|996");
    EXPECT_EQ(runs[24], "995|995");
}

// TOP n, m is rows m to m + n - 1 of the same ORDER BY, whatever the ties at
// the window's edges: runs of 24 equal keys, NULLs, texts equal but for
// case, memo texts, a window past the rows the sort keeps whole, TOP of
// every row and of more. An order a test, each within the time a test may
// take under the sanitizers with every shortcut off.
class TQLMTopOfOrderByTest : public TQLMOrderByTiesTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(TQLMTopOfOrderByTest, IsTheFirstRowsOfItsOrderBy) {
    const std::pair<int, int> windows[] = {{1, 1},     {23, 1},   {24, 1},   {25, 1},
                                           {48, 13},   {1000, 1}, {7, 3000}, {12000, 1},
                                           {24000, 1}, {30000, 1}};
    const std::string order = GetParam();
    const std::vector<std::string> all = SameEitherWay(order);
    ASSERT_FALSE(all.empty()) << order;
    for (const auto& [count, first] : windows) {
        const std::string sql = std::string(order).replace(
            0, 6, "SELECT TOP " + std::to_string(count) + ", " + std::to_string(first));
        const size_t from = std::min(all.size(), static_cast<size_t>(first - 1));
        const size_t to = std::min(all.size(), from + static_cast<size_t>(count));
        EXPECT_EQ(SameEitherWay(sql),
                  std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                           all.begin() + static_cast<std::ptrdiff_t>(to)))
            << sql;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, TQLMTopOfOrderByTest,
                         ::testing::Values("SELECT ID, G FROM S ORDER BY G",
                                           "SELECT ID, K FROM S ORDER BY K DESC",
                                           "SELECT ID, N FROM S ORDER BY N",
                                           "SELECT ID, NAME FROM S ORDER BY NAME NOCASE",
                                           "SELECT ID, NOTE FROM S ORDER BY NOTE DESC NOCASE",
                                           "SELECT ID, G * 2, PAIRS FROM S ORDER BY G DESC, PAIRS",
                                           "SELECT ID, WIDE FROM S WHERE ID > 100 ORDER BY G"));

} // namespace
