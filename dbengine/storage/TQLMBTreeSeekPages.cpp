#include "dbengine/storage/TQLMBTreeSeekPages.h"

#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <cstring>

TQLMBTreeSeekPages::TQLMBTreeSeekPages(TQLMPageManager& manager)
    : manager_(manager),
      maxPages_(std::max(kPages, static_cast<size_t>(kBytes / std::max(manager.PageSize(), 512)))) {
}

void TQLMBTreeSeekPages::Clear() {
    copies_.clear();
    stamped_ = false;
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
    if (!active_)
        return nullptr;
    const auto found = copies_.find(pageNo);
    if (found == copies_.end())
        return nullptr;
    if (InvariantChecks::Enabled())
        manager_.CheckServedCopy(sessionID_, *found->second);
    return found->second.get();
}

void TQLMBTreeSeekPages::Offer(const TQLMPage& page) {
    // A page in use elsewhere, or changed and not yet committed, may change
    // without the stamp moving until it is released.
    if (!active_ || copies_.size() >= maxPages_ || page.Dirty || page.Stale || page.UseCount != 1 ||
        !page.GetBuffer())
        return;
    auto copy = std::make_unique<TQLMPage>(&manager_);
    if (copy->GetPageSize() != page.GetPageSize() || copy->GetDataOffset() != page.GetDataOffset())
        return;
    copy->AllocateBuffer();
    std::memcpy(copy->GetBuffer(), page.GetBuffer(), static_cast<size_t>(page.GetPageSize()));
    copy->PageNo = page.PageNo;
    copies_[page.PageNo] = std::move(copy);
}
