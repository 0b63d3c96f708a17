/*
 * Word-by-word operations on both parts of the set; numbers from 64 on go in high_, each word
 * holding 64 of them.
 */
#include "dbengine/sql/TQLMNumberSet.h"

#include <algorithm>

namespace {

constexpr auto kWordBits = static_cast<int32_t>(TQLMNumberSet::kWordBits);

// The word of `high_` that holds a number from 64 on.
size_t HighWordOf(int32_t number) {
    // Example: 64 is in word 0 and 130 is in word 1 (130 / 64 = 2, minus 1), at bit 130 % 64 = 2.
    return static_cast<size_t>(number / kWordBits) - 1;
}

uint64_t BitOf(int32_t number) {
    return uint64_t{1} << (number % kWordBits);
}

} // namespace

TQLMNumberSet TQLMNumberSet::Of(int32_t number) {
    TQLMNumberSet set;
    set.Add(number);
    return set;
}

void TQLMNumberSet::AddHigh(int32_t number) {
    if (high_.size() <= HighWordOf(number))
        high_.resize(HighWordOf(number) + 1, 0);
    high_[HighWordOf(number)] |= BitOf(number);
}

bool TQLMNumberSet::HasHigh(int32_t number) const noexcept {
    // Has sends negative numbers here as well, since their unsigned cast is large; the first test
    // refuses them.
    return number >= 0 && HighWordOf(number) < high_.size() &&
           (high_[HighWordOf(number)] & BitOf(number)) != 0;
}

bool TQLMNumberSet::Intersects(const TQLMNumberSet& other) const noexcept {
    if ((low_ & other.low_) != 0)
        return true;
    // Words beyond the shorter set have nothing to overlap with.
    const size_t common = std::min(high_.size(), other.high_.size());
    for (size_t w = 0; w < common; ++w)
        if ((high_[w] & other.high_[w]) != 0)
            return true;
    return false;
}

bool TQLMNumberSet::Within(const TQLMNumberSet& other) const noexcept {
    // A longer high_ ends in a non-zero word, so it holds a number that other lacks.
    if ((low_ & ~other.low_) != 0 || high_.size() > other.high_.size())
        return false;
    for (size_t w = 0; w < high_.size(); ++w)
        if ((high_[w] & ~other.high_[w]) != 0)
            return false;
    return true;
}

TQLMNumberSet& TQLMNumberSet::operator|=(const TQLMNumberSet& other) {
    low_ |= other.low_;
    if (high_.size() < other.high_.size())
        high_.resize(other.high_.size(), 0);
    for (size_t w = 0; w < other.high_.size(); ++w)
        high_[w] |= other.high_[w];
    return *this;
}

TQLMNumberSet TQLMNumberSet::Without(const TQLMNumberSet& other) const {
    TQLMNumberSet rest = *this;
    rest.low_ &= ~other.low_;
    for (size_t w = 0; w < std::min(high_.size(), other.high_.size()); ++w)
        rest.high_[w] &= ~other.high_[w];
    // Dropping trailing zero words keeps equal sets word-for-word equal, which == and < rely on.
    while (!rest.high_.empty() && rest.high_.back() == 0)
        rest.high_.pop_back();
    return rest;
}
