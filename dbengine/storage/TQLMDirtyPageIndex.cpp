#include "dbengine/storage/TQLMDirtyPageIndex.h"

namespace {

// No page carries this number, so a slot holding it answers no look-up.
constexpr int32_t kNoPage = -1;

} // namespace

TQLMPage* TQLMDirtyPageIndex::Find(int32_t pageNo) const {
    // A reading session has no changed pages: nothing to look up.
    if (pages_.empty())
        return nullptr;
    TRecent& recent = RecentSlot(pageNo);
    if (IsRecent(recent, pageNo) && pageNo != kNoPage)
        return recent.Page;
    const auto found = pages_.find(pageNo);
    TQLMPage* page = found == pages_.end() ? nullptr : found->second;
    recent = {pageNo, generation_, page};
    return page;
}

void TQLMDirtyPageIndex::Add(int32_t pageNo, TQLMPage* page) {
    const auto at = pages_.emplace(pageNo, page).first;
    TRecent& recent = RecentSlot(pageNo);
    if (IsRecent(recent, pageNo))
        recent.Page = at->second;
}

void TQLMDirtyPageIndex::Erase(int32_t pageNo) {
    pages_.erase(pageNo);
    TRecent& recent = RecentSlot(pageNo);
    if (IsRecent(recent, pageNo))
        recent.Page = nullptr;
}

void TQLMDirtyPageIndex::Clear() {
    if (pages_.empty())
        return;
    pages_.clear();
    // A generation number comes round again only after 2^32 clears: the
    // table is wiped then, so no entry that old can answer.
    if (++generation_ == 0)
        ForgetRecent();
}

void TQLMDirtyPageIndex::ForgetRecent() {
    recent_.fill(TRecent{kNoPage, generation_, nullptr});
}
