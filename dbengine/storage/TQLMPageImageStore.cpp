#include "dbengine/storage/TQLMPageImageStore.h"

#include <cstring>

TQLMPageImageStore::TQLMPageImageStore(size_t capacity, int32_t pageSize)
    : capacity_(capacity), pageSize_(pageSize > 0 ? static_cast<size_t>(pageSize) : 0) {
    index_.reserve(capacity_);
}

bool TQLMPageImageStore::Fetch(int32_t pageNo, int32_t counter, uint8_t* image) {
    const uint8_t* kept = Find(pageNo, counter);
    if (!kept)
        return false;
    std::memcpy(image, kept, pageSize_);
    return true;
}

const uint8_t* TQLMPageImageStore::Find(int32_t pageNo, int32_t counter) {
    auto found = index_.find(pageNo);
    if (found == index_.end())
        return nullptr;
    TSlot& slot = slots_[found->second];
    if (slot.Counter != counter)
        return nullptr;
    slot.Used = true;
    return slot.Image.get();
}

void TQLMPageImageStore::Keep(int32_t pageNo, int32_t counter, const uint8_t* image) {
    if (capacity_ == 0 || pageSize_ == 0)
        return;
    auto found = index_.find(pageNo);
    const size_t at = found != index_.end() ? found->second : FreeSlot();
    TSlot& slot = slots_[at];
    if (!slot.Image)
        slot.Image = std::make_unique<uint8_t[]>(pageSize_);
    std::memcpy(slot.Image.get(), image, pageSize_);
    slot.PageNo = pageNo;
    slot.Counter = counter;
    slot.Used = true;
    index_[pageNo] = at;
}

size_t TQLMPageImageStore::FreeSlot() {
    if (!empty_.empty()) {
        const size_t at = empty_.back();
        empty_.pop_back();
        return at;
    }
    if (slots_.size() < capacity_) {
        slots_.emplace_back();
        return slots_.size() - 1;
    }
    // Every slot holds a page: the first one not used since the hand last
    // passed it goes (a full round clears every mark, so this ends).
    for (;;) {
        if (hand_ >= slots_.size())
            hand_ = 0;
        TSlot& slot = slots_[hand_];
        if (!slot.Used) {
            index_.erase(slot.PageNo);
            slot.PageNo = -1;
            return hand_++;
        }
        slot.Used = false;
        ++hand_;
    }
}

void TQLMPageImageStore::Advance(int32_t from, int32_t to) noexcept {
    for (TSlot& slot : slots_)
        if (slot.PageNo >= 0 && slot.Counter == from)
            slot.Counter = to;
}

void TQLMPageImageStore::Drop(size_t slot) noexcept {
    index_.erase(slots_[slot].PageNo);
    slots_[slot].PageNo = -1;
    slots_[slot].Used = false;
    empty_.push_back(slot);
}

void TQLMPageImageStore::Forget(int32_t pageNo) noexcept {
    auto found = index_.find(pageNo);
    if (found != index_.end())
        Drop(found->second);
}

void TQLMPageImageStore::ForgetFrom(int32_t pageNo) noexcept {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].PageNo >= pageNo)
            Drop(i);
}

void TQLMPageImageStore::Clear() noexcept {
    index_.clear();
    empty_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].PageNo = -1;
        slots_[i].Used = false;
        empty_.push_back(i);
    }
}
