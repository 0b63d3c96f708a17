#include "dbengine/storage/TQLMPackedIDSet.h"

namespace {

constexpr size_t kFirstSlots = 64;

size_t Hash(uint64_t value) noexcept {
    return static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> 17);
}

} // namespace

size_t TQLMPackedIDSet::SlotOf(uint64_t value) const noexcept {
    const size_t mask = slots_.size() - 1;
    size_t slot = Hash(value) & mask;
    while (slots_[slot] != kFree && slots_[slot] != value)
        slot = (slot + 1) & mask;
    return slot;
}

bool TQLMPackedIDSet::Contains(uint64_t value) const noexcept {
    if (value == kFree)
        return holdsFree_;
    return !slots_.empty() && slots_[SlotOf(value)] == value;
}

bool TQLMPackedIDSet::Insert(uint64_t value) {
    if (value == kFree) {
        if (holdsFree_)
            return false;
        holdsFree_ = true;
        ++size_;
        return true;
    }
    if ((size_ + 1) * 2 > slots_.size())
        Grow();
    const size_t slot = SlotOf(value);
    if (slots_[slot] == value)
        return false;
    slots_[slot] = value;
    ++size_;
    return true;
}

void TQLMPackedIDSet::Grow() {
    std::vector<uint64_t> old(slots_.empty() ? kFirstSlots : slots_.size() * 2, kFree);
    old.swap(slots_);
    for (uint64_t value : old)
        if (value != kFree)
            slots_[SlotOf(value)] = value;
}
