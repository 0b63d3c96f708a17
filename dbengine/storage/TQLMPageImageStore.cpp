#include "dbengine/storage/TQLMPageImageStore.h"

#include <algorithm>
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
    // Found again while its stream is still near: a row pointing to a page
    // beside it, not a second use.
    if (slot.Streamed && streamNo_ - slot.StreamNo > RingLimit() / 2)
        Unstream(slot);
    slot.Used = true;
    return slot.Image.get();
}

bool TQLMPageImageStore::Holds(int32_t pageNo, int32_t counter) const noexcept {
    auto found = index_.find(pageNo);
    return found != index_.end() && slots_[found->second].Counter == counter;
}

void TQLMPageImageStore::Keep(int32_t pageNo, int32_t counter, const uint8_t* image,
                              bool streamed) {
    if (Room() == 0 || pageSize_ == 0)
        return;
    auto found = index_.find(pageNo);
    const bool fresh = found == index_.end();
    const bool stream = streamed && fresh && !LeftLately(pageNo);
    const size_t at = fresh ? FreeSlot(stream) : found->second;
    TSlot& slot = slots_[at];
    if (!slot.Image) {
        slot.Image = std::make_unique_for_overwrite<uint8_t[]>(pageSize_); // copied over below
        ++buffers_;
    }
    std::memcpy(slot.Image.get(), image, pageSize_);
    slot.PageNo = pageNo;
    slot.Counter = counter;
    slot.Used = true;
    if (fresh) {
        index_[pageNo] = at;
        if (stream)
            Stream(at);
    } else if (!streamed && slot.Streamed) {
        Unstream(slot);
    }
}

size_t TQLMPageImageStore::RingLimit() const noexcept {
    return std::max<size_t>(1, std::min(kScanRing, Room() / 4));
}

void TQLMPageImageStore::Stream(size_t at) {
    // Entries of slots that left the stream otherwise pile up while the
    // ring never fills.
    if (ring_.size() >= 2 * capacity_ + kScanRing)
        std::erase_if(ring_, [this](const TRingEntry& entry) { return !Current(entry); });
    TSlot& slot = slots_[at];
    slot.Streamed = true;
    slot.StreamNo = ++streamNo_;
    ++streamed_;
    ring_.push_back({at, slot.StreamNo});
}

bool TQLMPageImageStore::Current(const TRingEntry& entry) const noexcept {
    const TSlot& slot = slots_[entry.Slot];
    return slot.Streamed && slot.StreamNo == entry.StreamNo;
}

void TQLMPageImageStore::Unstream(TSlot& slot) noexcept {
    if (!slot.Streamed)
        return;
    slot.Streamed = false;
    --streamed_;
}

// A buffer is added only while the buffers are fewer than the room; else an
// image goes (then every buffer holds one, so one is there to go). A
// streamed page gets a new buffer only while the ring is not full: the
// first touch of fresh memory costs more than reading the page again, and
// a stream through more pages than the store holds would otherwise take
// the whole capacity in fresh buffers, each for a page it never asks for
// again.
size_t TQLMPageImageStore::FreeSlot(bool streamed) {
    const auto take = [](std::vector<size_t>& from) {
        const size_t at = from.back();
        from.pop_back();
        return at;
    };
    if (!empty_.empty())
        return take(empty_);
    if (buffers_ < Room() && !(streamed && streamed_ >= RingLimit())) {
        if (!bare_.empty())
            return take(bare_);
        slots_.emplace_back();
        return slots_.size() - 1;
    }
    if (streamed_ >= RingLimit())
        return TakeOldestStreamed();
    return TakeByClock();
}

size_t TQLMPageImageStore::TakeOldestStreamed() {
    // Every streamed slot has its one current entry in the ring.
    while (!Current(ring_.front()))
        ring_.pop_front();
    const size_t at = ring_.front().Slot;
    ring_.pop_front();
    TSlot& slot = slots_[at];
    Unstream(slot);
    index_.erase(slot.PageNo);
    RememberLeaving(slot.PageNo);
    slot.PageNo = -1;
    return at;
}

// As many pages are remembered as half the store holds: a stream that comes
// back within that many pages would find its pages kept if they all stayed.
void TQLMPageImageStore::RememberLeaving(int32_t pageNo) {
    left_[pageNo] = ++leftNo_;
    leftOrder_.emplace_back(pageNo, leftNo_);
    while (leftOrder_.size() > capacity_ / 2) {
        const auto [oldest, no] = leftOrder_.front();
        leftOrder_.pop_front();
        if (auto found = left_.find(oldest); found != left_.end() && found->second == no)
            left_.erase(found);
    }
}

bool TQLMPageImageStore::LeftLately(int32_t pageNo) noexcept {
    return left_.erase(pageNo) > 0;
}

size_t TQLMPageImageStore::TakeByClock() noexcept {
    // Every slot holds a page: the first one not used since the hand last
    // passed it goes (a full round clears every mark, so this ends).
    for (;;) {
        if (hand_ >= slots_.size())
            hand_ = 0;
        TSlot& slot = slots_[hand_];
        if (slot.PageNo < 0) { // bare: holds nothing to give up
            ++hand_;
            continue;
        }
        if (!slot.Used) {
            Unstream(slot);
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
    Unstream(slots_[slot]);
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

void TQLMPageImageStore::Release(int32_t pageNo) noexcept {
    auto found = index_.find(pageNo);
    if (found == index_.end())
        return;
    const size_t at = found->second;
    Drop(at);
    empty_.pop_back(); // where Drop put it
    FreeBuffer(at);
}

void TQLMPageImageStore::ForgetFrom(int32_t pageNo) noexcept {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].PageNo >= pageNo)
            Drop(i);
}

void TQLMPageImageStore::SetRoom(size_t pages) noexcept {
    room_ = pages;
    if (buffers_ > Room())
        Trim();
}

void TQLMPageImageStore::FreeBuffer(size_t slot) noexcept {
    slots_[slot].Image.reset();
    --buffers_;
    bare_.push_back(slot);
}

// Buffers without an image go first, then images as they would go to make
// room for another.
void TQLMPageImageStore::Trim() noexcept {
    for (size_t at : empty_)
        FreeBuffer(at);
    empty_.clear();
    while (buffers_ > Room())
        FreeBuffer(streamed_ >= RingLimit() && streamed_ > 0 ? TakeOldestStreamed()
                                                             : TakeByClock());
}

void TQLMPageImageStore::Clear() noexcept {
    index_.clear();
    empty_.clear();
    ring_.clear();
    streamed_ = 0;
    left_.clear();
    leftOrder_.clear();
    bare_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].PageNo = -1;
        slots_[i].Used = false;
        slots_[i].Streamed = false;
        (slots_[i].Image ? empty_ : bare_).push_back(i);
    }
}
