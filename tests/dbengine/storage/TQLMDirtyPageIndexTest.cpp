#include "dbengine/storage/TQLMDirtyPageIndex.h"

#include "dbengine/storage/TQLMMemoryPageManager.h"
#include "dbengine/storage/TQLMPage.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// One change of the index, then look-ups in order: (page number, the page by
// its place in `pages` or -1 for none). Numbers 7 and 263 share a slot of
// the table of recent look-ups, so an answer kept there, found or missing,
// must follow every change of its number.
struct TStep {
    enum { Add, Erase, Clear } Op;
    int32_t PageNo;
    int Page; // for Add
    std::vector<std::pair<int32_t, int>> Asked;
};

TEST(TQLMDirtyPageIndex, AnswersFollowEveryChangeOfTheNumbersAsked) {
    TQLMMemoryPageManager manager;
    TQLMPage first(&manager), second(&manager), third(&manager);
    TQLMPage* const pages[] = {&first, &second, &third};
    const std::vector<TStep> steps = {
        {TStep::Add, 8, 2, {{8, 2}, {7, -1}, {-1, -1}}},
        {TStep::Add, 7, 0, {{7, 0}, {263, -1}}},  // 7 was kept as missing
        {TStep::Add, 263, 1, {{263, 1}, {7, 0}}}, // 263 was kept as missing
        {TStep::Add, 7, 2, {{7, 0}}},             // the first page of a number stays
        {TStep::Erase, 7, 0, {{7, -1}, {263, 1}}},
        {TStep::Erase, 263, 0, {{263, -1}, {7, -1}, {8, 2}}},
        {TStep::Add, 7, 2, {{7, 2}}},
        {TStep::Clear, 0, 0, {{7, -1}, {8, -1}}},
        {TStep::Add, 263, 0, {{7, -1}, {263, 0}}},
    };
    TQLMDirtyPageIndex index;
    for (size_t s = 0; s < steps.size(); ++s) {
        const TStep& step = steps[s];
        if (step.Op == TStep::Add)
            index.Add(step.PageNo, pages[step.Page]);
        else if (step.Op == TStep::Erase)
            index.Erase(step.PageNo);
        else
            index.Clear();
        // Asked twice: the second answer comes from the recent look-ups.
        for (int round = 0; round < 2; ++round)
            for (const auto& [pageNo, want] : step.Asked)
                EXPECT_EQ(index.Find(pageNo), want < 0 ? nullptr : pages[want])
                    << "step " << s << ", page " << pageNo << ", round " << round;
    }
    EXPECT_EQ(index.Size(), 1u);
}

} // namespace
