/*
 * Runs a page manager through a fixed workload under a cut drill, which cuts or fails its file
 * writes at one point after another, and then reopens whatever is left each time. Workload and
 * ExpectReopenIsSafe are the drill's two callbacks. CountWrites runs the workload once to count
 * its writes, and that count bounds the cut and failure runs. A reopen passes when it either works
 * or raises only an EQLMException.
 */
#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/storage/support/TQLMCutDrill.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const TQLMLockParams kNoWaiting{1, 0};

// A small life of a database: pages added, changed and freed across several
// commits, the file grown and cut, then closed.
void Workload(TQLMFileSystem* fileSystem, const std::string& name) {
    TQLMDiskPageManager manager(kNoWaiting, fileSystem);
    manager.CreateFile(name, 512, 4);
    std::vector<int32_t> pages;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 3; ++i) {
            TQLMPage* page = manager.AddNewPage(1);
            std::memset(page->GetData(), 'a' + round, static_cast<size_t>(page->GetDataSize()));
            pages.push_back(page->PageNo);
            manager.ReleasePage(page);
        }
        manager.CommitSessionPages(1);
        TQLMPage* first = manager.GetPage(1, pages.front());
        first->GetData()[round] = 'X';
        first->Dirty = true;
        manager.ReleasePage(first);
        // Frees the last, second-to-last or third-to-last page as round % 3 cycles. In round 1
        // there are 5 pages, so index 5-1-1=3 is freed. The front page is never freed, so the next
        // round's GetPage on it stays valid.
        manager.FreePageInSession(1, pages[pages.size() - 1 - round % 3]);
        // Keeps `pages` in step with the freed pages, so no page is freed twice.
        pages.erase(pages.end() - 1 - round % 3);
        manager.CommitSessionPages(1);
    }
    manager.Destroy();
}

// Whatever a broken run left behind opens and works, or raises an engine
// error: never another exception or a crash.
void ExpectReopenIsSafe(const std::string& name, const std::string& what) {
    try {
        TQLMDiskPageManager manager(kNoWaiting);
        bool readOnly = false;
        manager.OpenFile(name, readOnly, true, false);
        int32_t count = manager.GetPageCount();
        // The result is discarded; the call only makes the manager read its free-space data.
        manager.FreeSpaceManager()->GetFreePageCount();
        for (int32_t pageNo = 3; pageNo < count; ++pageNo)
            manager.ReleasePage(manager.GetPage(1, pageNo));
        // Allocating, committing, then freeing and committing again checks that the recovered free
        // space still accepts changes.
        std::vector<int32_t> added;
        for (int i = 0; i < 3; ++i) {
            TQLMPage* page = manager.AddNewPage(1);
            added.push_back(page->PageNo);
            manager.ReleasePage(page);
        }
        manager.CommitSessionPages(1);
        for (int32_t pageNo : added)
            manager.FreePageInSession(1, pageNo);
        manager.CommitSessionPages(1);
        manager.Destroy();
    } catch (const EQLMException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(QLMCrashSafety, ReopenAfterACutAtEveryWrite) {
    TQLMCutDrill drill(Workload, ExpectReopenIsSafe);
    int64_t writes = drill.CountWrites();
    // Fails when the workload makes too few writes for a cut at each write to cover much.
    ASSERT_GT(writes, 50);
    drill.CutAtEveryWrite(writes);
}

TEST(QLMCrashSafety, ReopenAfterWritesStartFailing) {
    TQLMCutDrill drill(Workload, ExpectReopenIsSafe);
    drill.FailFromEveryThirdWrite(drill.CountWrites());
}

} // namespace
