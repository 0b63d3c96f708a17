#include "dbengine/storage/TQLMBTreeSeekPages.h"

#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <bit>
#include <cstring>

TQLMBTreeSeekPages::TQLMBTreeSeekPages(TQLMPageManager& manager)
    : manager_(manager),
      maxPages_(std::max(kPages, static_cast<size_t>(kBytes / std::max(manager.PageSize(), 512)))) {
}

TQLMBTreeSeekPages::~TQLMBTreeSeekPages() {
    Clear();
}

void TQLMBTreeSeekPages::Clear() noexcept {
    for (size_t i = 0; i < count_; ++i)
        copies_[i]->FreeBuffer();
    count_ = 0;
    // Once in four billion clears the generation comes round again: the
    // places of old ones could then look current.
    if (++generation_ == 0) {
        std::fill(slots_.begin(), slots_.end(), TSlot{});
        generation_ = 1;
    }
    stamped_ = false;
}

size_t TQLMBTreeSeekPages::SlotOf(int32_t pageNo) const noexcept {
    // Page numbers of one index often run in steps: spread them.
    const uint32_t hash = static_cast<uint32_t>(pageNo) * 0x9E3779B1u;
    return hash >> (32 - std::countr_zero(slots_.size()));
}

void TQLMBTreeSeekPages::BeginSearch(int32_t sessionID) {
    active_ = false;
    TQLMPageManager::TStamp now;
    const bool known = manager_.TakeStamp(now);
    if (known && stamped_ && sessionID == sessionID_ && now == stamp_) {
        active_ = true;
        return;
    }
    Clear();
    sessionID_ = sessionID;
}

bool TQLMBTreeSeekPages::EndSearch(TQLMPageManager::TStamp& stamp) {
    const bool wasActive = active_;
    active_ = false;
    const bool known = manager_.TakeStamp(stamp);
    if (!known) {
        Clear();
        return false;
    }
    // A page read again during the search moves the stamp: what was copied
    // under the old one is not trusted any more.
    if (wasActive && !(stamp == stamp_))
        Clear();
    stamp_ = stamp;
    stamped_ = true;
    return true;
}

const TQLMPage* TQLMBTreeSeekPages::Find(int32_t pageNo) const {
    if (!active_ || count_ == 0)
        return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = SlotOf(pageNo);; at = (at + 1) & mask) {
        const TSlot& slot = slots_[at];
        if (slot.Generation != generation_)
            return nullptr;
        if (slot.PageNo == pageNo) {
            if (InvariantChecks::Enabled())
                manager_.CheckServedCopy(sessionID_, *slot.Copy);
            return slot.Copy;
        }
    }
}

void TQLMBTreeSeekPages::Offer(const TQLMPage& page) {
    // A page in use elsewhere, or changed and not yet committed, may change
    // without the stamp moving until it is released.
    if (!active_ || count_ >= maxPages_ || page.Dirty || page.Stale || page.UseCount != 1 ||
        !page.GetBuffer())
        return;
    if (slots_.empty())
        slots_.resize(std::bit_ceil(2 * maxPages_));
    if (count_ == copies_.size())
        copies_.push_back(std::make_unique<TQLMPage>(&manager_));
    TQLMPage& copy = *copies_[count_];
    if (copy.GetPageSize() != page.GetPageSize() || copy.GetDataOffset() != page.GetDataOffset())
        return;
    const size_t mask = slots_.size() - 1;
    size_t at = SlotOf(page.PageNo);
    for (; slots_[at].Generation == generation_; at = (at + 1) & mask)
        if (slots_[at].PageNo == page.PageNo)
            return; // a search copies a page once; another copy would hold the same bytes
    copy.AllocateBufferForRead(); // all of it copied over below
    std::memcpy(copy.GetBuffer(), page.GetBuffer(), static_cast<size_t>(page.GetPageSize()));
    copy.PageNo = page.PageNo;
    slots_[at] = {page.PageNo, generation_, &copy};
    ++count_;
}
