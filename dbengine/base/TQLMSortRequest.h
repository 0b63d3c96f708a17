#pragma once

#include <cstddef>
#include <cstdint>

// What an operator asks of the sort of its rows: the memory it may take,
// and how many of the first rows in key order it wants.
struct TQLMSortRequest {
    // The memory a sort takes unless its caller gives it less or more: its
    // runs, their entries, the readers of its merge, all within it.
    static constexpr size_t kBudgetBytes = size_t{32} << 20;

    // 0 is the default: kBudgetBytes, or for the rows of a result table the
    // budget that table was made with.
    size_t BudgetBytes = 0;
    // Only so many of the first rows in key order are wanted; -1 for all.
    int64_t KeepRows = -1;
    // How many rows will come, where known (0 where not): the sort takes
    // room for them at once instead of growing into it.
    size_t ExpectedRows = 0;
};
