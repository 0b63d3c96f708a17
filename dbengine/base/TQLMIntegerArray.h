/*
 * Declares a growing int32 array whose capacity follows a TQLMGrowthRule, with the count and
 * capacity tracked alongside the vector.
 */
#pragma once

#include "dbengine/base/TQLMGrowthRule.h"

#include <cstdint>
#include <vector>

// A growing array of int32 (page lists, field lists).
class TQLMIntegerArray {
public:
    // The defaults give a step of 10, doubled on each growth up to 10000; initialCount items are
    // made at once.
    TQLMIntegerArray(int32_t initialCount = 0, int32_t step = 10, int32_t maxStep = 10000);

    void SetCount(int32_t count);
    void Append(int32_t value);
    bool Contains(int32_t value) const;

    int32_t Count() const noexcept { return count_; }
    int32_t Capacity() const noexcept { return capacity_; }
    // No bounds check is made here, so the index must lie in 0..Count()-1.
    int32_t& operator[](int32_t index) { return items_[index]; }
    int32_t operator[](int32_t index) const { return items_[index]; }
    int32_t* Items() noexcept { return items_.data(); }

private:
    TQLMGrowthRule<int32_t> rule_;
    std::vector<int32_t> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
