#pragma once

#include <algorithm>
#include <cstdint>

// The capacity rule the engine's growing arrays share: growing adds a step
// that doubles each time up to a maximum; shrinking gives memory back only
// when more than a (likewise doubling) step would be left unused.
template <class TSize>
class TQLMGrowthRule {
public:
    TQLMGrowthRule(TSize step, TSize maxStep) : grow_(step), shrink_(step), max_(maxStep) {}

    // The capacity the storage must have for `count` items, given the
    // current count and capacity.
    TSize NewCapacity(TSize count, TSize currentCount, TSize capacity) {
        if (count == 0)
            return 0;
        if (count > capacity) {
            grow_ = std::min<TSize>(grow_ * 2, max_);
            return std::max<TSize>(capacity + grow_, count);
        }
        if (count < currentCount && shrink_ < capacity - count) {
            shrink_ = std::min<TSize>(shrink_ * 2, max_);
            return count;
        }
        return capacity;
    }

    TSize GrowStep() const noexcept { return grow_; }
    TSize ShrinkStep() const noexcept { return shrink_; }

private:
    TSize grow_;
    TSize shrink_;
    TSize max_;
};
