#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// What the maps must say, kept the obvious way: the set of data pages in use
// and the page count. Allocation takes the lowest free page, except that a
// full last interval or PFS group is extended first; freeing cuts the file
// after the highest data page in use (never below the first three maps).
class TModel {
public:
    TModel(int64_t bitsPerPage, int64_t pagesPerInterval, int64_t extent)
        : B(bitsPerPage), I(pagesPerInterval), E(extent) {}

    bool IsMap(int64_t page) const { return page % B == 0 || page % I == 1 || page % I == 2; }
    bool InUse(int64_t page) const { return page < N && (IsMap(page) || data.count(page)); }

    int64_t Allocate() {
        int64_t page;
        if (N % I == 0) {
            page = N + 3;
            N += 4;
        } else if (N % B == 0) {
            page = N + 1;
            N += 2;
        } else if (!freeBelow.empty()) {
            page = *freeBelow.begin();
            freeBelow.erase(freeBelow.begin());
        } else {
            page = N++;
        }
        data.insert(page);
        return page;
    }

    void Free(int64_t page) {
        data.erase(page);
        freeBelow.insert(page);
        N = std::max<int64_t>(data.empty() ? 3 : *data.rbegin() + 1, 3);
        freeBelow.erase(freeBelow.lower_bound(N), freeBelow.end());
    }

    const int64_t B, I, E;
    int64_t N = 3;
    std::set<int64_t> data;
    std::set<int64_t> freeBelow; // free data pages below N
};

// Every PFS, GAM and SGAM bit of the file against the model.
void ExpectMapsMatch(const std::string& name, const TModel& model) {
    TQLMDatabaseImage image(name);
    ASSERT_EQ(image.PageCount(), model.N);
    ASSERT_EQ(image.FileSize(), image.PagesStart() + model.N * image.PageSize());
    int64_t lastGroupEnd = (model.N - 1) / model.B * model.B + model.B;
    for (int64_t p = 0; p < lastGroupEnd; ++p)
        ASSERT_EQ(image.PFSInUse(p), model.InUse(p)) << "PFS bit of page " << p;
    for (int64_t start = 0; start < model.N; start += model.I)
        for (int64_t x = 0; x < model.B; ++x) {
            int used = 0;
            for (int64_t p = start + x * model.E; p < start + (x + 1) * model.E; ++p)
                used += model.InUse(p);
            ASSERT_EQ(image.GAMExtentUsed(start / model.I, x), used > 0)
                << "GAM bit of extent " << x << " at " << start;
            ASSERT_EQ(image.SGAMExtentFull(start / model.I, x), used == model.E)
                << "SGAM bit of extent " << x << " at " << start;
        }
}

TEST(TQLMDatabaseFreeSpaceManager, MapsFollowAModelAcrossGroupsAndIntervals) {
    TQLMTestFolder folder;
    std::string name = folder.File("fsm.adb");
    auto manager = std::make_unique<TQLMDiskPageManager>();
    manager->CreateFile(name, 512, 4);
    // 512-byte pages: 3776 pages per PFS group, 15104 per interval.
    TModel model(3776, 15104, 4);
    ExpectMapsMatch(name, model);
    auto allocate = [&] {
        int32_t page = manager->FreeSpaceManager()->AllocatePageNo(-1);
        ASSERT_EQ(page, model.Allocate());
    };
    auto release = [&](int64_t page) {
        manager->FreeSpaceManager()->FreePageNo(static_cast<int32_t>(page));
        model.Free(page);
    };

    // Fill past the second PFS group of the second interval, checking the
    // maps on both sides of every boundary.
    std::set<int64_t> checkAt = {3775,  3776,  3777,  3778,  7552,  15103, 15104,
                                 15107, 15108, 18880, 18881, 18882, 18883};
    while (model.N < 18900) {
        allocate();
        if (checkAt.count(model.N))
            ExpectMapsMatch(name, model);
    }
    ExpectMapsMatch(name, model);

    // Free a random half of everything, then take pages back: lowest first.
    std::mt19937 random(12345);
    std::vector<int64_t> pages(model.data.begin(), model.data.end());
    std::shuffle(pages.begin(), pages.end(), random);
    for (size_t i = 0; i < pages.size() / 2; ++i)
        release(pages[i]);
    ExpectMapsMatch(name, model);
    for (int i = 0; i < 2000; ++i)
        allocate();
    ExpectMapsMatch(name, model);

    // Reopen, then free from the top down across the interval boundary: the
    // emptied second interval and PFS groups leave the file with their maps.
    manager = std::make_unique<TQLMDiskPageManager>();
    bool readOnly = false;
    manager->OpenFile(name, readOnly, true, false);
    ExpectMapsMatch(name, model);
    while (!model.data.empty() && *model.data.rbegin() >= 3000)
        release(*model.data.rbegin());
    EXPECT_LT(model.N, 3776);
    ExpectMapsMatch(name, model);
    EXPECT_EQ(manager->FreeSpaceManager()->GetFreePageCount(),
              static_cast<int32_t>(model.freeBelow.size()));

    // Growing again recreates the groups and the interval.
    while (model.N < 15110)
        allocate();
    ExpectMapsMatch(name, model);
    for (int64_t page : std::vector<int64_t>(model.data.begin(), model.data.end()))
        release(page);
    EXPECT_EQ(model.N, 3);
    ExpectMapsMatch(name, model);
}

TEST(TQLMDatabaseFreeSpaceManager, NewGroupLeavesFreePagesBeforeItFindable) {
    TQLMTestFolder folder;
    std::string name = folder.File("group.adb");
    TQLMDiskPageManager manager;
    manager.CreateFile(name, 512, 4);
    TModel model(3776, 15104, 4);
    TQLMDatabaseFreeSpaceManager& maps = *manager.FreeSpaceManager();
    while (model.N < 3776)
        ASSERT_EQ(maps.AllocatePageNo(-1), model.Allocate());
    maps.FreePageNo(3774);
    model.Free(3774);
    // The full group is extended first; the page freed in its last extent
    // stays findable and is the next one taken.
    ASSERT_EQ(maps.AllocatePageNo(-1), model.Allocate());
    EXPECT_EQ(model.N, 3778);
    ExpectMapsMatch(name, model);
    EXPECT_EQ(maps.AllocatePageNo(-1), 3774);
}

TEST(TQLMDatabaseFreeSpaceManager, FirstPagesAndFullExtents) {
    TQLMTestFolder folder;
    std::string name = folder.File("first.adb");
    TQLMDiskPageManager manager;
    manager.CreateFile(name);
    TQLMDatabaseFreeSpaceManager& maps = *manager.FreeSpaceManager();
    EXPECT_EQ(maps.AllocatePageNo(-1), 3);
    {
        TQLMDatabaseImage image(name);
        EXPECT_EQ(image.PageCount(), 4);
        EXPECT_TRUE(image.PFSInUse(3));
        EXPECT_TRUE(image.GAMExtentUsed(0, 0));
        EXPECT_FALSE(image.SGAMExtentFull(0, 0));
    }
    for (int32_t page = 4; page <= 8; ++page)
        EXPECT_EQ(maps.AllocatePageNo(-1), page);
    EXPECT_TRUE(TQLMDatabaseImage(name).SGAMExtentFull(0, 0)); // pages 0-7 in use
    maps.FreePageNo(5);
    EXPECT_FALSE(TQLMDatabaseImage(name).SGAMExtentFull(0, 0));
    EXPECT_EQ(maps.GetFreePageCount(), 1);
    EXPECT_EQ(maps.AllocatePageNo(-1), 5);
    EXPECT_TRUE(TQLMDatabaseImage(name).SGAMExtentFull(0, 0));

    // Freeing the last page cuts the file back to the highest page in use.
    maps.FreePageNo(7);
    maps.FreePageNo(8);
    EXPECT_EQ(manager.GetPageCount(), 7);
    EXPECT_EQ(TQLMDatabaseImage(name).FileSize(), 298 + 7 * 4096);

    // Map pages and pages beyond the file cannot be freed.
    for (int32_t page : {0, 1, 2, 7, 40000, -1})
        EXPECT_EQ(CodeOf([&] { maps.FreePageNo(page); }), 50001) << page;
    EXPECT_EQ(CodeOf([&] { maps.ReadMapPage(3, 0); }), 50015);
    EXPECT_EQ(CodeOf([&] { maps.ReadMapPage(0, 1); }), 50016);
    EXPECT_EQ(CodeOf([&] { maps.ReadMapPage(0, 3); }), 50013);
    EXPECT_EQ(CodeOf([&] { maps.WriteMapPage(0, 3); }), 50014);
}

} // namespace

// Freeing a commit's pages together writes each map page once, yet leaves
// the file exactly as freeing them one by one: across PFS groups and an
// interval, with pages that empty extents and a top that cuts the file back.
TEST(TQLMDatabaseFreeSpaceManager, FreeingTogetherLeavesTheBytesOfFreeingOneByOne) {
    TQLMTestFolder folder;
    TModel model(3776, 15104, 4);
    std::vector<std::unique_ptr<TQLMDiskPageManager>> managers;
    for (const char* file : {"single.adb", "batch.adb"}) {
        managers.push_back(std::make_unique<TQLMDiskPageManager>());
        managers.back()->CreateFile(folder.File(file), 512, 4);
    }
    while (model.N < 15200) {
        const int64_t page = model.Allocate();
        for (auto& manager : managers)
            ASSERT_EQ(manager->FreeSpaceManager()->AllocatePageNo(-1), page);
    }
    std::vector<int32_t> pages;
    std::mt19937 random(777);
    for (int64_t page : model.data)
        if (page >= 15000 || random() % 3 == 0 || (page >= 100 && page < 140))
            pages.push_back(static_cast<int32_t>(page));
    std::shuffle(pages.begin(), pages.end(), random);

    TQLMDatabaseFreeSpaceManager& single = *managers[0]->FreeSpaceManager();
    TQLMDatabaseFreeSpaceManager& batch = *managers[1]->FreeSpaceManager();
    const std::string batchName = folder.File("batch.adb");
    const auto bytes = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A page that cannot be freed refuses the whole list before any change.
    const std::string before = bytes(batchName);
    std::vector<int32_t> withMapPage = pages;
    withMapPage.push_back(3776);
    EXPECT_EQ(CodeOf([&] { batch.FreePageNos(withMapPage); }), 50001);
    EXPECT_EQ(bytes(batchName), before);

    for (int32_t page : pages) {
        single.FreePageNo(page);
        model.Free(page);
    }
    batch.FreePageNos(pages);
    EXPECT_LT(model.N, 15104);
    ExpectMapsMatch(batchName, model);
    EXPECT_EQ(bytes(batchName), bytes(folder.File("single.adb")));
    EXPECT_EQ(batch.GetFreePageCount(), static_cast<int32_t>(model.freeBelow.size()));
}

namespace {

constexpr int32_t kSession = 1;

int32_t AddPage(TQLMDiskPageManager& manager) {
    TQLMPage* page = manager.AddNewPage(kSession);
    const int32_t pageNo = page->PageNo;
    manager.ReleasePage(page);
    return pageNo;
}

// Within one write hold of an open: pages taken and rolled back, a commit
// failing after `failAfter` writes (played back, or, where that fails too,
// undone by opening the file again), pages freed so that the file is cut
// short, and pages taken again. What the maps handed out, and the file's
// bytes at the end.
std::string HoldWithFailures(const std::string& name, int64_t failAfter, bool& failed) {
    TQLMFaultyFileSystem files;
    auto manager = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0}, &files);
    manager->CreateFile(name, 512, 4);
    std::string seen;
    const auto note = [&](int32_t pageNo) { seen += std::to_string(pageNo) + ","; };
    for (int i = 0; i < 12; ++i)
        AddPage(*manager);
    manager->CommitSessionPages(kSession);
    manager->BeginWrite();
    for (int i = 0; i < 10; ++i)
        note(AddPage(*manager));
    manager->RollbackSessionPages(kSession);
    for (int i = 0; i < 10; ++i)
        AddPage(*manager);
    files.FailAfter(failAfter);
    failed = CodeOf([&] { manager->CommitSessionPages(kSession); }) != 0;
    files.Heal();
    if (manager->Refused()) {
        manager->EndWrite();
        manager->Destroy();
        manager = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0}, &files);
        bool readOnly = false;
        manager->OpenFile(name, readOnly, true, false);
        manager->BeginWrite();
    }
    for (int i = 0; i < 6; ++i)
        note(AddPage(*manager));
    manager->CommitSessionPages(kSession);
    for (int32_t pageNo = 3; pageNo < manager->GetPageCount(); ++pageNo)
        if (pageNo % 2 == 1 || pageNo > 12)
            manager->FreePageInSession(kSession, pageNo);
    manager->CommitSessionPages(kSession);
    for (int i = 0; i < 8; ++i)
        note(AddPage(*manager));
    manager->CommitSessionPages(kSession);
    seen += "free " + std::to_string(manager->FreeSpaceManager()->GetFreePageCount());
    manager->EndWrite();
    manager->Destroy();
    std::ifstream in(name, std::ios::binary);
    return seen + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// HoldWithFailures with the shortcut off and on, failing after every number
// of writes in turn until a run no longer fails: the same pages handed out,
// the same bytes left and the same failures.
void ExpectTheBytesOfTheMapsReadEveryTime(QLMShortcuts::TShortcut shortcut) {
    TQLMTestFolder folder;
    bool failed = true;
    for (int64_t failAfter = 0; failed; ++failAfter) {
        SCOPED_TRACE("failing after " + std::to_string(failAfter) + " writes");
        bool plainFailed = false;
        QLMShortcuts::Set(shortcut, false);
        const std::string plain =
            HoldWithFailures(folder.File("plain.adb"), failAfter, plainFailed);
        QLMShortcuts::Set(shortcut, true);
        const std::string kept = HoldWithFailures(folder.File("kept.adb"), failAfter, failed);
        EXPECT_EQ(failed, plainFailed);
        ASSERT_EQ(kept, plain);
    }
}

} // namespace

// Map pages kept for a write hold never outlive what they were read from:
// with a rollback, a commit cut short at every write and played back, and
// a file cut short, the maps hand out the pages, and leave the bytes, that
// reading them from the file every time does.
TEST(TQLMDatabaseFreeSpaceManager, KeptMapPagesGiveWhatTheFileGives) {
    SKIP_WITHOUT_SHORTCUTS();
    ExpectTheBytesOfTheMapsReadEveryTime(QLMShortcuts::TShortcut::MapPages);
}

// The counts of full extents kept at the start of each interval never lead
// the search past a page the file has free: with a rollback, a commit cut
// short at every write and played back, and a file cut short, the maps hand
// out the pages, and leave the bytes, of a search from the first extent.
TEST(TQLMDatabaseFreeSpaceManager, KeptCountsOfFullExtentsGiveWhatTheFileGives) {
    SKIP_WITHOUT_SHORTCUTS();
    ExpectTheBytesOfTheMapsReadEveryTime(QLMShortcuts::TShortcut::ExtentCounts);
}

// On a file it has to itself an open keeps its counts from one write hold
// to the next, and they follow its own frees and allocations; an open that
// shares the file keeps them only within a hold, so that it sees the page
// another open freed meanwhile and takes it first. Every allocation and
// release here checks the counts against the file (the invariant checks).
TEST(TQLMDatabaseFreeSpaceManager, KeptCountsFollowThisOpenAndNoOther) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMTestFolder folder;
    const std::string name = folder.File("counts.adb");
    {
        TQLMDiskPageManager own;
        own.CreateFile(name, 512, 4); // 4 pages an extent
        TQLMDatabaseFreeSpaceManager& maps = *own.FreeSpaceManager();
        for (int i = 0; i < 40; ++i)
            AddPage(own);
        own.CommitSessionPages(kSession);
        EXPECT_EQ(maps.KeptFullExtents(0), 10); // pages 0-39 in use, 40-42 of the 11th
        own.FreePageInSession(kSession, 9);
        own.CommitSessionPages(kSession);
        EXPECT_EQ(maps.KeptFullExtents(0), 2);
        EXPECT_EQ(AddPage(own), 9);
        own.RollbackSessionPages(kSession);
        EXPECT_EQ(maps.KeptFullExtents(0), 2);
        EXPECT_EQ(AddPage(own), 9);
        own.CommitSessionPages(kSession);
        EXPECT_EQ(maps.KeptFullExtents(0), 10);
        own.Destroy();
    }
    bool readOnly = false;
    TQLMDiskPageManager first;
    first.OpenFile(name, readOnly, false, false);
    TQLMDiskPageManager second;
    second.OpenFile(name, readOnly, false, false);
    first.BeginWrite();
    EXPECT_EQ(AddPage(first), 43);
    EXPECT_EQ(first.FreeSpaceManager()->KeptFullExtents(0), 11);
    first.CommitSessionPages(kSession);
    first.EndWrite();
    second.FreePageInSession(kSession, 5);
    second.CommitSessionPages(kSession);
    // The first open's count from before holds no more, and is not held
    // against the file.
    first.FreeSpaceManager()->CheckInvariants();
    first.BeginWrite();
    EXPECT_EQ(AddPage(first), 5);
    first.CommitSessionPages(kSession);
    first.EndWrite();
    first.Destroy();
    second.Destroy();
}
