/*
 * Keeps one copy of a page for one session and serves it again while the page manager's stamp is
 * still the one taken when the copy was made. Offer decides whether a released, clean page is
 * copied. Find and FindUnder return the copy for a matching page number and session, and drop it
 * once the stamp has moved. Holds and Copy keep valid_ in step with the stamp, and Served runs the
 * manager's copy check when invariant checks are enabled.
 */
#include "dbengine/storage/TQLMKeptPage.h"

#include "dbengine/base/QLMShortcuts.h"
#include "platform/rtl/InvariantChecks.h"

#include <cstring>

const TQLMPage* TQLMKeptPage::Find(int32_t sessionID, int32_t pageNo) {
    if (!valid_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPages) ||
        copy_->PageNo != pageNo || sessionID_ != sessionID)
        return nullptr;
    // A stamp that cannot be taken, or one that differs, drops the copy until the next Copy.
    TQLMPageManager::TStamp now;
    if (!manager_.TakeStamp(now) || !(now == stamp_)) {
        valid_ = false;
        return nullptr;
    }
    return Served();
}

// Works as Find does, but with a stamp the caller has already taken, so several lookups can share
// one stamp.
const TQLMPage* TQLMKeptPage::FindUnder(int32_t sessionID, int32_t pageNo,
                                        const TQLMPageManager::TStamp& now) {
    if (!valid_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPages) ||
        copy_->PageNo != pageNo || sessionID_ != sessionID)
        return nullptr;
    if (!(now == stamp_)) {
        valid_ = false;
        return nullptr;
    }
    return Served();
}

const TQLMPage* TQLMKeptPage::Offer(int32_t sessionID, const TQLMPage& page, bool settle) {
    // again is true when the same session offers the same page twice in a row. Without settle only
    // such a repeat is copied, so a page offered once costs no copy.
    const bool again = page.PageNo == offeredPageNo_ && sessionID == offeredSessionID_;
    offeredPageNo_ = page.PageNo;
    offeredSessionID_ = sessionID;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::KeptPages)) {
        valid_ = false;
        return nullptr;
    }
    // A page in use elsewhere, or changed and not yet committed, may change
    // without the stamp moving until it is released.
    if (page.Dirty || page.Stale || page.UseCount != 1 || !page.GetBuffer())
        return nullptr;
    // A settling place keeps the copy it has while that holds, so that
    // pages sharing the place do not push each other out copy by copy.
    if (settle ? Holds() : !again)
        return nullptr;
    return Copy(sessionID, page);
}

bool TQLMKeptPage::Holds() {
    TQLMPageManager::TStamp now;
    // A stamp that cannot be taken counts as moved.
    valid_ = valid_ && manager_.TakeStamp(now) && now == stamp_;
    return valid_;
}

const TQLMPage* TQLMKeptPage::Copy(int32_t sessionID, const TQLMPage& page) {
    // The copy is marked invalid first, so any early return leaves nothing to serve.
    valid_ = false;
    if (!manager_.TakeStamp(stamp_))
        return nullptr;
    // The buffer is reused while page size and data offset match. Otherwise a fresh page is made
    // from the manager, and if even that page has another layout, nothing is kept.
    if (!copy_ || copy_->GetPageSize() != page.GetPageSize() ||
        copy_->GetDataOffset() != page.GetDataOffset()) {
        copy_.reset();
        auto fresh = std::make_unique<TQLMPage>(&manager_);
        if (fresh->GetPageSize() != page.GetPageSize() ||
            fresh->GetDataOffset() != page.GetDataOffset())
            return nullptr;
        fresh->AllocateBuffer();
        copy_ = std::move(fresh);
    }
    std::memcpy(copy_->GetBuffer(), page.GetBuffer(), static_cast<size_t>(page.GetPageSize()));
    copy_->PageNo = page.PageNo;
    sessionID_ = sessionID;
    valid_ = true;
    return copy_.get();
}

const TQLMPage* TQLMKeptPage::Served() {
    if (InvariantChecks::Enabled())
        manager_.CheckServedCopy(sessionID_, *copy_);
    return copy_.get();
}
