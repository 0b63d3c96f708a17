#include "dbengine/storage/TQLMPackedIDSet.h"

#include <algorithm>

namespace {

constexpr size_t kFirstSlots = 64;

} // namespace

// The top bits of the product: a packed ID holds its page number in its high
// half and its item number in its low half, and both must spread the slots.
size_t TQLMPackedIDSet::SlotOf(uint64_t value) const noexcept {
    const size_t mask = slots_.size() - 1;
    size_t slot = static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[slot] != kFree && slots_[slot] != value)
        slot = (slot + 1) & mask;
    return slot;
}

bool TQLMPackedIDSet::Contains(uint64_t value) const noexcept {
    if (slots_.empty())
        return std::binary_search(rising_.begin(), rising_.end(), value);
    if (value == kFree)
        return holdsFree_;
    return slots_[SlotOf(value)] == value;
}

bool TQLMPackedIDSet::Insert(uint64_t value) {
    if (slots_.empty()) {
        if (rising_.empty() || value > rising_.back()) {
            rising_.push_back(value);
            ++size_;
            return true;
        }
        if (value == rising_.back())
            return false;
        Rehash(size_ + 1);
    }
    return InsertHashed(value);
}

bool TQLMPackedIDSet::InsertHashed(uint64_t value) {
    if (value == kFree) {
        if (holdsFree_)
            return false;
        holdsFree_ = true;
        ++size_;
        return true;
    }
    if ((size_ + 1) * 2 > slots_.size())
        Rehash(size_ + 1);
    const size_t slot = SlotOf(value);
    if (slots_[slot] == value)
        return false;
    slots_[slot] = value;
    ++size_;
    return true;
}

void TQLMPackedIDSet::Rehash(size_t count) {
    size_t slotCount = std::max(kFirstSlots, slots_.size() * 2);
    while (slotCount < count * 2)
        slotCount *= 2;
    std::vector<uint64_t> old(slotCount, kFree);
    old.swap(slots_);
    shift_ = 64;
    for (size_t n = slotCount; n > 1; n /= 2)
        --shift_;
    if (old.empty()) {
        // Leaving the rising list: its values are all distinct.
        old.swap(rising_);
        if (!old.empty() && old.back() == kFree) {
            holdsFree_ = true;
            old.pop_back();
        }
    }
    for (uint64_t value : old)
        if (value != kFree)
            slots_[SlotOf(value)] = value;
}
