#pragma once

#include "dbengine/storage/TQLMPageManager.h"

#include <cstdint>
#include <memory>

// A private copy of one page as one session read it, for walks that read a
// page's entries one call at a time. While the page manager's stamp stays
// nothing changed any page, so the copy reads as the page would and the
// steps need not fetch it from the cache again. A page is copied the second
// time in a row it is fetched, so that reads jumping from page to page pay
// no copy; only clean pages nobody else uses are copied.
class TQLMKeptPage {
public:
    explicit TQLMKeptPage(TQLMPageManager& manager) : manager_(manager) {}
    TQLMKeptPage(const TQLMKeptPage&) = delete;
    TQLMKeptPage& operator=(const TQLMKeptPage&) = delete;

    // The copy of the page when it still holds for the session; nullptr
    // otherwise. With the invariant checks on, a copy served is compared
    // with the page (TQLMPageManager::CheckServedCopy).
    const TQLMPage* Find(int32_t sessionID, int32_t pageNo);
    // As Find, with the stamp of now that the caller took and that holds
    // still (the caller held the manager's critical section since).
    const TQLMPage* FindUnder(int32_t sessionID, int32_t pageNo,
                              const TQLMPageManager::TStamp& now);
    // The copy without a look at the stamp, for a caller that had it from
    // Find or Offer since and knows that nothing ran in between.
    const TQLMPage* Peek(int32_t sessionID, int32_t pageNo) const noexcept {
        return valid_ && copy_->PageNo == pageNo && sessionID_ == sessionID ? copy_.get() : nullptr;
    }
    // The data area of the copy when it is of that page, whether it holds
    // or not: only for a look ahead that reads nothing through it.
    const uint8_t* PeekData(int32_t pageNo) const noexcept {
        return valid_ && copy_->PageNo == pageNo ? copy_->GetData() : nullptr;
    }
    // A page the session just fetched (and checked): it is copied when the
    // fetch before was of the same page; with `settle`, only when the place
    // keeps no copy that still holds. The copy, or nullptr.
    const TQLMPage* Offer(int32_t sessionID, const TQLMPage& page, bool settle = false);
    // The stamp the copy was checked against; meaningful after a Find that
    // gave the copy.
    const TQLMPageManager::TStamp& Stamp() const noexcept { return stamp_; }

private:
    // The copy, found to hold.
    const TQLMPage* Served();
    // Whether the copy still reads as its page would; forgets it otherwise.
    bool Holds();
    const TQLMPage* Copy(int32_t sessionID, const TQLMPage& page);

    TQLMPageManager& manager_;
    std::unique_ptr<TQLMPage> copy_;
    TQLMPageManager::TStamp stamp_;
    int32_t sessionID_ = 0;
    int32_t offeredPageNo_ = -1;
    int32_t offeredSessionID_ = 0;
    bool valid_ = false;
};
