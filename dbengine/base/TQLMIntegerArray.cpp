#include "dbengine/base/TQLMIntegerArray.h"

#include <algorithm>

TQLMIntegerArray::TQLMIntegerArray(int32_t initialCount, int32_t step, int32_t maxStep)
    : rule_(step, maxStep) {
    SetCount(initialCount);
}

void TQLMIntegerArray::SetCount(int32_t count) {
    int32_t capacity = rule_.NewCapacity(count, count_, capacity_);
    if (capacity != capacity_) {
        items_.resize(static_cast<size_t>(capacity));
        if (capacity == 0)
            items_.shrink_to_fit();
        capacity_ = capacity;
    }
    count_ = count;
}

void TQLMIntegerArray::Append(int32_t value) {
    SetCount(count_ + 1);
    items_[count_ - 1] = value;
}

bool TQLMIntegerArray::Contains(int32_t value) const {
    return std::find(items_.begin(), items_.begin() + count_, value) != items_.begin() + count_;
}
