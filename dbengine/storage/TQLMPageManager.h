#pragma once

#include "dbengine/base/QLMThreadSafety.h"
#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/storage/TQLMCommitState.h"
#include "dbengine/storage/TQLMDirtyPageIndex.h"
#include "dbengine/storage/TQLMPage.h"
#include "dbengine/storage/TQLMPageRunSet.h"
#include "dbengine/storage/TQLMReentrantLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TQLMStream;

// Asked on a cache hit whether a cached page must be read again: (the
// page's state counter, page number). Tables pass their NeedsPageReload.
using TQLMPageReloadCheck = std::function<bool(int32_t stateCounter, int32_t pageNo)>;

// The pages one session has changed or created and not yet committed.
struct TQLMSessionPages {
    explicit TQLMSessionPages(int32_t sessionID) : SessionID(sessionID) {}

    int32_t SessionID;
    TQLMPageList DirtyPages; // in the order the pages became dirty here
    TQLMIntegerArray AllocatedPages;
    TQLMIntegerArray PagesToFree;
    // The first page of each number in DirtyPages, so that a transaction
    // of many changed pages finds one in constant time. Kept by the page
    // manager alongside the list.
    TQLMDirtyPageIndex DirtyIndex;
    // Pages of DirtyPages that hold their bytes in memory, and where the
    // next look for a page to spill starts.
    int32_t ResidentPages = 0;
    size_t SpillCursor = 0;
    // ResidentPages when the storage was last told they may have grown
    // (-1: not since they were counted anew).
    int32_t GrowthToldAt = -1;
    // Fresh pages of the session spilled to their own places in the storage
    // that keep no page object: only their numbers, until the page is asked
    // for again (it then gets its object back, spilled in its place) or the
    // session commits or rolls back. A transaction that adds a million pages
    // so keeps a few runs of numbers instead of a million objects.
    TQLMPageRunSet PlacedPages;
};

// The page cache over some storage of fixed-size pages. Clean pages read
// from storage are shared by every session in one cache list; a page a
// session changes moves, when released, into that session's private dirty
// list, so other sessions keep reading the committed version until the
// owner commits (the pages are written and join the shared cache) or rolls
// back (they are dropped).
//
// Invariants: a page sits in exactly one list; an unused page in the cache
// list is clean; a dirty unused page sits in its session's dirty list; a
// page in use (use count >= 1) belongs to one session only, and another
// session asking for it gets error 20090. Besides: the cache holds one
// current (not stale) copy of a page number at most, a stale copy only
// while it is in use, and no more unused pages than its capacity, each of
// them in the order of unused pages by their last use; a dirty
// list holds dirty pages of its session only, its index names the first
// page of each number in it and its resident count the pages not spilled;
// a spilled page is unused, holds no buffer and has a slot of the spill
// store that no other changed page has; a page taken out of its list
// (freed at a commit while in use) is in use; a placed page number is one
// its session allocated, in none of its dirty list and no other session's
// placed pages.
//
// The storage behind the pages comes from the descendants: the database
// file, memory, or memory plus a temporary file. Every public operation
// holds the manager's re-entrant critical section for its whole run.
class TQLMPageManager {
public:
    TQLMPageManager();
    TQLMPageManager(const TQLMPageManager&) = delete;
    TQLMPageManager& operator=(const TQLMPageManager&) = delete;
    // Releases everything without the checks of Destroy.
    virtual ~TQLMPageManager();

    // The checks of destruction (a session with uncommitted pages raises
    // 20097), then releases every page. The object may only be deleted after.
    virtual void Destroy();

    void Lock() QLM_ACQUIRE(lock_) { lock_.lock(); }
    void Unlock() QLM_RELEASE(lock_) { lock_.unlock(); }
    // Whether the calling thread holds the critical section: while it does,
    // no other thread changes a page or the stamp.
    bool HeldByThisThread() const noexcept { return lock_.HeldByThisThread(); }

    // A new page for the session, in use and dirty, with a number and a
    // buffer from the storage. The caller fills it and releases it.
    TQLMPage* AddNewPage(int32_t sessionID);
    // The page in use by the session: its own uncommitted version when it
    // has one, else the shared cached one (read from storage on a miss).
    TQLMPage* GetPage(int32_t sessionID, int32_t pageNo,
                      const TQLMPageReloadCheck& reloadCheck = {});
    void ReleasePage(TQLMPage* page);
    // Gives back a page its holder only read: the change counter stays, as
    // no byte changed under this hold (a change made under another hold
    // counts when that hold gives the page back).
    void ReleaseReadPage(TQLMPage* page);
    // The page as a read by GetPage would fill a new cache page, read in
    // place from an image the storage keeps of its current state: nullptr
    // when the session has its own version of the page, the cache holds it,
    // or the storage keeps no such image. Nothing enters the cache. The
    // bytes hold while the caller holds the critical section.
    const uint8_t* PeekStoredPage(int32_t sessionID, int32_t pageNo);
    // The page returns to free space when the session commits.
    void FreePageInSession(int32_t sessionID, int32_t pageNo);
    // A commit that changed and freed nothing writes nothing. Without
    // `durable` the storage skips the sync that makes the commit survive a
    // power loss: the commit may then be lost to one, never torn (a crash of
    // the process still leaves it whole). A commit that fails leaves nothing
    // of the session's changes, in the storage or here: the session goes on
    // from the last committed state, as after a rollback (the storage's
    // abort, then what RollbackSessionPages does). A durable commit whose
    // durability the storage cannot confirm stands, here and in the
    // storage, keeps the pages it freed out of free space and raises the
    // storage's error (11641) instead of returning. Those pages go back to
    // free space with the pages of the next durable commit the storage
    // confirms: once it is on the medium, no power loss can bring back a
    // state that uses them.
    void CommitSessionPages(int32_t sessionID, bool durable = true);
    void RollbackSessionPages(int32_t sessionID);
    // The storage's flush after a commit that counts (see the .cpp for why
    // its failure is not raised).
    void FlushAfterCommit() noexcept;
    TQLMCommitState CommitState() const;
    // Whether the storage refuses every page since a failed commit could
    // not be undone in it (the commit state is Refused, see Refuse); the
    // error it raises then.
    bool Refused() const;
    void RaiseIfRefused() const;
    // Pages that commits whose durability was not confirmed freed, kept out
    // of free space until a durable commit is confirmed.
    size_t WithheldPages() const;

    bool FindSession(int32_t sessionID, int32_t& index) const;
    int32_t AddSession(int32_t sessionID);
    static bool FindPageInList(const TQLMPageList& list, int32_t pageNo, TQLMPage*& page);
    // Removes and frees every page of that number in the list.
    void RemovePageFromList(TQLMPageList& list, int32_t pageNo);

    // The storage, slots 0-9 of the original design.
    virtual int32_t GetPageCount() { return pageCount_; }
    // Called once per commit before any page is written; the new counter.
    virtual int32_t IncrementStateCounter() { return 0; }
    virtual int32_t GetStateCounter() { return 0; }
    virtual void LoadFromStream(TQLMStream&) {}
    virtual void SaveToStream(TQLMStream&) {}
    // Gives the page a number (-1 when none) and a buffer.
    virtual void AllocatePage(TQLMPage& page) = 0;
    virtual void FreePage(int32_t pageNo) = 0;
    // FreePage for each; storage may do them together.
    virtual void FreePages(const std::vector<int32_t>& pageNos) {
        for (int32_t pageNo : pageNos)
            FreePage(pageNo);
    }
    virtual void ReadPage(TQLMPage& page) = 0;
    // The image ReadPage would copy, when the storage keeps one of its
    // current state (called where ReadPage would be).
    virtual const uint8_t* StoredImage(int32_t /*pageNo*/) { return nullptr; }
    // Where the storage keeps an image of the page, of whatever state,
    // nullptr when it keeps none; for a look ahead that only brings the
    // bytes nearer and never reads through the address (it may be of an old
    // state, and goes with the next change of the storage's images).
    virtual const uint8_t* ImageNearby(int32_t /*pageNo*/) { return nullptr; }
    virtual void WritePage(TQLMPage& page) = 0;
    // Around taking a cached page's change counter and reading the page:
    // storage that other processes change keeps them to one state.
    virtual void BeginPageRead() {}
    virtual void EndPageRead() noexcept {}
    // BeginPageRead for a look at StoredImage only (ended by EndPageRead).
    virtual void BeginPeek() { BeginPageRead(); }
    // Around a piece of work that changes pages and commits or drops them
    // (nested calls count): storage that other processes change lets one
    // such piece of work run at a time, from before it reads what it
    // changes until its end.
    virtual void BeginWrite() {}
    virtual void EndWrite() noexcept {}
    virtual void Flush() {}
    // Around the writes of a commit: before the first (with the numbers of
    // the pages it writes), after the last, and when one failed (then
    // without raising). Storage that makes commits all or nothing uses them.
    // DurableCommit tells them whether the commit asked for its syncs.
    // EndCommit raises 11641 (QLMNativeErrors::kCommitNotConfirmed) once
    // the commit counts but its durability cannot be confirmed: the commit
    // stands, nothing is undone.
    virtual void BeginCommit(const std::vector<int32_t>& /*pageNos*/) {}
    virtual void EndCommit() {}
    virtual void AbortCommit() noexcept {}

    virtual const char* ClassName() const { return "TQLMPageManager"; }

    int32_t PageSize() const noexcept { return pageSize_; }
    int32_t PageDataOffset() const noexcept { return pageDataOffset_; }
    int32_t PageDataSize() const noexcept { return pageDataSize_; }
    bool Exclusive() const noexcept { return exclusive_; }
    void SetExclusive(bool exclusive) noexcept { exclusive_ = exclusive; }
    int32_t CacheCapacity() const noexcept { return cacheCapacity_; }
    // What the cache holds, for inspection: the page used longest ago first.
    const TQLMPageList& CacheList() const;
    const TQLMSessionPages* SessionPages(int32_t sessionID) const;
    // Raises std::logic_error naming the first invariant above that does
    // not hold, or a move of the commit state its table does not allow, or
    // a commit's own state left after it (it runs between commits). With
    // the invariant checks on, the manager runs it itself at every commit
    // and rollback and at every 64th page release.
    void CheckInvariants() const;
    // Raises std::logic_error when a copy of a page that a cache serves in
    // the page's place differs from the page as the session reads it now:
    // its own changed version, else the cached one when it is current, else
    // the page read from the storage (which leaves the cache as it is).
    // Caches of page copies call it with the invariant checks on.
    void CheckServedCopy(int32_t sessionID, const TQLMPage& copy);
    // Counts rollbacks and failed commits: after either, a session may see
    // older versions of pages without their change counters moving.
    uint64_t DiscardCount() const noexcept { return discards_; }
    // Moves on whenever the bytes of a page may have changed in memory: a
    // page released changed, read again, committed, rolled back, freed or
    // dropped. While it and the storage's counter stay, every page reads as
    // it did.
    uint64_t ChangeCount() const noexcept { return changes_; }
    // ChangeCount and the storage's counter when it is known without
    // reading the storage; two equal stamps mean no page changed between.
    struct TStamp {
        uint64_t Changes = 0;
        int32_t Counter = 0;
        bool operator==(const TStamp&) const = default;
    };
    bool TakeStamp(TStamp& stamp);
    // TakeStamp with ChangeCount less the pages released changed in its
    // Changes: while that stamp stays, no page was added, freed, read again,
    // committed, rolled back or dropped, so a page that no session released
    // changed since reads as it did. A structure whose pages only its own
    // code changes tells its own changes apart.
    bool TakeShapeStamp(TStamp& stamp);

protected:
    // The storage's change counter when it is known without reading the
    // storage (the caller holds the critical section).
    virtual bool KnownStateCounter(int32_t& counter) QLM_REQUIRES(lock_) {
        counter = GetStateCounter();
        return true;
    }
    // Page size and data offset as the storage defines them.
    void SetPageGeometry(int32_t pageSize, int32_t dataOffset);
    // Frees the unused pages of the cache list (storage that replaces its
    // contents wholesale calls it).
    void DropUnusedCachedPages();
    // Frees every page object, without checks (for destructors).
    void ReleaseAll() noexcept;
    // A session may keep this many changed pages in memory; past it the
    // unused ones go to the spill store, oldest first. 0: never.
    virtual int32_t SpillLimit() { return 0; }
    // Moves the page's bytes to its slot of the spill store and frees its
    // buffer, and back into a new buffer.
    virtual void SpillOut(TQLMPage& /*page*/) {}
    virtual void SpillIn(TQLMPage& /*page*/) QLM_REQUIRES(lock_) {}
    // SpillOut for each page in turn, up to the first that fails; how many
    // went out (from the front). Storage may write them together.
    virtual size_t SpillOutPages(const std::vector<TQLMPage*>& pages) noexcept;
    // Whether fresh pages (TQLMPage::Fresh) spill to their own places in the
    // storage instead of the spill store: nothing committed reaches them,
    // and the commit then finds them written. SpillOutInPlace writes the
    // pages' bytes there and frees their buffers, or raises with every page
    // keeping its buffer; SpillIn brings such a page back from its place.
    virtual bool SpillsInPlace() { return false; }
    virtual void SpillOutInPlace(const std::vector<TQLMPage*>& /*pages*/) QLM_REQUIRES(lock_) {}
    // Asked before a commit writes anything: raises when a page the session
    // spilled in place may not be there as it was written (a sync of the
    // storage failed since), so that the commit cannot make it. The commit
    // then fails as a rollback.
    virtual void CheckPlacedPages(const TQLMSessionPages& /*session*/) QLM_REQUIRES(lock_) {}
    // No session has changed pages any more: every slot is free.
    virtual void ClearSpill() {}
    // The changed pages of every session that hold their bytes in memory,
    // and the call made whenever a session's may have grown: storage that
    // keeps pages of its own in memory makes room for them there.
    int32_t ChangedPagesInMemory() const QLM_REQUIRES(lock_);
    virtual void ChangedPagesGrew() QLM_REQUIRES(lock_) {}
    // A session changed the page: it keeps its own bytes of it in memory
    // until it commits or rolls back.
    virtual void PageChanged(int32_t /*pageNo*/) QLM_REQUIRES(lock_) {}
    bool DurableCommit() const noexcept { return durableCommit_; }
    // From now on every page asked for, added or committed raises this
    // error, and no page is given back to the storage, until Admit: the
    // storage holds what no one may read or build on (a commit torn and
    // not undone). A rollback still drops the session's pages. The first
    // refusal stands.
    void Refuse(int32_t code, std::string message);
    // The storage closes: a refusal ends (the commit state is Closed), and
    // pages withheld from free space stay out of it (until a repair).
    void Admit() noexcept;
    // The storage was opened or made (the commit state leaves Closed).
    void Opened() noexcept;
    // Moves the commit state (see TQLMCommitState for the moves allowed);
    // a move the table does not allow is kept for CheckInvariants to raise.
    void MoveCommitState(TQLMCommitState to) noexcept QLM_REQUIRES(lock_);
    // The critical section, for the annotations of a storage's own
    // functions that run under it.
    TQLMReentrantLock& PageLock() const noexcept QLM_RETURN_CAPABILITY(lock_) { return lock_; }

    int32_t pageCount_ = 0;

private:
    TQLMSessionPages& SessionEntry(int32_t sessionID) QLM_REQUIRES(lock_);
    // The session's entry or nullptr; the caller holds the critical section
    // (as for every private helper here).
    TQLMSessionPages* FoundSession(int32_t sessionID) const QLM_REQUIRES(lock_);
    void RemoveFromList(TQLMPageList& list, int32_t pageNo) QLM_REQUIRES(lock_);
    // The session whose dirty list that is; nullptr for another list.
    TQLMSessionPages* DirtyListOwner(const TQLMPageList& list) const QLM_REQUIRES(lock_);
    static void AppendDirty(TQLMSessionPages& session, std::unique_ptr<TQLMPage> page);
    static TQLMPage* FindDirty(const TQLMSessionPages& session, int32_t pageNo);
    static void ReindexDirty(TQLMSessionPages& session);
    // The session's pages from its last commit or rollback are gone.
    void ForgetDirty(TQLMSessionPages& session) QLM_REQUIRES(lock_);
    // The first page of the session's dirty list that a commit or a
    // rollback may not end (not changed, or still in use: the caller's
    // error), the list's size when there is none; and its error.
    static size_t FirstUnendable(const TQLMSessionPages& session) noexcept;
    [[noreturn]] static void RaiseUnendable(const TQLMPage& page, int32_t notDirtyCode,
                                            int32_t usedCode);
    // The one way back to the last committed state for the session's
    // pages, at a rollback and after a failed commit: its dirty pages go,
    // and `written`, the pages a failed commit moved into the cache with
    // its bytes; the pages it meant to free stay used; the pages it took go
    // back to the storage where it can take them.
    void DropSessionPages(TQLMSessionPages& session, const std::vector<int32_t>& written) noexcept
        QLM_REQUIRES(lock_);
    // The end of a commit that counts: the pages it freed go back to free
    // space, with those withheld before, when it is confirmed durable, and
    // are withheld otherwise.
    void FreeCommittedPages(TQLMSessionPages& session, bool confirmed) noexcept QLM_REQUIRES(lock_);
    bool RefusedHere() const noexcept QLM_REQUIRES(lock_) {
        return commitState_ == TQLMCommitState::Refused;
    }
    void SpillIfOver(TQLMSessionPages& session) QLM_REQUIRES(lock_);
    // The pages just spilled to their own places give up their objects,
    // those whose number no other page of the list shares.
    void KeepPlacedAsNumbers(TQLMSessionPages& session, const std::vector<TQLMPage*>& placed)
        QLM_REQUIRES(lock_);
    // The object of a placed page, made again in the dirty list as the page
    // spilled in its place; nullptr when the number is not placed.
    TQLMPage* TakeBackPlaced(TQLMSessionPages& session, int32_t pageNo) QLM_REQUIRES(lock_);
    void Unspill(TQLMSessionPages& session, TQLMPage& page) QLM_REQUIRES(lock_);
    // Whether the page sits in the list it names as its own; `owner` is the
    // session whose dirty list that is (nullptr for another list).
    bool InOwningList(const TQLMPage& page, const TQLMSessionPages* owner) const
        QLM_REQUIRES(lock_);
    TQLMPage* FindCurrentCachedPage(int32_t pageNo) const QLM_REQUIRES(lock_);
    // Drops the page from the cache index when the index names it, and from
    // the order of unused pages: it leaves the cache.
    void Unindex(TQLMPage& page) noexcept QLM_REQUIRES(lock_);
    // The page, unused now, joins the order of unused pages as the newest.
    void LinkUnused(TQLMPage& page) noexcept QLM_REQUIRES(lock_);
    // The page, when in that order, leaves it (it is used or leaves).
    void UnlinkUnused(TQLMPage& page) noexcept QLM_REQUIRES(lock_);
    template <class Read>
    void ReadInOneState(const Read& read) QLM_REQUIRES(lock_);
    void MoveToCache(TQLMPageList& from, size_t index) QLM_REQUIRES(lock_);
    void ReleaseOne(TQLMPage* page, bool changed = true) QLM_REQUIRES(lock_);
    void CheckNow() QLM_REQUIRES(lock_);
    // Puts the page at the used-last end of the cache's order.
    void Touch(TQLMPage& page) noexcept QLM_REQUIRES(lock_) { page.LastUse = ++useClock_; }
    void Evict() QLM_REQUIRES(lock_);
    // Keeps a page that leaves the cache or a dirty list with its buffer
    // for a page read or added later, while the spares are fewer than the
    // cache's capacity; frees it otherwise.
    void KeepSpare(std::unique_ptr<TQLMPage> page) noexcept QLM_REQUIRES(lock_);
    std::unique_ptr<TQLMPage> NewPage() QLM_REQUIRES(lock_);

    // Named in the scoped lock's annotation.
    friend class TQLMPageManagerLock;

    mutable TQLMReentrantLock lock_;
    int32_t cacheCapacity_;
    // In no order: each page's LastUse keeps the order (so that a release
    // moves nothing), and CacheList sorts the list for inspection.
    mutable TQLMPageList cache_;
    uint64_t useClock_ = 0;
    // Releases since the last invariant check (checks on only).
    uint32_t releasesUnchecked_ = 0;
    // The ends of the order of unused pages (see TQLMPage::OlderUnused).
    TQLMPage* oldestUnused_ = nullptr;
    TQLMPage* newestUnused_ = nullptr;
    // The current cached page released last: a walk asks for it again most
    // often, so it is looked at before the index.
    TQLMPage* recent_ = nullptr;
    // The current (not stale) copy in the cache of each page number, so that
    // a look-up does not walk the list; the list alone keeps the order.
    std::unordered_map<int32_t, TQLMPage*> cacheIndex_;
    std::vector<std::unique_ptr<TQLMSessionPages>> sessions_;
    // Pages taken out of their list (freed at a commit) while still in use;
    // they go when they are released.
    TQLMPageList orphans_;
    std::vector<std::unique_ptr<TQLMPage>> spares_;
    // The pages one spill sends to their own places, kept for its memory.
    std::vector<TQLMPage*> spillPlaced_;
    std::vector<TQLMPage*> spillOut_;
    int32_t pageSize_ = 0;
    int32_t pageDataOffset_ = 0;
    int32_t pageDataSize_ = 0;
    bool exclusive_ = false;
    bool durableCommit_ = true;
    // The one record of where a commit stands, and of a refusal.
    TQLMCommitState commitState_ QLM_GUARDED_BY(lock_) = TQLMCommitState::Idle;
    // The first move of the commit state its table does not allow, for
    // CheckInvariants ("" when none).
    std::string badCommitMove_ QLM_GUARDED_BY(lock_);
    // The error raised while the commit state is Refused.
    int32_t refusedCode_ QLM_GUARDED_BY(lock_) = 0;
    std::string refusedMessage_ QLM_GUARDED_BY(lock_);
    // Freed by commits whose durability was not confirmed.
    std::vector<int32_t> withheld_ QLM_GUARDED_BY(lock_);
    uint64_t discards_ = 0;
    uint64_t changes_ = 0;
    // The part of changes_ counted for pages released changed.
    uint64_t changedReleases_ = 0;
};
