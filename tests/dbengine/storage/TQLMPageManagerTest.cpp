#include "dbengine/storage/TQLMPageManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/TQLMBTreeSeekPages.h"
#include "dbengine/storage/TQLMKeptPage.h"
#include "dbengine/storage/TQLMKeptPageSet.h"
#include "dbengine/storage/TQLMPageController.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "platform/rtl/InvariantChecks.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Storage in a map, with a change counter that every commit moves on and
// counts of what the cache asked for.
class TStubPageManager : public TQLMPageManager {
public:
    static constexpr int32_t kPageSize = 128;

    TStubPageManager() { SetPageGeometry(kPageSize, 40); }
    ~TStubPageManager() override { ReleaseAll(); }

    int32_t IncrementStateCounter() override { return ++counter; }
    int32_t GetStateCounter() override { return counter; }
    void AllocatePage(TQLMPage& page) override {
        int32_t pageNo = 0;
        while (stored.count(pageNo))
            ++pageNo;
        stored[pageNo].assign(kPageSize, 0);
        page.PageNo = pageNo;
        page.AllocateBuffer();
    }
    void FreePage(int32_t pageNo) override {
        if (failFrees)
            throw EQLMException(99997, "the storage fails");
        stored.erase(pageNo);
        freed.push_back(pageNo);
    }
    void ReadPage(TQLMPage& page) override {
        ++reads;
        if (!stored.count(page.PageNo))
            throw EQLMException(99999, "no such page");
        if (!page.GetBuffer())
            page.AllocateBuffer();
        std::memcpy(page.GetBuffer(), stored[page.PageNo].data(), kPageSize);
    }
    void WritePage(TQLMPage& page) override {
        if (failWriteAt >= 0 && writesTried++ == failWriteAt)
            throw EQLMException(99998, "the storage fails");
        stored[page.PageNo].assign(page.GetBuffer(), page.GetBuffer() + kPageSize);
        written.push_back(page.PageNo);
    }
    // A commit is all or nothing here too: a failed one puts the pages back.
    void BeginCommit(const std::vector<int32_t>&) override { beforeCommit = stored; }
    void AbortCommit() noexcept override { stored = beforeCommit; }

    std::map<int32_t, std::vector<uint8_t>> stored;
    std::map<int32_t, std::vector<uint8_t>> beforeCommit;
    // The write (counted from 0) that fails, -1 for none; whether frees fail.
    int failWriteAt = -1;
    int writesTried = 0;
    bool failFrees = false;
    std::vector<int32_t> freed;
    std::vector<int32_t> written;
    int32_t counter = 0;
    int reads = 0;
};

// Session 1 makes page 0 with a first byte of 7 and commits it.
void MakeCommittedPage(TStubPageManager& manager) {
    TQLMPage* page = manager.AddNewPage(1);
    page->GetData()[0] = 7;
    manager.ReleasePage(page);
    manager.CommitSessionPages(1);
}

// A session changes the first byte of page 0 and gives the page back, unsaved.
void ChangePage(TStubPageManager& manager, int32_t session, uint8_t value) {
    TQLMPage* page = manager.GetPage(session, 0);
    page->GetData()[0] = value;
    page->Dirty = true;
    manager.ReleasePage(page);
}

TEST(TQLMPage, HeaderResizeAndController) {
    TStubPageManager manager;
    TQLMPage page(&manager);
    EXPECT_EQ(CodeOf([&] { page.Resize(256); }), 20038);
    page.AllocateBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.GetBuffer()), 4), "ACSP");
    EXPECT_EQ(page.NextPageNo(), -1);
    EXPECT_EQ(page.Owner(), -1);
    EXPECT_EQ(page.GetDataSize(), 88);
    EXPECT_EQ(CodeOf([&] { page.Resize(100); }), 20039);

    // A borrowed buffer is replaced by an owned copy that keeps its bytes.
    std::vector<uint8_t> slot(TStubPageManager::kPageSize, 0x5A);
    page.BorrowBuffer(slot.data());
    TQLMPageController view(&page);
    view.Resize(300);
    EXPECT_TRUE(page.OwnsBuffer());
    EXPECT_NE(view.GetBuffer(), slot.data());
    EXPECT_EQ(view.GetBuffer()[127], 0x5A);
    EXPECT_EQ(view.GetPageSize(), 128);
    view.SetDirty(true);
    EXPECT_TRUE(page.Dirty);
}

TEST(TQLMPageManager, SessionsSeeTheirOwnChangesUntilCommit) {
    TStubPageManager manager;
    MakeCommittedPage(manager);

    ChangePage(manager, 1, 8);
    TQLMPage* mine = manager.GetPage(1, 0);
    EXPECT_EQ(mine->GetData()[0], 8);
    manager.ReleasePage(mine);

    TQLMPage* theirs = manager.GetPage(2, 0);
    EXPECT_EQ(theirs->GetData()[0], 7); // the committed version
    manager.CheckInvariants();
    manager.ReleasePage(theirs);

    manager.CommitSessionPages(1);
    theirs = manager.GetPage(2, 0);
    EXPECT_EQ(theirs->GetData()[0], 8);
    manager.ReleasePage(theirs);
    // One copy of page 0 is left in the cache: the older one was dropped.
    int copies = 0;
    for (const auto& page : manager.CacheList())
        copies += page->PageNo == 0;
    EXPECT_EQ(copies, 1);
}

TEST(TQLMPageManager, RefusesPagesInUseByAnotherSession) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    TQLMPage* held = manager.GetPage(1, 0);
    EXPECT_EQ(CodeOf([&] { manager.GetPage(2, 0); }), 20090);
    EXPECT_EQ(manager.GetPage(1, 0), held); // the same session may nest
    manager.CheckInvariants();
    manager.ReleasePage(held);
    manager.ReleasePage(held);
    EXPECT_EQ(CodeOf([&] { manager.ReleasePage(held); }), 10665);
    EXPECT_NO_THROW(manager.ReleasePage(manager.GetPage(2, 0)));
}

TEST(TQLMPageManager, KeepsTheThirtyMostRecentlyReleasedPages) {
    TStubPageManager manager;
    for (int32_t i = 0; i < 31; ++i)
        manager.ReleasePage(manager.AddNewPage(1));
    manager.CommitSessionPages(1);
    for (int32_t i = 0; i < 31; ++i)
        manager.ReleasePage(manager.GetPage(2, i));
    std::set<int32_t> cached;
    for (const auto& page : manager.CacheList())
        cached.insert(page->PageNo);
    EXPECT_EQ(manager.CacheList().size(), 30u);
    EXPECT_FALSE(cached.count(0)); // released first, evicted first
    manager.CheckInvariants();

    int reads = manager.reads;
    manager.ReleasePage(manager.GetPage(2, 30));
    EXPECT_EQ(manager.reads, reads);
    manager.ReleasePage(manager.GetPage(2, 0));
    EXPECT_EQ(manager.reads, reads + 1);
}

// Over more pages than the cache holds, the cache keeps exactly the pages a
// list in order of use keeps: a page goes to the used-last end when it is
// read and when its last user releases it, and the unused pages nearest the
// other end go first once the cache is over its capacity. Pages held across
// evictions stay.
TEST(TQLMPageManager, EvictsInTheOrderOfLastUse) {
    constexpr int32_t kPages = 75;
    struct TCase {
        const char* name;
        std::function<int32_t(int32_t step)> pageAt;
        int32_t steps;
    };
    const std::vector<TCase> cases = {
        {"a cycle over more pages than the cache", [](int32_t i) { return i % 40; }, 200},
        {"a hot page among cold ones", [](int32_t i) { return i % 3 == 0 ? 5 : (i * 7) % kPages; },
         300},
        {"scattered", [](int32_t i) { return (i * i * 31 + i * 17) % kPages; }, 400},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.name);
        TStubPageManager manager;
        for (int32_t i = 0; i < kPages; ++i)
            manager.ReleasePage(manager.AddNewPage(1));
        manager.CommitSessionPages(1);

        // The model: page numbers, used longest ago first, with use counts.
        std::vector<std::pair<int32_t, int>> model;
        for (const auto& page : manager.CacheList())
            model.emplace_back(page->PageNo, 0);
        auto at = [&](int32_t pageNo) {
            return std::find_if(model.begin(), model.end(),
                                [&](const auto& entry) { return entry.first == pageNo; });
        };
        auto fetch = [&](int32_t pageNo) {
            TQLMPage* page = manager.GetPage(2, pageNo);
            auto found = at(pageNo);
            if (found == model.end())
                model.emplace_back(pageNo, 1);
            else
                ++found->second;
            return page;
        };
        auto release = [&](TQLMPage* page) {
            const int32_t pageNo = page->PageNo;
            manager.ReleasePage(page);
            auto found = at(pageNo);
            if (--found->second == 0) {
                const auto entry = *found;
                model.erase(found);
                model.push_back(entry);
            }
            for (auto entry = model.begin(); model.size() > 30 && entry != model.end();)
                entry = entry->second == 0 ? model.erase(entry) : entry + 1;
        };

        TQLMPage* held = fetch(test.pageAt(0));
        for (int32_t step = 1; step < test.steps; ++step) {
            const int reads = manager.reads;
            const bool cached = at(test.pageAt(step)) != model.end();
            TQLMPage* page = fetch(test.pageAt(step));
            EXPECT_EQ(manager.reads, reads + (cached ? 0 : 1)) << "step " << step;
            if (step % 50 == 0) { // the held page changes now and then
                std::swap(page, held);
            }
            release(page);
        }
        release(held);
        std::vector<int32_t> expected, order;
        for (const auto& entry : model)
            expected.push_back(entry.first);
        for (const auto& page : manager.CacheList())
            order.push_back(page->PageNo);
        EXPECT_EQ(order, expected);
        manager.CheckInvariants();
    }
}

// A copy held across a commit of a newer version turns stale: look-ups find
// the newer one from then on, also after the stale copy is released, and
// the list keeps the order in which pages were released.
TEST(TQLMPageManager, LookUpsFindTheNewestCopyAcrossACommit) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    ChangePage(manager, 1, 8);              // to session 1's own list
    TQLMPage* held = manager.GetPage(2, 0); // the committed version, read again
    EXPECT_EQ(held->GetData()[0], 7);
    manager.CommitSessionPages(1);
    EXPECT_TRUE(held->Stale);
    manager.CheckInvariants();

    int reads = manager.reads;
    TQLMPage* fresh = manager.GetPage(3, 0);
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh->GetData()[0], 8);
    manager.ReleasePage(held); // dropped: a newer version is cached
    manager.ReleasePage(fresh);
    fresh = manager.GetPage(2, 0);
    EXPECT_EQ(fresh->GetData()[0], 8);
    manager.ReleasePage(fresh);
    EXPECT_EQ(manager.reads, reads);
    manager.CheckInvariants();

    for (int32_t i = 0; i < 3; ++i)
        manager.ReleasePage(manager.AddNewPage(1));
    manager.CommitSessionPages(1);
    for (int32_t pageNo : {2, 0, 3, 1, 0})
        manager.ReleasePage(manager.GetPage(2, pageNo));
    std::vector<int32_t> order;
    for (const auto& page : manager.CacheList())
        order.push_back(page->PageNo);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1, 0}));
    manager.CheckInvariants();
}

TEST(TQLMPageManager, CommitWritesInOrderAndChecksUse) {
    TStubPageManager manager;
    TQLMPage* first = manager.AddNewPage(1);
    TQLMPage* second = manager.AddNewPage(1);
    manager.ReleasePage(first);
    try {
        manager.CommitSessionPages(1);
        FAIL() << "a page in use was committed";
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 10823);
        EXPECT_NE(e.Message().find("pageNo = 1, UseCount = 1"), std::string::npos);
    }
    // Nothing is written, and both pages stay the session's.
    EXPECT_TRUE(manager.written.empty());
    EXPECT_EQ(manager.SessionPages(1)->DirtyPages.size(), 2u);
    manager.CheckInvariants();
    manager.ReleasePage(second);
    manager.CommitSessionPages(1);
    EXPECT_EQ(manager.written, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(manager.SessionPages(1)->DirtyPages.size(), 0u);
    EXPECT_EQ(manager.counter, 1);

    // A page freed in a session goes at its commit, also from the cache.
    manager.FreePageInSession(1, 0);
    manager.CommitSessionPages(1);
    EXPECT_EQ(manager.freed, std::vector<int32_t>{0});
    TQLMPage* cached;
    EXPECT_FALSE(TQLMPageManager::FindPageInList(manager.CacheList(), 0, cached));
}

TEST(TQLMPageManager, RollbackReturnsNewPagesAndDropsChanges) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    ChangePage(manager, 1, 9);
    manager.ReleasePage(manager.AddNewPage(1));
    manager.ReleasePage(manager.AddNewPage(1));
    manager.RollbackSessionPages(1);
    EXPECT_EQ(manager.freed, (std::vector<int32_t>{1, 2}));
    TQLMPage* page = manager.GetPage(1, 0);
    EXPECT_EQ(page->GetData()[0], 7);
    manager.ReleasePage(page);
    page = manager.AddNewPage(1);
    EXPECT_EQ(page->PageNo, 1); // the number came back
    manager.CheckInvariants();
    EXPECT_EQ(CodeOf([&] { manager.RollbackSessionPages(1); }), 10821);
    manager.ReleasePage(page);
    manager.RollbackSessionPages(1);
}

TEST(TQLMPageManager, DestroyRefusesUncommittedPages) {
    TStubPageManager manager;
    manager.ReleasePage(manager.AddNewPage(3));
    try {
        manager.Destroy();
        FAIL() << "destroyed with uncommitted pages";
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 20097);
        EXPECT_NE(e.Message().find("TQLMPageManager"), std::string::npos);
    }
    manager.CommitSessionPages(3);
    EXPECT_NO_THROW(manager.Destroy());
}

TEST(TQLMPageManager, RereadsCachedPagesWhenTheCounterMoved) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    manager.ReleasePage(manager.GetPage(1, 0));
    // Another process commits a new version of page 0.
    manager.stored[0][40] = 42;
    ++manager.counter;

    auto never = [](int32_t, int32_t) { return false; };
    TQLMPage* page = manager.GetPage(1, 0, never);
    EXPECT_EQ(page->GetData()[0], 7);
    manager.ReleasePage(page);

    manager.SetExclusive(true); // nobody else writes: no re-reading
    page = manager.GetPage(1, 0);
    EXPECT_EQ(page->GetData()[0], 7);
    manager.ReleasePage(page);

    manager.SetExclusive(false);
    page = manager.GetPage(1, 0);
    EXPECT_EQ(page->GetData()[0], 42);
    // A page changed but not yet released keeps its changes.
    page->GetData()[0] = 43;
    page->Dirty = true;
    ++manager.counter;
    EXPECT_EQ(manager.GetPage(1, 0)->GetData()[0], 43);
    manager.CheckInvariants();
    manager.ReleasePage(page);
    manager.ReleasePage(page);
    manager.RollbackSessionPages(1);
}

// A commit that fails part way leaves nothing of the session behind: not
// the pages it wrote (the cache would serve their new bytes over the
// storage's old ones), not those it did not reach (the next commit would
// write them), not the pages it took.
TEST(TQLMPageManager, AFailedCommitLeavesNothingOfTheSession) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    ChangePage(manager, 1, 9);
    manager.ReleasePage(manager.AddNewPage(1));
    manager.failWriteAt = 1;
    manager.writesTried = 0;
    EXPECT_EQ(CodeOf([&] { manager.CommitSessionPages(1); }), 99998);
    EXPECT_EQ(manager.SessionPages(1)->DirtyPages.size(), 0u);
    EXPECT_EQ(manager.freed, std::vector<int32_t>{1});
    EXPECT_EQ(manager.stored.count(1), 0u);
    manager.CheckInvariants();
    TQLMPage* page = manager.GetPage(2, 0);
    EXPECT_EQ(page->GetData()[0], 7);
    manager.ReleasePage(page);

    manager.failWriteAt = -1;
    manager.written.clear();
    manager.ReleasePage(manager.AddNewPage(1));
    manager.CommitSessionPages(1);
    EXPECT_EQ(manager.written, std::vector<int32_t>{1});
    EXPECT_EQ(manager.stored[0][40], 7);
}

// A rollback drops the session's pages also where the storage cannot take
// back the pages the session took: they stay out of use, nothing more.
TEST(TQLMPageManager, ARollbackDropsThePagesWhateverTheStorageDoes) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    ChangePage(manager, 1, 9);
    manager.ReleasePage(manager.AddNewPage(1));
    manager.failFrees = true;
    manager.RollbackSessionPages(1);
    EXPECT_EQ(manager.SessionPages(1)->DirtyPages.size(), 0u);
    manager.failFrees = false;
    manager.written.clear();
    manager.CommitSessionPages(1);
    EXPECT_TRUE(manager.written.empty());
    TQLMPage* page = manager.GetPage(1, 0);
    EXPECT_EQ(page->GetData()[0], 7);
    manager.ReleasePage(page);
}

TEST(TQLMPageManager, FailuresLeaveTheCacheConsistent) {
    TStubPageManager manager;
    // A page that cannot be read does not stay behind in the cache.
    EXPECT_EQ(CodeOf([&] { manager.GetPage(1, 5); }), 99999);
    EXPECT_TRUE(manager.CacheList().empty());

    // A page taken away by a commit while another session holds it.
    MakeCommittedPage(manager);
    TQLMPage* held = manager.GetPage(2, 0);
    manager.FreePageInSession(1, 0);
    manager.CommitSessionPages(1);
    manager.CheckInvariants();
    EXPECT_EQ(CodeOf([&] { manager.ReleasePage(held); }), 20040);
    manager.CheckInvariants();

    TQLMPage loose(&manager);
    EXPECT_EQ(CodeOf([&] { manager.ReleasePage(&loose); }), 20065);
}

// Bookkeeping broken from outside is caught by the debug check, which names
// what no longer holds.
// A page fetched twice in a row is copied; the copy serves its session only,
// and only until a page changes.
TEST(TQLMKeptPage, ServesACopyToItsSessionUntilAPageChanges) {
    SKIP_WITHOUT_SHORTCUTS();
    TStubPageManager manager;
    MakeCommittedPage(manager);
    TQLMKeptPage kept(manager);
    const auto offer = [&](int32_t sessionID) {
        TQLMPage* page = manager.GetPage(sessionID, 0);
        const TQLMPage* copy = kept.Offer(sessionID, *page);
        manager.ReleasePage(page);
        return copy;
    };
    EXPECT_EQ(offer(1), nullptr) << "a first fetch is not copied";
    const TQLMPage* copy = offer(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kept.Find(1, 0), copy);
    EXPECT_EQ(copy->GetData()[0], 7);
    EXPECT_EQ(kept.Find(2, 0), nullptr) << "another session may see another version";
    EXPECT_EQ(kept.Find(1, 1), nullptr);

    // Session 2 commits a change: the copy is old.
    ChangePage(manager, 2, 9);
    EXPECT_EQ(kept.Find(1, 0), nullptr);
    manager.CommitSessionPages(2);
    EXPECT_EQ(kept.Find(1, 0), nullptr);
    ASSERT_NE(offer(1), nullptr);
    EXPECT_EQ(kept.Find(1, 0)->GetData()[0], 9);

    // A changed page, or one someone else holds, is not copied.
    TQLMPage* mine = manager.GetPage(1, 0);
    mine->Dirty = true;
    EXPECT_EQ(kept.Offer(1, *mine), nullptr);
    TQLMPage* again = manager.GetPage(1, 0);
    mine->Dirty = false;
    EXPECT_EQ(kept.Offer(1, *again), nullptr) << "in use twice";
    manager.ReleasePage(again);
    manager.ReleasePage(mine);
}

// Pages numbered 0 to pages - 1, each filled with its number, read through a
// set of kept pages as the record manager reads rows: the copy when it holds,
// else the page fetched and offered.
class TKeptPageWalk {
public:
    explicit TKeptPageWalk(int32_t pages) : pages_(pages), kept_(manager_) {
        for (int32_t pageNo = 0; pageNo < pages; ++pageNo)
            manager_.stored[pageNo].assign(TStubPageManager::kPageSize,
                                           static_cast<uint8_t>(pageNo));
    }

    // One walk over every page in the same scattered order; the reads a
    // copy served.
    int32_t Walk() {
        int32_t served = 0;
        for (int32_t i = 0; i < pages_; ++i)
            served += Read(static_cast<int32_t>(int64_t{i} * 7919 % pages_));
        return served;
    }

    // One walk over every page in storage order, reading each page's
    // `rows` rows one after another; the reads a copy served.
    int32_t Scan(int32_t rows) {
        int32_t served = 0;
        for (int32_t pageNo = 0; pageNo < pages_; ++pageNo)
            for (int32_t row = 0; row < rows; ++row)
                served += Read(pageNo);
        return served;
    }

    size_t Places() const { return kept_.Places(); }

private:
    bool Read(int32_t pageNo) {
        TQLMKeptPage& place = kept_.For(pageNo);
        if (const TQLMPage* copy = place.Find(1, pageNo))
            return copy->GetBuffer()[0] == static_cast<uint8_t>(pageNo);
        TQLMPage* page = manager_.GetPage(1, pageNo);
        kept_.Offer(place, 1, *page);
        manager_.ReleasePage(page);
        return false;
    }

    int32_t pages_;
    TStubPageManager manager_;
    TQLMKeptPageSet kept_;
};

int32_t PlacesFor(int32_t bytes) {
    return bytes / std::max(TStubPageManager::kPageSize, 512);
}

// A walk by an index over rows all over a table comes back to each page
// again and again in no order: a set of kept pages gives each page a place of
// its own, also beyond the places it starts with, and serves them all.
TEST(TQLMKeptPageSet, KeepsAPlaceForEachPageAWalkComesBackTo) {
    SKIP_WITHOUT_SHORTCUTS();
    const int32_t pages = 2 * PlacesFor(TQLMKeptPageSet::kBytes);
    TKeptPageWalk walk(pages);
    for (int round = 0; round < 4; ++round)
        walk.Walk();
    EXPECT_EQ(walk.Walk(), pages);
    // A table of many more pages than places at first: each place has
    // several pages, which never come back to it twice in a row.
    const int32_t many = 5 * PlacesFor(TQLMKeptPageSet::kBytes) + 1;
    TKeptPageWalk wide(many);
    for (int round = 0; round < 4; ++round)
        wide.Walk();
    EXPECT_EQ(wide.Walk(), many);
}

// A table read again in storage order (a filter's second pass over the rows
// its first marked) comes back to every page, but in the order of a walk
// that keeps nothing: it adds no places, each a copy in fresh memory.
TEST(TQLMKeptPageSet, AddsNoPlacesForAScanReadAgain) {
    SKIP_WITHOUT_SHORTCUTS();
    const auto places = static_cast<size_t>(PlacesFor(TQLMKeptPageSet::kBytes));
    TKeptPageWalk walk(static_cast<int32_t>(4 * places));
    for (int round = 0; round < 3; ++round)
        walk.Scan(3);
    EXPECT_EQ(walk.Places(), places);
}

// A table larger than the places can ever be: each place keeps the copy of
// one of its pages instead of taking each page's copy in turn, so that the
// copies serve as many reads as there are places.
TEST(TQLMKeptPageSet, SettlesWhereATableOutgrowsThePlaces) {
    SKIP_WITHOUT_SHORTCUTS();
    const int32_t places = PlacesFor(TQLMKeptPageSet::kMaxBytes);
    TKeptPageWalk walk(places * 5 / 2 + 1);
    for (int round = 0; round < 4; ++round)
        walk.Walk();
    EXPECT_GE(walk.Walk(), places * 9 / 10);
}

// Seeks by key from another table's walk come back to the leaves of the
// index as well as its root and inner pages: a search keeps copies of more
// pages than a small tree has.
TEST(TQLMBTreeSeekPages, KeepsTheLeavesOfAnIndexSeeksComeBackTo) {
    SKIP_WITHOUT_SHORTCUTS();
    TStubPageManager manager;
    const auto pages = static_cast<int32_t>(4 * TQLMBTreeSeekPages::kPages);
    for (int32_t pageNo = 0; pageNo < pages; ++pageNo)
        manager.stored[pageNo].assign(TStubPageManager::kPageSize, static_cast<uint8_t>(pageNo));
    TQLMBTreeSeekPages seek(manager);
    TQLMPageManager::TStamp stamp;
    seek.BeginSearch(1);
    seek.EndSearch(stamp);
    seek.BeginSearch(1);
    for (int32_t pageNo = 0; pageNo < pages; ++pageNo) {
        TQLMPage* page = manager.GetPage(1, pageNo);
        seek.Offer(*page);
        manager.ReleasePage(page);
    }
    ASSERT_TRUE(seek.EndSearch(stamp));
    seek.BeginSearch(1);
    int32_t served = 0;
    for (int32_t pageNo = 0; pageNo < pages; ++pageNo) {
        const TQLMPage* copy = seek.Find(pageNo);
        served += copy && copy->GetBuffer()[0] == static_cast<uint8_t>(pageNo);
    }
    EXPECT_EQ(served, pages);
}

// A search under another stamp drops every copy at once, and their memory
// goes back; the next searches under a standing stamp copy the pages anew.
TEST(TQLMBTreeSeekPages, DropsEveryCopyWhenTheStampMoves) {
    SKIP_WITHOUT_SHORTCUTS();
    TStubPageManager manager;
    constexpr int32_t kPages = 8;
    for (int32_t pageNo = 0; pageNo < kPages; ++pageNo)
        manager.stored[pageNo].assign(TStubPageManager::kPageSize, static_cast<uint8_t>(pageNo));
    TQLMBTreeSeekPages seek(manager);
    TQLMPageManager::TStamp stamp;
    // Reads every page twice, offering it (the first pass reads the pages
    // in, which moves the stamp), and then finds every copy.
    const auto search = [&](uint8_t mark) {
        for (int pass = 0; pass < 2; ++pass) {
            seek.BeginSearch(1);
            for (int32_t pageNo = 0; pageNo < kPages; ++pageNo) {
                TQLMPage* page = manager.GetPage(1, pageNo);
                seek.Offer(*page);
                manager.ReleasePage(page);
            }
            ASSERT_TRUE(seek.EndSearch(stamp));
        }
        seek.BeginSearch(1);
        for (int32_t pageNo = 0; pageNo < kPages; ++pageNo) {
            const TQLMPage* copy = seek.Find(pageNo);
            ASSERT_NE(copy, nullptr) << pageNo;
            EXPECT_EQ(copy->GetBuffer()[1], static_cast<uint8_t>(pageNo + mark)) << pageNo;
        }
        ASSERT_TRUE(seek.EndSearch(stamp));
    };
    search(0);
    EXPECT_EQ(seek.Size(), static_cast<size_t>(kPages));
    for (auto& [pageNo, bytes] : manager.stored)
        bytes[1] = static_cast<uint8_t>(pageNo + 1);
    manager.IncrementStateCounter(); // a commit from elsewhere
    const int64_t held = MemoryManager().AllocatedBytes();
    seek.BeginSearch(1);
    EXPECT_EQ(seek.Size(), 0u);
    EXPECT_EQ(held - MemoryManager().AllocatedBytes(), kPages * TStubPageManager::kPageSize);
    for (int32_t pageNo = 0; pageNo < kPages; ++pageNo)
        EXPECT_EQ(seek.Find(pageNo), nullptr) << pageNo;
    ASSERT_TRUE(seek.EndSearch(stamp));
    search(1);
}

// Off, the shortcut makes no copy and serves none, not even one made before.
TEST(TQLMKeptPage, ServesNoCopyWithItsShortcutOff) {
    TStubPageManager manager;
    MakeCommittedPage(manager);
    TQLMKeptPage kept(manager);
    const auto offer = [&] {
        TQLMPage* page = manager.GetPage(1, 0);
        const TQLMPage* copy = kept.Offer(1, *page);
        manager.ReleasePage(page);
        return copy;
    };
    {
        const QLMShortcuts::TScope on(true);
        offer();
        ASSERT_NE(offer(), nullptr);
    }
    const QLMShortcuts::TScope off(false);
    EXPECT_EQ(kept.Find(1, 0), nullptr);
    TQLMPageManager::TStamp now;
    ASSERT_TRUE(manager.TakeStamp(now));
    EXPECT_EQ(kept.FindUnder(1, 0, now), nullptr);
    EXPECT_EQ(offer(), nullptr);
    EXPECT_EQ(offer(), nullptr);
}

// A caller that holds the manager's critical section checks the copy against
// a stamp it took: the copy serves while that stamp is the copy's, and a
// copy found old under it is dropped as Find would drop it.
TEST(TQLMKeptPage, FindUnderAGivenStampServesOnlyWhileItIsTheCopys) {
    SKIP_WITHOUT_SHORTCUTS();
    TStubPageManager manager;
    MakeCommittedPage(manager);
    TQLMKeptPage kept(manager);
    for (int fetch = 0; fetch < 2; ++fetch) {
        TQLMPage* page = manager.GetPage(1, 0);
        kept.Offer(1, *page);
        manager.ReleasePage(page);
    }
    EXPECT_FALSE(manager.HeldByThisThread());
    {
        const TQLMPageManagerLock hold(manager);
        EXPECT_TRUE(manager.HeldByThisThread());
        TQLMPageManager::TStamp now;
        ASSERT_TRUE(manager.TakeStamp(now));
        const TQLMPage* copy = kept.FindUnder(1, 0, now);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(kept.FindUnder(2, 0, now), nullptr) << "another session's";
        EXPECT_EQ(kept.FindUnder(1, 1, now), nullptr) << "another page";
        TQLMPageManager::TStamp later = now;
        ++later.Changes;
        EXPECT_EQ(kept.FindUnder(1, 0, later), nullptr);
        EXPECT_EQ(kept.Find(1, 0), nullptr) << "dropped";
    }
    EXPECT_FALSE(manager.HeldByThisThread());
}

// A hold that only read a changed page gives it back without moving the
// change counter; a change made under another hold meanwhile still counts
// when that hold lets go. With its shortcut off, every release of a changed
// page counts.
TEST(TQLMPageManager, AHoldThatOnlyReadAChangedPageCountsNoChange) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        const QLMShortcuts::TScope shortcuts(on);
        TStubPageManager manager;
        MakeCommittedPage(manager);
        ChangePage(manager, 1, 1);
        const uint64_t before = manager.ChangeCount();
        manager.ReleaseReadPage(manager.GetPage(1, 0));
        EXPECT_EQ(manager.ChangeCount(), before + (on ? 0 : 1));
        TQLMPage* reader = manager.GetPage(1, 0);
        TQLMPage* writer = manager.GetPage(1, 0);
        writer->GetData()[0] = 2;
        manager.ReleasePage(writer);
        const uint64_t written = manager.ChangeCount();
        EXPECT_GT(written, before + (on ? 0 : 1));
        manager.ReleaseReadPage(reader);
        EXPECT_EQ(manager.ChangeCount(), written + (on ? 0 : 1));
        manager.RollbackSessionPages(1);
    }
}

TEST(TQLMPageManager, TheInvariantCheckCatchesBrokenBookkeeping) {
    struct TBreak {
        const char* what;
        std::function<void(TStubPageManager&)> apply;
    };
    const TBreak breaks[] = {
        {"a page of a dirty list is clean",
         [](TStubPageManager& m) {
             TQLMPage* page = m.AddNewPage(2);
             m.ReleasePage(page);
             page->Dirty = false;
         }},
        {"an unused cached page is dirty",
         [](TStubPageManager& m) {
             TQLMPage* page = m.GetPage(2, 0);
             page->Dirty = true;
             page->UseCount = 0;
         }},
        {"an unused cached page is stale",
         [](TStubPageManager& m) {
             TQLMPage* page = m.GetPage(2, 0);
             m.ReleasePage(page);
             page->Stale = true;
         }},
        {"a negative use count", [](TStubPageManager& m) { m.GetPage(2, 0)->UseCount = -1; }},
        {"a spilled page holds a buffer",
         [](TStubPageManager& m) {
             TQLMPage* page = m.AddNewPage(2);
             m.ReleasePage(page);
             page->Spilled = true;
         }},
    };
    for (const TBreak& broken : breaks) {
        TStubPageManager manager;
        MakeCommittedPage(manager);
        manager.CheckInvariants();
        broken.apply(manager);
        try {
            manager.CheckInvariants();
            ADD_FAILURE() << "not caught: " << broken.what;
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(broken.what), std::string::npos) << e.what();
        }
    }
}

// With the checks on, a commit, a rollback and every 64th release check the
// manager without being asked; with them off, nothing is checked.
TEST(TQLMPageManager, TheChecksRunAtCommitRollbackAndRelease) {
    const auto breakCache = [](TStubPageManager& m) { m.GetPage(2, 0)->UseCount = -1; };
    const std::function<void(TStubPageManager&)> steps[] = {
        [](TStubPageManager& m) { m.CommitSessionPages(1); },
        [](TStubPageManager& m) { m.RollbackSessionPages(1); },
        [](TStubPageManager& m) {
            for (int i = 0; i < 64; ++i)
                m.ReleasePage(m.AddNewPage(3));
        },
    };
    for (const bool on : {true, false}) {
        const InvariantChecks::TScope checks(on);
        for (size_t i = 0; i < std::size(steps); ++i) {
            TStubPageManager manager;
            MakeCommittedPage(manager);
            TQLMPage* mine = manager.AddNewPage(1);
            manager.ReleasePage(mine);
            breakCache(manager);
            if (on)
                EXPECT_THROW(steps[i](manager), std::logic_error) << "step " << i;
            else
                EXPECT_NO_THROW(steps[i](manager)) << "step " << i;
        }
    }
}

// A copy that a cache serves in a page's place while the stamp holds goes
// stale only where the unwritten rules break: bytes changed in a page without
// the counter moving, or a copy read while its own session holds the page
// changed. With the checks on, both are caught where the copy is served;
// with them off, the copy is served as it is.
TEST(TQLMPageManager, ACheckedRunCatchesAStaleCopyWhereItIsServed) {
    SKIP_WITHOUT_SHORTCUTS();
    const std::function<void(TStubPageManager&)> stale[] = {
        [](TStubPageManager& m) {
            TQLMPage* page = m.GetPage(1, 0);
            page->GetData()[0] = 8; // not marked changed: the counter stays
            m.ReleasePage(page);
        },
        [](TStubPageManager& m) {
            TQLMPage* page = m.GetPage(1, 0);
            page->GetData()[0] = 8;
            page->Dirty = true; // and held
        },
    };
    for (const bool on : {true, false}) {
        const InvariantChecks::TScope checks(on);
        for (size_t i = 0; i < std::size(stale); ++i) {
            TStubPageManager manager;
            MakeCommittedPage(manager);
            TQLMKeptPage kept(manager);
            TQLMBTreeSeekPages seek(manager);
            TQLMPageManager::TStamp stamp;
            seek.BeginSearch(1);
            seek.EndSearch(stamp);
            seek.BeginSearch(1);
            for (int fetch = 0; fetch < 2; ++fetch) {
                TQLMPage* page = manager.GetPage(1, 0);
                kept.Offer(1, *page);
                seek.Offer(*page);
                manager.ReleasePage(page);
            }
            ASSERT_TRUE(manager.TakeStamp(stamp));
            stale[i](manager);
            const std::function<const TQLMPage*()> serves[] = {
                [&] { return kept.Find(1, 0); },
                [&] { return kept.FindUnder(1, 0, stamp); },
                [&] { return seek.Find(0); },
            };
            for (size_t j = 0; j < std::size(serves); ++j) {
                if (on) {
                    EXPECT_THROW(serves[j](), std::logic_error) << "case " << i << ", cache " << j;
                } else {
                    const TQLMPage* copy = serves[j]();
                    ASSERT_NE(copy, nullptr) << "case " << i << ", cache " << j;
                    EXPECT_EQ(copy->GetData()[0], 7);
                }
            }
        }
    }
}

} // namespace
