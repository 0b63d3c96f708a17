#include "dbengine/storage/TQLMPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMLockGuard.h"
#include "platform/rtl/InvariantChecks.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

using TGuard = TQLMLockGuard<TQLMReentrantLock>;

// From the back: the pages used last sit there, and a page is released
// soon after it was fetched.
size_t IndexOf(const TQLMPageList& list, const TQLMPage* page) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].get() == page)
            return i;
    return list.size();
}

// What a commit writes once it counts lies outside it: the pages it freed
// go back to free space, and the storage is flushed. A failure of either
// is not the commit's: the commit stands in the storage by then, and
// reported as failed it would stand all the same. The pages stay out of
// free space, which costs room until a repair and nothing else.
template <class Work>
void AfterCommitCounts(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
    }
}

// From the front, for the page used longest ago: the list grows at the back.
size_t IndexFromFront(const TQLMPageList& list, const TQLMPage* page) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == page)
            return i;
    return list.size();
}

} // namespace

TQLMPageManager::TQLMPageManager() : cacheCapacity_(QLMPageCacheCapacity) {
    cache_.reserve(static_cast<size_t>(cacheCapacity_) + 1);
    // Reserved now, so that keeping a spare never allocates.
    spares_.reserve(static_cast<size_t>(cacheCapacity_));
}

TQLMPageManager::~TQLMPageManager() {
    ReleaseAll();
}

void TQLMPageManager::Destroy() {
    TGuard guard(lock_);
    for (const auto& session : sessions_)
        if (!session->DirtyPages.empty() || !session->PlacedPages.Empty())
            throw EQLMException::CreateFmt(
                20097, "Cannot free not commited pages, page manager classname = %s",
                {ClassName()});
    ReleaseAll();
}

void TQLMPageManager::ReleaseAll() noexcept {
    sessions_.clear();
    cache_.clear();
    cacheIndex_.clear();
    recent_ = nullptr;
    oldestUnused_ = nullptr;
    newestUnused_ = nullptr;
    orphans_.clear();
    spares_.clear();
}

void TQLMPageManager::SetPageGeometry(int32_t pageSize, int32_t dataOffset) {
    pageSize_ = pageSize;
    pageDataOffset_ = dataOffset;
    pageDataSize_ = pageSize - dataOffset;
    spares_.clear();
}

const TQLMPageList& TQLMPageManager::CacheList() const {
    TGuard guard(lock_);
    std::sort(cache_.begin(), cache_.end(),
              [](const auto& a, const auto& b) { return a->LastUse < b->LastUse; });
    return cache_;
}

const TQLMSessionPages* TQLMPageManager::SessionPages(int32_t sessionID) const {
    TGuard guard(lock_);
    return FoundSession(sessionID);
}

bool TQLMPageManager::FindSession(int32_t sessionID, int32_t& index) const {
    TGuard guard(lock_);
    for (size_t i = 0; i < sessions_.size(); ++i)
        if (sessions_[i]->SessionID == sessionID) {
            index = static_cast<int32_t>(i);
            return true;
        }
    index = -1;
    return false;
}

TQLMSessionPages* TQLMPageManager::FoundSession(int32_t sessionID) const {
    for (const auto& session : sessions_)
        if (session->SessionID == sessionID)
            return session.get();
    return nullptr;
}

int32_t TQLMPageManager::AddSession(int32_t sessionID) {
    TGuard guard(lock_);
    sessions_.push_back(std::make_unique<TQLMSessionPages>(sessionID));
    sessions_.back()->DirtyPages.reserve(static_cast<size_t>(cacheCapacity_));
    return static_cast<int32_t>(sessions_.size()) - 1;
}

TQLMSessionPages* TQLMPageManager::DirtyListOwner(const TQLMPageList& list) const {
    for (const auto& session : sessions_)
        if (&session->DirtyPages == &list)
            return session.get();
    return nullptr;
}

void TQLMPageManager::AppendDirty(TQLMSessionPages& session, std::unique_ptr<TQLMPage> page) {
    page->OwningList = &session.DirtyPages;
    if (!page->Spilled)
        ++session.ResidentPages;
    session.DirtyIndex.Add(page->PageNo, page.get());
    session.DirtyPages.push_back(std::move(page));
}

TQLMPage* TQLMPageManager::FindDirty(const TQLMSessionPages& session, int32_t pageNo) {
    return session.DirtyIndex.Find(pageNo);
}

void TQLMPageManager::ReindexDirty(TQLMSessionPages& session) {
    session.DirtyIndex.Clear();
    session.ResidentPages = 0;
    session.SpillCursor = 0;
    session.GrowthToldAt = -1;
    for (const auto& page : session.DirtyPages) {
        session.DirtyIndex.Add(page->PageNo, page.get());
        session.ResidentPages += page->Spilled ? 0 : 1;
    }
}

void TQLMPageManager::ForgetDirty(TQLMSessionPages& session) {
    for (auto& page : session.DirtyPages)
        if (page) {
            page->OwningList = nullptr; // no longer in a list, whether kept or not
            KeepSpare(std::move(page));
        }
    session.DirtyPages.clear();
    session.DirtyIndex.Clear();
    session.PlacedPages.Clear();
    session.ResidentPages = 0;
    session.SpillCursor = 0;
    session.GrowthToldAt = -1;
    for (const auto& other : sessions_)
        if (!other->DirtyPages.empty())
            return;
    ClearSpill();
}

// Walks the session's pages from where the last walk stopped, so that each
// page is looked at about once per round however often this runs. Spills
// down to three quarters of the limit, so that the next spill waits a while.
// Most releases leave the session's count of pages in memory as it was; the
// storage hears only of a count it has not seen.
void TQLMPageManager::SpillIfOver(TQLMSessionPages& session) {
    if (session.ResidentPages != session.GrowthToldAt ||
        !QLMShortcuts::On(QLMShortcuts::TShortcut::ReleaseChecks)) {
        session.GrowthToldAt = session.ResidentPages;
        ChangedPagesGrew();
    }
    const int32_t limit = SpillLimit();
    if (limit <= 0 || session.ResidentPages <= limit)
        return;
    TQLMPageList& dirty = session.DirtyPages;
    const int32_t target = limit - limit / 4;
    // Fresh pages the storage keeps in their own places go there together
    // after the walk, so that pages that follow one another in the storage
    // go in one write.
    const bool inPlace = SpillsInPlace();
    std::vector<TQLMPage*>& placed = spillPlaced_;
    placed.clear();
    std::vector<TQLMPage*>& out = spillOut_;
    out.clear();
    int32_t resident = session.ResidentPages;
    for (size_t looked = 0; looked < dirty.size() && resident > target; ++looked) {
        if (session.SpillCursor >= dirty.size())
            session.SpillCursor = 0;
        TQLMPage& page = *dirty[session.SpillCursor++];
        if (page.Spilled || page.UseCount != 0 || !page.GetBuffer() || !page.OwnsBuffer())
            continue;
        // A page whose number an older copy in the list shares (its index
        // names that one) could be overwritten in its place by it.
        if (inPlace && page.Fresh && FindDirty(session, page.PageNo) == &page) {
            placed.push_back(&page);
            --resident;
            continue;
        }
        out.push_back(&page);
        --resident;
    }
    // A page that did not go out keeps its bytes: only memory is spent.
    const size_t spilled = out.empty() ? 0 : SpillOutPages(out);
    for (size_t i = 0; i < spilled; ++i) {
        out[i]->Spilled = true;
        --session.ResidentPages;
    }
    out.clear();
    if (placed.empty())
        return;
    try {
        SpillOutInPlace(placed);
    } catch (...) {
        placed.clear();
        return; // the pages keep their bytes
    }
    for (TQLMPage* page : placed) {
        page->Spilled = true;
        page->InPlace = true;
        --session.ResidentPages;
    }
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::PlacedPages))
        KeepPlacedAsNumbers(session, placed);
    placed.clear();
}

// The list loses the objects in one pass, the spill walk going on from the
// same page. A number that another page of the list shares keeps its
// object: the index names the first page of a number, and a number alone
// could not say which of them it stands for.
void TQLMPageManager::KeepPlacedAsNumbers(TQLMSessionPages& session,
                                          const std::vector<TQLMPage*>& placed) {
    std::unordered_map<int32_t, int32_t> copies;
    copies.reserve(placed.size());
    for (const TQLMPage* page : placed)
        copies.emplace(page->PageNo, 0);
    TQLMPageList& dirty = session.DirtyPages;
    for (const auto& page : dirty)
        if (const auto found = copies.find(page->PageNo); found != copies.end())
            ++found->second;
    size_t kept = 0;
    size_t cursor = session.SpillCursor;
    for (size_t i = 0; i < dirty.size(); ++i) {
        TQLMPage& page = *dirty[i];
        const auto found = page.Spilled && page.InPlace ? copies.find(page.PageNo) : copies.end();
        if (found != copies.end() && found->second == 1) {
            session.DirtyIndex.Erase(page.PageNo);
            session.PlacedPages.Insert(page.PageNo);
            dirty[i].reset();
            if (i < session.SpillCursor)
                --cursor;
            continue;
        }
        if (kept != i)
            dirty[kept] = std::move(dirty[i]);
        ++kept;
    }
    dirty.resize(kept);
    session.SpillCursor = cursor;
}

TQLMPage* TQLMPageManager::TakeBackPlaced(TQLMSessionPages& session, int32_t pageNo) {
    if (session.PlacedPages.Empty() || !session.PlacedPages.Contains(pageNo))
        return nullptr;
    auto page = NewPage();
    page->FreeBuffer(); // a spilled page holds none; the read back gives it one
    page->PageNo = pageNo;
    page->Dirty = true;
    page->SessionID = session.SessionID;
    page->Fresh = true;
    page->Spilled = true;
    page->InPlace = true;
    TQLMPage* taken = page.get();
    AppendDirty(session, std::move(page));
    session.PlacedPages.Erase(pageNo);
    return taken;
}

size_t TQLMPageManager::SpillOutPages(const std::vector<TQLMPage*>& pages) noexcept {
    size_t done = 0;
    try {
        for (; done < pages.size(); ++done)
            SpillOut(*pages[done]);
    } catch (...) {
        // the pages from this one on keep their bytes
    }
    return done;
}

int32_t TQLMPageManager::ChangedPagesInMemory() const {
    int32_t pages = 0;
    for (const auto& session : sessions_)
        pages += session->ResidentPages;
    return pages;
}

void TQLMPageManager::Unspill(TQLMSessionPages& session, TQLMPage& page) {
    SpillIn(page);
    page.Spilled = false;
    page.InPlace = false;
    ++session.ResidentPages;
}

// A changed page in use is in its session's list: it leaves that list in
// use only as an orphan, which names no list.
bool TQLMPageManager::InOwningList(const TQLMPage& page, const TQLMSessionPages* owner) const {
    const TQLMPageList* list = page.OwningList;
    if (!list)
        return false;
    if (owner) {
        if (page.UseCount > 0 && QLMShortcuts::On(QLMShortcuts::TShortcut::ReleaseChecks))
            return true;
        if (FindDirty(*owner, page.PageNo) == &page)
            return true;
    }
    return IndexOf(*list, &page) < list->size();
}

TQLMSessionPages& TQLMPageManager::SessionEntry(int32_t sessionID) {
    if (TQLMSessionPages* session = FoundSession(sessionID))
        return *session;
    return *sessions_[AddSession(sessionID)];
}

bool TQLMPageManager::FindPageInList(const TQLMPageList& list, int32_t pageNo, TQLMPage*& page) {
    for (const auto& candidate : list)
        if (candidate->PageNo == pageNo) {
            page = candidate.get();
            return true;
        }
    page = nullptr;
    return false;
}

TQLMPage* TQLMPageManager::FindCurrentCachedPage(int32_t pageNo) const {
    if (recent_ && recent_->PageNo == pageNo)
        return recent_;
    const auto found = cacheIndex_.find(pageNo);
    return found == cacheIndex_.end() ? nullptr : found->second;
}

void TQLMPageManager::Unindex(TQLMPage& page) noexcept {
    if (recent_ == &page)
        recent_ = nullptr;
    UnlinkUnused(page);
    const auto found = cacheIndex_.find(page.PageNo);
    if (found != cacheIndex_.end() && found->second == &page)
        cacheIndex_.erase(found);
}

void TQLMPageManager::LinkUnused(TQLMPage& page) noexcept {
    page.OlderUnused = newestUnused_;
    page.NewerUnused = nullptr;
    page.InUnusedOrder = true;
    if (newestUnused_)
        newestUnused_->NewerUnused = &page;
    else
        oldestUnused_ = &page;
    newestUnused_ = &page;
}

void TQLMPageManager::UnlinkUnused(TQLMPage& page) noexcept {
    if (!page.InUnusedOrder)
        return;
    (page.OlderUnused ? page.OlderUnused->NewerUnused : oldestUnused_) = page.NewerUnused;
    (page.NewerUnused ? page.NewerUnused->OlderUnused : newestUnused_) = page.OlderUnused;
    page.OlderUnused = nullptr;
    page.NewerUnused = nullptr;
    page.InUnusedOrder = false;
}

void TQLMPageManager::RemovePageFromList(TQLMPageList& list, int32_t pageNo) {
    TGuard guard(lock_);
    RemoveFromList(list, pageNo);
}

void TQLMPageManager::RemoveFromList(TQLMPageList& list, int32_t pageNo) {
    TQLMSessionPages* session = DirtyListOwner(list);
    if (session && !FindDirty(*session, pageNo))
        return;
    if (session)
        session->DirtyIndex.Erase(pageNo);
    for (size_t i = 0; i < list.size();) {
        if (list[i]->PageNo != pageNo) {
            ++i;
            continue;
        }
        if (&list == &cache_)
            Unindex(*list[i]);
        if (list[i]->UseCount > 0) {
            // Someone still holds it: keep the object until it is released.
            list[i]->OwningList = nullptr;
            orphans_.push_back(std::move(list[i]));
        }
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
    }
}

TQLMPage* TQLMPageManager::AddNewPage(int32_t sessionID) {
    TGuard guard(lock_);
    RaiseIfRefused();
    TQLMSessionPages& session = SessionEntry(sessionID);
    auto page = NewPage();
    // A spare's buffer starts as a new one would: storage may keep it.
    if (page->GetBuffer())
        page->AllocateBuffer();
    AllocatePage(*page);
    if (page->PageNo == -1)
        throw EQLMException(20064, "Invalid page number");
    page->UseCount = 1;
    page->Dirty = true;
    page->SessionID = sessionID;
    page->Fresh = true;
    TQLMPage* added = page.get();
    ++changes_;
    AppendDirty(session, std::move(page));
    session.AllocatedPages.Append(added->PageNo);
    return added;
}

template <class Read>
void TQLMPageManager::ReadInOneState(const Read& read) {
    BeginPageRead();
    try {
        read();
    } catch (...) {
        EndPageRead();
        throw;
    }
    EndPageRead();
}

TQLMPage* TQLMPageManager::GetPage(int32_t sessionID, int32_t pageNo,
                                   const TQLMPageReloadCheck& reloadCheck) {
    TGuard guard(lock_);
    RaiseIfRefused();
    TQLMSessionPages& session = SessionEntry(sessionID);
    TQLMPage* page = FindDirty(session, pageNo);
    if (!page)
        page = TakeBackPlaced(session, pageNo);
    if (page && page->Spilled)
        Unspill(session, *page);
    if (!page) {
        page = FindCurrentCachedPage(pageNo);
        if (page) {
            if (page->UseCount > 0 && page->SessionID != sessionID)
                throw EQLMException(20090, "Page is used by other session");
            // A changed page still in use holds its session's uncommitted
            // bytes: reading it again would lose them.
            // A page read at the counter the storage is known to be at
            // needs no look at the storage.
            int32_t known = 0;
            if (!exclusive_ && !page->Dirty &&
                (!reloadCheck || reloadCheck(page->StateCounter, pageNo)) &&
                !(KnownStateCounter(known) && known == page->StateCounter)) {
                // Counted before the read: one cut short leaves bytes changed.
                ++changes_;
                ReadInOneState([page] { page->ReloadIfChanged(); });
            }
        } else {
            auto fresh = NewPage();
            fresh->PageNo = pageNo;
            fresh->SessionID = sessionID;
            // The counter is taken first, so a commit between the two reads
            // (where the storage cannot keep them to one state) leaves the
            // page older than its counter and it is read again.
            ReadInOneState([&] {
                fresh->StateCounter = GetStateCounter();
                ReadPage(*fresh);
            });
            fresh->OwningList = &cache_;
            Touch(*fresh);
            cache_.push_back(std::move(fresh));
            page = cache_.back().get();
            cacheIndex_[pageNo] = page;
        }
    }
    if (page->UseCount > 0 && page->SessionID != sessionID)
        throw EQLMException(20090, "Page is used by other session");
    page->SessionID = sessionID;
    UnlinkUnused(*page);
    ++page->UseCount;
    return page;
}

const uint8_t* TQLMPageManager::PeekStoredPage(int32_t sessionID, int32_t pageNo) {
    TGuard guard(lock_);
    if (RefusedHere())
        return nullptr;
    const TQLMSessionPages& session = SessionEntry(sessionID);
    if (FindDirty(session, pageNo) || session.PlacedPages.Contains(pageNo) ||
        FindCurrentCachedPage(pageNo))
        return nullptr;
    BeginPeek();
    const uint8_t* image = nullptr;
    try {
        GetStateCounter();
        image = StoredImage(pageNo);
    } catch (...) {
        EndPageRead();
        throw;
    }
    EndPageRead();
    return image;
}

void TQLMPageManager::ReleasePage(TQLMPage* page) {
    TGuard guard(lock_);
    ReleaseOne(page);
    CheckNow();
}

void TQLMPageManager::ReleaseReadPage(TQLMPage* page) {
    TGuard guard(lock_);
    ReleaseOne(page, !QLMShortcuts::On(QLMShortcuts::TShortcut::ReadReleases));
    CheckNow();
}

// Every release checking the whole cache would make the checked runs
// quadratic; every 64th still catches a fault within a few steps.
void TQLMPageManager::CheckNow() {
    if (InvariantChecks::Enabled() && ++releasesUnchecked_ >= 64) {
        releasesUnchecked_ = 0;
        CheckInvariants();
    }
}

// `changed`: the hold may have changed the page's bytes.
void TQLMPageManager::ReleaseOne(TQLMPage* page, bool changed) {
    if (page->PageNo == -1)
        throw EQLMException(20065, "Invalid page number");
    TQLMPageList* list = page->OwningList;
    TQLMSessionPages* owner = list && list != &cache_ ? DirtyListOwner(*list) : nullptr;
    // A cached page in use is in the cache: only one released too often
    // is looked for.
    const bool inCache =
        list == &cache_ && (page->UseCount > 0 || IndexOf(cache_, page) < cache_.size());
    if (list == &cache_ ? !inCache : !InOwningList(*page, owner)) {
        size_t orphan = IndexOf(orphans_, page);
        if (orphan < orphans_.size() && --page->UseCount <= 0)
            orphans_.erase(orphans_.begin() + static_cast<ptrdiff_t>(orphan));
        throw EQLMException(20040, "Used page was released too early");
    }
    if (page->Dirty && changed) {
        ++changes_;
        ++changedReleases_;
    }
    if (--page->UseCount < 0) {
        int32_t useCount = page->UseCount;
        page->UseCount = 0;
        throw EQLMException::CreateFmt(10665, "Error - invalid use count = %d, pageNo = %d",
                                       {useCount, page->PageNo});
    }
    if (list != &cache_) {
        if (page->UseCount == 0 && owner)
            SpillIfOver(*owner);
        return;
    }
    if (page->UseCount == 0) {
        if (page->Dirty || page->Stale) {
            const auto at = cache_.begin() + static_cast<ptrdiff_t>(IndexOf(cache_, page));
            auto owned = std::move(*at);
            cache_.erase(at);
            Unindex(*owned);
            if (owned->Stale && !owned->Dirty)
                return; // a newer version was committed meanwhile
            TQLMSessionPages& session = SessionEntry(owned->SessionID);
            PageChanged(owned->PageNo);
            AppendDirty(session, std::move(owned));
            SpillIfOver(session);
            return;
        }
        Touch(*page);
        LinkUnused(*page);
        recent_ = page;
    }
    Evict();
}

// A page read into the cache overwrites its whole buffer, and a new page
// clears it, so the buffers of pages evicted or dropped serve the next ones:
// a walk that reads a page for every step, or a transaction after a large
// commit, allocates nothing.
void TQLMPageManager::KeepSpare(std::unique_ptr<TQLMPage> page) noexcept {
    if (spares_.size() < static_cast<size_t>(cacheCapacity_) && page->OwnsBuffer() &&
        page->GetBuffer() && !page->Spilled && page->GetPageSize() == pageSize_ &&
        page->GetDataOffset() == pageDataOffset_ && spares_.capacity() > spares_.size())
        spares_.push_back(std::move(page));
}

std::unique_ptr<TQLMPage> TQLMPageManager::NewPage() {
    if (spares_.empty())
        return std::make_unique<TQLMPage>(this);
    std::unique_ptr<TQLMPage> page = std::move(spares_.back());
    spares_.pop_back();
    page->PageNo = -1;
    page->Dirty = false;
    page->UseCount = 0;
    page->OwningList = nullptr;
    page->SessionID = 0;
    page->StateCounter = 0;
    page->Stale = false;
    page->SpillSlot = -1;
    page->Fresh = false;
    page->InPlace = false;
    page->OlderUnused = nullptr;
    page->NewerUnused = nullptr;
    page->InUnusedOrder = false;
    return page;
}

// The unused pages used longest ago go, until the cache is back at its
// capacity or every page left is in use: the first ones of the order of
// unused pages.
void TQLMPageManager::Evict() {
    while (cache_.size() > static_cast<size_t>(cacheCapacity_) && oldestUnused_) {
        TQLMPage* oldest = oldestUnused_;
        const auto at = cache_.begin() + static_cast<ptrdiff_t>(IndexFromFront(cache_, oldest));
        Unindex(*oldest);
        std::unique_ptr<TQLMPage> going = std::move(*at);
        cache_.erase(at);
        KeepSpare(std::move(going));
    }
}

void TQLMPageManager::DropUnusedCachedPages() {
    TGuard guard(lock_);
    ++changes_;
    std::erase_if(cache_, [this](const auto& page) QLM_REQUIRES(lock_) {
        if (page->UseCount != 0)
            return false;
        Unindex(*page);
        return true;
    });
}

bool TQLMPageManager::TakeStamp(TStamp& stamp) {
    TGuard guard(lock_);
    stamp.Changes = changes_;
    return !RefusedHere() && KnownStateCounter(stamp.Counter);
}

bool TQLMPageManager::TakeShapeStamp(TStamp& stamp) {
    TGuard guard(lock_);
    stamp.Changes = changes_ - changedReleases_;
    return !RefusedHere() && KnownStateCounter(stamp.Counter);
}

void TQLMPageManager::FreePageInSession(int32_t sessionID, int32_t pageNo) {
    TGuard guard(lock_);
    ++changes_;
    SessionEntry(sessionID).PagesToFree.Append(pageNo);
}

void TQLMPageManager::MoveToCache(TQLMPageList& from, size_t index) {
    TQLMPage* page = from[index].get();
    // The copy of this page that other sessions read before is older now.
    // Only the current copy counts: older ones are stale already and in use.
    const auto found = cacheIndex_.find(page->PageNo);
    if (found != cacheIndex_.end()) {
        TQLMPage* older = found->second;
        Unindex(*older);
        if (older->UseCount == 0)
            cache_.erase(cache_.begin() + static_cast<ptrdiff_t>(IndexOf(cache_, older)));
        else
            older->Stale = true;
    }
    page->OwningList = &cache_;
    Touch(*page);
    LinkUnused(*page);
    cache_.push_back(std::move(from[index]));
    cacheIndex_[page->PageNo] = page;
}

void TQLMPageManager::CommitSessionPages(int32_t sessionID, bool durable) {
    TGuard guard(lock_);
    TQLMSessionPages* found = FoundSession(sessionID);
    if (!found)
        return;
    TQLMSessionPages& session = *found;
    TQLMPageList& dirty = session.DirtyPages;
    if (dirty.empty() && session.PagesToFree.Count() == 0 && session.PlacedPages.Empty()) {
        session.AllocatedPages.SetCount(0);
        return;
    }
    // Refused before anything is written: the session's pages stay for the
    // caller to put right.
    if (const size_t bad = FirstUnendable(session); bad < dirty.size())
        RaiseUnendable(*dirty[bad], 10822, 10823);
    ++changes_;
    // The pages a commit frees go back to the free-space maps after it
    // counts, outside its journal: once they are written, a power cut must
    // not undo the commit, or the maps would hand out pages that the rows
    // brought back still use. Such a commit takes every sync.
    durableCommit_ = durable || session.PagesToFree.Count() > 0;
    // Pages first taken in this session were free before it: nothing can
    // reach what they held, so a commit cut short need not bring it back.
    // Sorted numbers, a word each: a transaction of a million pages looks
    // them up without a hashed entry for each.
    std::vector<int32_t> allocated(session.AllocatedPages.Items(),
                                   session.AllocatedPages.Items() + session.AllocatedPages.Count());
    std::sort(allocated.begin(), allocated.end());
    std::vector<int32_t> pageNos;
    for (const auto& page : dirty)
        if (!std::binary_search(allocated.begin(), allocated.end(), page->PageNo))
            pageNos.push_back(page->PageNo);
    allocated = {};
    std::vector<int32_t> written;
    written.reserve(dirty.size());
    if (RefusedHere()) {
        // Nothing may be written: the session's changes go as they are.
        DropSessionPages(session, written);
        RaiseIfRefused();
    }
    try {
        CheckPlacedPages(session);
    } catch (...) {
        durableCommit_ = true;
        DropSessionPages(session, written);
        throw;
    }
    // Set where the storage cannot confirm that the commit, which counts,
    // survives a power loss.
    std::exception_ptr unconfirmed;
    size_t done = 0;
    try {
        MoveCommitState(TQLMCommitState::Writing);
        BeginCommit(pageNos);
        const int32_t counter = IncrementStateCounter();
        for (; done < dirty.size(); ++done) {
            TQLMPage& page = *dirty[done];
            // A page waiting in its own place holds its bytes there: it is
            // not read back to be written again, and leaves with the list.
            if (page.Spilled && page.InPlace)
                continue;
            if (page.Spilled)
                Unspill(session, page);
            WritePage(page);
            page.Dirty = false;
            page.SpillSlot = -1; // the slots are given anew after the commit
            page.Fresh = false;
            page.StateCounter = counter;
            written.push_back(page.PageNo);
            MoveToCache(dirty, done);
            --session.ResidentPages; // its memory counts as the cache's now
            // The pages come in used last, in their order, so evicting a
            // batch now and then leaves the same pages as evicting before
            // each, and keeps the pages of a spilled transaction from all
            // coming back into memory at once.
            if (cache_.size() >= 2 * static_cast<size_t>(cacheCapacity_))
                Evict();
        }
        Evict();
        MoveCommitState(TQLMCommitState::Committing);
        try {
            EndCommit();
        } catch (const EQLMException& e) {
            if (e.NativeError() != QLMNativeErrors::kCommitNotConfirmed)
                throw;
            unconfirmed = std::current_exception();
        }
    } catch (...) {
        durableCommit_ = true;
        dirty.erase(dirty.begin(), dirty.begin() + static_cast<ptrdiff_t>(done));
        AbortCommit();
        // A refusal (AbortCommit could not undo the commit) stands.
        if (!RefusedHere())
            MoveCommitState(TQLMCommitState::Idle);
        DropSessionPages(session, written);
        throw;
    }
    MoveCommitState(unconfirmed ? TQLMCommitState::Unconfirmed : TQLMCommitState::Done);
    const bool confirmed = !unconfirmed && durableCommit_;
    durableCommit_ = true;
    ForgetDirty(session);
    FreeCommittedPages(session, confirmed);
    for (int32_t i = 0; i < session.PagesToFree.Count(); ++i) {
        int32_t pageNo = session.PagesToFree[i];
        RemoveFromList(dirty, pageNo);
        RemoveFromList(cache_, pageNo);
    }
    session.PagesToFree.SetCount(0);
    session.AllocatedPages.SetCount(0);
    Evict();
    MoveCommitState(TQLMCommitState::Idle);
    if (InvariantChecks::Enabled())
        CheckInvariants();
    if (unconfirmed)
        std::rethrow_exception(unconfirmed);
}

// Where the commit may still be undone by a power loss, the maps must not
// give out what the state it would go back to uses: its pages are withheld.
// A commit confirmed durable on the medium ends every state before it, so
// the pages withheld by earlier commits go back with its own. A commit
// without syncs confirms nothing (its own frees force its syncs).
void TQLMPageManager::FreeCommittedPages(TQLMSessionPages& session, bool confirmed) noexcept {
    const int32_t* toFree = session.PagesToFree.Items();
    try {
        if (!confirmed) {
            withheld_.insert(withheld_.end(), toFree, toFree + session.PagesToFree.Count());
            return;
        }
        std::vector<int32_t> pageNos;
        pageNos.swap(withheld_);
        pageNos.insert(pageNos.end(), toFree, toFree + session.PagesToFree.Count());
        if (!pageNos.empty())
            FreePages(pageNos);
    } catch (...) {
        // Not the commit's failure (see AfterCommitCounts): the pages stay
        // out of free space.
    }
}

size_t TQLMPageManager::WithheldPages() const {
    TGuard guard(lock_);
    return withheld_.size();
}

void TQLMPageManager::FlushAfterCommit() noexcept {
    AfterCommitCounts([this] { Flush(); });
}

TQLMCommitState TQLMPageManager::CommitState() const {
    TGuard guard(lock_);
    return commitState_;
}

void TQLMPageManager::MoveCommitState(TQLMCommitState to) noexcept {
    if (to == commitState_)
        return;
    if (!QLMCommitMoveAllowed(commitState_, to) && badCommitMove_.empty()) {
        try {
            badCommitMove_ = std::string("page manager: the commit state moved from ") +
                             QLMCommitStateName(commitState_) + " to " + QLMCommitStateName(to);
        } catch (...) {
            // Only memory: the move is not reported.
        }
    }
    commitState_ = to;
}

size_t TQLMPageManager::FirstUnendable(const TQLMSessionPages& session) noexcept {
    const TQLMPageList& dirty = session.DirtyPages;
    for (size_t i = 0; i < dirty.size(); ++i)
        if (!dirty[i]->Dirty || dirty[i]->UseCount != 0)
            return i;
    return dirty.size();
}

void TQLMPageManager::RaiseUnendable(const TQLMPage& page, int32_t notDirtyCode, int32_t usedCode) {
    if (!page.Dirty)
        throw EQLMException::CreateFmt(notDirtyCode, "Page is not dirty, pageNo = %d",
                                       {page.PageNo});
    throw EQLMException::CreateFmt(usedCode, "Cannot remove used page, pageNo = %d, UseCount = %d",
                                   {page.PageNo, page.UseCount});
}

// A page refused stops the rollback there: the pages before it are dropped,
// it and the rest stay for the caller to put right.
void TQLMPageManager::RollbackSessionPages(int32_t sessionID) {
    TGuard guard(lock_);
    TQLMSessionPages* found = FoundSession(sessionID);
    if (!found)
        return;
    TQLMSessionPages& session = *found;
    TQLMPageList& dirty = session.DirtyPages;
    if (const size_t bad = FirstUnendable(session); bad < dirty.size()) {
        ++discards_;
        ++changes_;
        dirty.erase(dirty.begin(), dirty.begin() + static_cast<ptrdiff_t>(bad));
        ReindexDirty(session);
        RaiseUnendable(*dirty.front(), 10820, 10821);
    }
    DropSessionPages(session, {});
    if (InvariantChecks::Enabled())
        CheckInvariants();
}

// The pages go whatever happens to the storage: pages the session took
// that cannot be given back to free space stay out of it, which costs room
// and nothing else, where pages left behind would be written by the
// session's next commit. Nothing of a failed commit may reach a later one,
// nor be read.
void TQLMPageManager::DropSessionPages(TQLMSessionPages& session,
                                       const std::vector<int32_t>& written) noexcept {
    ++discards_;
    ++changes_;
    try {
        for (int32_t pageNo : written)
            RemoveFromList(cache_, pageNo);
    } catch (...) {
        // Only memory, for a page in use kept until released: the cache
        // goes whole.
        DropUnusedCachedPages();
    }
    ForgetDirty(session);
    session.PagesToFree.SetCount(0);
    if (!RefusedHere()) {
        for (int32_t i = 0; i < session.AllocatedPages.Count(); ++i) {
            try {
                FreePage(session.AllocatedPages[i]);
            } catch (...) {
                // See above.
            }
        }
    }
    session.AllocatedPages.SetCount(0);
    try {
        Evict();
    } catch (...) {
        // only memory: the cache shrinks at the next release
    }
}

void TQLMPageManager::Refuse(int32_t code, std::string message) {
    TGuard guard(lock_);
    if (RefusedHere())
        return;
    MoveCommitState(TQLMCommitState::Refused);
    refusedCode_ = code;
    refusedMessage_ = std::move(message);
    ++changes_;
    ++discards_;
}

void TQLMPageManager::Admit() noexcept {
    TGuard guard(lock_);
    MoveCommitState(TQLMCommitState::Closed);
    refusedCode_ = 0;
    refusedMessage_.clear();
    withheld_.clear();
}

void TQLMPageManager::Opened() noexcept {
    TGuard guard(lock_);
    MoveCommitState(TQLMCommitState::Idle);
}

bool TQLMPageManager::Refused() const {
    TGuard guard(lock_);
    return RefusedHere();
}

void TQLMPageManager::RaiseIfRefused() const {
    TGuard guard(lock_);
    if (RefusedHere())
        throw EQLMException(refusedCode_, refusedMessage_);
}

namespace {

void Require(bool holds, const char* what, const TQLMPage* page = nullptr) {
    if (holds)
        return;
    std::string message = std::string("page manager: ") + what;
    if (page)
        message += ", page number = " + std::to_string(page->PageNo);
    throw std::logic_error(message);
}

} // namespace

void TQLMPageManager::CheckInvariants() const {
    TGuard guard(lock_);
    Require(badCommitMove_.empty(), badCommitMove_.c_str());
    // Between commits: a commit's own states last only while it runs.
    Require(commitState_ == TQLMCommitState::Idle || commitState_ == TQLMCommitState::Refused ||
                commitState_ == TQLMCommitState::Closed,
            "the commit state stays in a commit's own state after it");
    std::unordered_set<const TQLMPage*> seen;
    auto checkPage = [&](const TQLMPage& page, const TQLMPageList* list) {
        Require(seen.insert(&page).second, "a page sits in two lists", &page);
        Require(page.PageManager == this, "a page of another manager", &page);
        Require(page.OwningList == list, "a page names another list as its own", &page);
        Require(page.UseCount >= 0, "a negative use count", &page);
        Require(list == &cache_ || !page.InUnusedOrder,
                "a page outside the cache is in the order of unused pages", &page);
    };

    std::unordered_set<int32_t> current;
    int32_t unused = 0;
    for (const auto& page : cache_) {
        checkPage(*page, &cache_);
        Require(!page->Spilled, "a cached page is spilled", page.get());
        Require(page->UseCount > 0 || !page->Dirty, "an unused cached page is dirty", page.get());
        Require(page->UseCount > 0 || !page->Stale, "an unused cached page is stale", page.get());
        if (!page->Stale) {
            Require(current.insert(page->PageNo).second, "two current copies in the cache",
                    page.get());
            const auto indexed = cacheIndex_.find(page->PageNo);
            Require(indexed != cacheIndex_.end() && indexed->second == page.get(),
                    "the cache index misses a current page", page.get());
        }
        unused += page->UseCount == 0 ? 1 : 0;
    }
    Require(unused <= cacheCapacity_, "the cache holds more unused pages than its capacity");
    int32_t ordered = 0;
    const TQLMPage* older = nullptr;
    for (const TQLMPage* page = oldestUnused_; page; older = page, page = page->NewerUnused) {
        Require(page->InUnusedOrder && page->OlderUnused == older,
                "the order of unused pages is broken", page);
        Require(page->OwningList == &cache_ && page->UseCount == 0 && !page->Stale,
                "the order of unused pages holds a page in use or out of the cache", page);
        Require(!older || older->LastUse < page->LastUse,
                "the order of unused pages is not the order of use", page);
        ++ordered;
    }
    Require(newestUnused_ == older, "the order of unused pages ends elsewhere");
    Require(ordered == unused, "the order of unused pages misses an unused cached page");
    Require(cacheIndex_.size() == current.size(), "the cache index names pages outside the cache");
    Require(!recent_ || (current.contains(recent_->PageNo) &&
                         cacheIndex_.find(recent_->PageNo)->second == recent_),
            "the page released last is not a current cached page");

    std::unordered_set<int32_t> sessionIDs;
    std::unordered_set<int64_t> spillSlots;
    std::unordered_set<int32_t> placed;
    for (const auto& session : sessions_) {
        Require(sessionIDs.insert(session->SessionID).second, "a session is listed twice");
        int32_t resident = 0;
        std::unordered_set<int32_t> numbers;
        for (const auto& page : session->DirtyPages) {
            checkPage(*page, &session->DirtyPages);
            Require(page->Dirty, "a page of a dirty list is clean", page.get());
            Require(page->SessionID == session->SessionID,
                    "a page of a dirty list names another session", page.get());
            if (numbers.insert(page->PageNo).second)
                Require(FindDirty(*session, page->PageNo) == page.get(),
                        "the dirty index misses the first page of a number", page.get());
            if (page->SpillSlot >= 0)
                Require(spillSlots.insert(page->SpillSlot).second,
                        "two changed pages share a spill slot", page.get());
            if (page->Spilled) {
                Require(page->UseCount == 0, "a spilled page is in use", page.get());
                Require(!page->GetBuffer(), "a spilled page holds a buffer", page.get());
                Require(page->SpillSlot >= 0 || page->InPlace, "a spilled page has no spill slot",
                        page.get());
                Require(!page->InPlace || page->Fresh, "a page not fresh spilled in its place",
                        page.get());
            } else {
                Require(!page->InPlace, "a page in memory counted as in its place", page.get());
                ++resident;
            }
        }
        Require(session->DirtyIndex.Size() == numbers.size(),
                "the dirty index names pages outside its list");
        if (!session->PlacedPages.Empty()) {
            std::unordered_set<int32_t> allocated;
            for (int32_t i = 0; i < session->AllocatedPages.Count(); ++i)
                allocated.insert(session->AllocatedPages[i]);
            session->PlacedPages.ForEach([&](int32_t pageNo) {
                Require(!numbers.contains(pageNo), "a placed page is in its dirty list too");
                Require(allocated.contains(pageNo), "a placed page was not taken by its session");
                Require(placed.insert(pageNo).second, "two sessions place one page");
            });
        }
        Require(session->ResidentPages == resident,
                "the resident count disagrees with the dirty list");
    }

    for (const auto& page : orphans_) {
        checkPage(*page, nullptr);
        Require(page->UseCount > 0, "an unused page is kept out of every list", page.get());
    }
}

// The plain read must not change what the cache holds or the stamp, so that
// a checked run serves the same copies as an unchecked one: a page found
// nowhere current in memory is read into a page of its own.
void TQLMPageManager::CheckServedCopy(int32_t sessionID, const TQLMPage& copy) {
    TGuard guard(lock_);
    const int32_t pageNo = copy.PageNo;
    const TQLMPage* plain = nullptr;
    if (const TQLMSessionPages* session = FoundSession(sessionID)) {
        plain = FindDirty(*session, pageNo);
        if (!plain && session->PlacedPages.Contains(pageNo))
            return; // its bytes wait in their place
    }
    if (plain && plain->Spilled)
        return; // its bytes wait in the spill store
    if (const TQLMPage* cached = plain ? nullptr : FindCurrentCachedPage(pageNo)) {
        int32_t known = 0;
        if (cached->Dirty
                ? cached->SessionID == sessionID
                : exclusive_ || (KnownStateCounter(known) && known == cached->StateCounter))
            plain = cached;
    }
    std::unique_ptr<TQLMPage> read;
    if (!plain) {
        read = std::make_unique<TQLMPage>(this);
        read->PageNo = pageNo;
        read->SessionID = sessionID;
        ReadInOneState([&] {
            read->StateCounter = GetStateCounter();
            ReadPage(*read);
        });
        plain = read.get();
    }
    if (plain->GetPageSize() == copy.GetPageSize() &&
        std::memcmp(plain->GetBuffer(), copy.GetBuffer(),
                    static_cast<size_t>(copy.GetPageSize())) == 0)
        return;
    Require(!(plain->Dirty && plain->UseCount > 0),
            "a copy is read while its session holds the page changed", plain);
    Require(false, "a copy served differs from the page read the plain way", plain);
}
