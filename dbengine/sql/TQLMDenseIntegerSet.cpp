/*
 * Builds the bitmap: each number sets the bit at its offset from the least number, in 64-bit
 * words.
 */
#include "dbengine/sql/TQLMDenseIntegerSet.h"

#include <algorithm>

bool TQLMDenseIntegerSet::Build(const std::vector<int64_t>& numbers) {
    words_.clear();
    if (numbers.empty())
        return false;
    const auto [least, greatest] = std::minmax_element(numbers.begin(), numbers.end());
    // Unsigned, so that the span of the two extremes of int64_t does not
    // overflow.
    const uint64_t span = static_cast<uint64_t>(*greatest) - static_cast<uint64_t>(*least);
    // Refuses a bitmap of more than about 64 bits per number given. For example, {0, 100} has span
    // 100 and 100 / 64 = 1 < 2, so it is built in 2 words; {0, 6400} gives 100 >= 2 and is
    // refused.
    if (span / kMostBitsPerNumber >= numbers.size())
        return false;
    least_ = *least;
    span_ = span;
    // span / 64 + 1 words cover every offset from 0 to span.
    words_.assign(span / 64 + 1, 0);
    for (const int64_t number : numbers) {
        const uint64_t offset = static_cast<uint64_t>(number) - static_cast<uint64_t>(least_);
        words_[offset >> 6] |= uint64_t{1} << (offset & 63);
    }
    return true;
}
