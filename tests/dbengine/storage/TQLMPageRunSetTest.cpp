/*
 * Checks a set of page numbers that keeps them as runs of consecutive numbers against std::set. It
 * runs a long random mix of inserts, run inserts and erases, then fixed cases at both ends of the
 * int32_t range. Numbers flattens the set through ForEach, so whole contents compare as sorted
 * vectors. ForEachRun checks that runs rise, never touch, and agree with RunCount.
 */
#include "dbengine/storage/TQLMPageRunSet.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <vector>

namespace {

// Keeps the order in which ForEach visits the numbers; the tests expect it to be ascending.
std::vector<int32_t> Numbers(const TQLMPageRunSet& set) {
    std::vector<int32_t> numbers;
    set.ForEach([&](int32_t pageNo) { numbers.push_back(pageNo); });
    return numbers;
}

// Inserts, runs inserted and erases at random over a narrow range, so that
// runs grow, join, split and vanish, against a plain set.
TEST(TQLMPageRunSet, HoldsWhatASetOfNumbersHolds) {
    // A fixed seed keeps the sequence, and so the step named in any failure, the same on every
    // run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> number(0, 200);
    // A length of 0 makes InsertRun add the single page pageNo.
    std::uniform_int_distribution<int32_t> length(0, 6);
    TQLMPageRunSet runs;
    std::set<int32_t> model;
    for (int step = 0; step < 20000; ++step) {
        const int32_t pageNo = number(random);
        // Every third step erases; of the other steps, multiples of five insert a run, so 5 and 10
        // do but 15 erases.
        if (step % 3 == 0) {
            EXPECT_EQ(runs.Erase(pageNo), model.erase(pageNo) == 1) << "step " << step;
        } else if (step % 5 == 0) {
            const int32_t last = pageNo + length(random);
            runs.InsertRun(pageNo, last);
            for (int32_t n = pageNo; n <= last; ++n)
                model.insert(n);
        } else {
            EXPECT_EQ(runs.Insert(pageNo), model.insert(pageNo).second) << "step " << step;
        }
        ASSERT_EQ(runs.Size(), model.size()) << "step " << step;
        ASSERT_EQ(runs.Contains(pageNo), model.count(pageNo) == 1) << "step " << step;
    }
    EXPECT_EQ(Numbers(runs), std::vector<int32_t>(model.begin(), model.end()));
    size_t runCount = 0;
    // Starting at -2 lets a first run at 0 pass the check below, since 0 > -1.
    int64_t lastEnd = -2;
    runs.ForEachRun([&](int32_t first, int32_t last) {
        // Runs must leave at least one missing number between them, e.g. a run ending at 5 and one
        // starting at 6 fails, since 6 is not greater than 6.
        EXPECT_GT(int64_t{first}, lastEnd + 1) << "runs that touch are one";
        EXPECT_LE(first, last);
        lastEnd = last;
        ++runCount;
    });
    EXPECT_EQ(runCount, runs.RunCount());
    runs.Clear();
    EXPECT_TRUE(runs.Empty());
    EXPECT_FALSE(runs.Contains(0));
}

// Pages that follow one another, in any order, make one run; the ends of
// the number range neither overflow nor join what they do not touch.
TEST(TQLMPageRunSet, NumbersThatFollowOneAnotherMakeOneRun) {
    TQLMPageRunSet runs;
    // 11 joins 10 and 12, then 9 and 13 extend both ends, leaving the one run 9..13.
    for (int32_t pageNo : {10, 12, 11, 9, 13})
        runs.Insert(pageNo);
    EXPECT_EQ(runs.RunCount(), 1u);
    EXPECT_EQ(Numbers(runs), (std::vector<int32_t>{9, 10, 11, 12, 13}));
    // Erasing 11 splits 9..13 into 9..10 and 12..13.
    runs.Erase(11);
    EXPECT_EQ(runs.RunCount(), 2u);

    TQLMPageRunSet ends;
    ends.Insert(INT32_MAX);
    ends.Insert(0);
    // INT32_MAX - 1 joins INT32_MAX but must not wrap around to 0, so two runs remain.
    ends.Insert(INT32_MAX - 1);
    EXPECT_EQ(ends.RunCount(), 2u);
    EXPECT_TRUE(ends.Contains(INT32_MAX - 1));
    EXPECT_FALSE(ends.Contains(1));
    EXPECT_TRUE(ends.Erase(INT32_MAX));
    EXPECT_EQ(Numbers(ends), (std::vector<int32_t>{0, INT32_MAX - 1}));
    // This run overlaps INT32_MAX - 1, and 1..2 touches 0, giving 0..2 and INT32_MAX -
    // 3..INT32_MAX: 7 pages in 2 runs.
    ends.InsertRun(INT32_MAX - 3, INT32_MAX);
    ends.InsertRun(1, 2);
    EXPECT_EQ(ends.RunCount(), 2u);
    EXPECT_EQ(ends.Size(), 7u);
}

} // namespace
