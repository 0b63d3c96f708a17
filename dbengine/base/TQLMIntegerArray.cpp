#include "dbengine/base/TQLMIntegerArray.h"

#include <algorithm>

TQLMIntegerArray::TQLMIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep)
    : rule_(step, maxStep) {
    SetCount(initialCount);
}

// The vector holds the counted items only and reserves the capacity, so that
// a large growth step costs an allocation but never clears memory that no
// item uses yet.
void TQLMIntegerArray::SetCount(int32_t count) {
    int32_t capacity = rule_.NewCapacity(count, count_, capacity_);
    if (capacity != capacity_) {
        if (capacity == 0) {
            std::vector<int32_t>().swap(items_);
        } else if (capacity > capacity_) {
            items_.reserve(static_cast<size_t>(capacity));
        } else {
            std::vector<int32_t> resized;
            resized.reserve(static_cast<size_t>(capacity));
            resized.assign(items_.begin(), items_.begin() + std::min(count, count_));
            items_.swap(resized);
        }
        capacity_ = capacity;
    }
    items_.resize(static_cast<size_t>(count));
    count_ = count;
}

void TQLMIntegerArray::Append(int32_t value) {
    SetCount(count_ + 1);
    items_[count_ - 1] = value;
}

bool TQLMIntegerArray::Contains(int32_t value) const {
    return std::find(items_.begin(), items_.end(), value) != items_.end();
}
