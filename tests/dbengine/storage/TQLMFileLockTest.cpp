// The lock between processes that share a database file, seen from a second
// process: a commit half done in one process makes openers elsewhere wait,
// its rollback journal is repaired only once that process is gone, and pages
// are handed out to one process at a time.
#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/EQLMStaleRead.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kSession = 1;
constexpr int32_t kPage = 3;
const TQLMLockParams kShortWait{2, 25};

void WriteText(TQLMDiskPageManager& manager, const std::string& text) {
    TQLMPage* page = manager.GetPage(kSession, kPage);
    std::memcpy(page->GetData(), text.data(), text.size());
    page->Dirty = true;
    manager.ReleasePage(page);
}

// A process of its own that opens the file shared, starts a commit of
// `text` over the page and stops half way, the page written and the journal
// complete, until it is told to finish (or is killed). `counted`: the header
// with its new change counter is written before the page, as a commit does.
class THalfCommit {
public:
    THalfCommit(const std::string& name, const std::string& text, bool counted = false) {
        if (pipe(ready_) != 0 || pipe(go_) != 0)
            throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0)
            Run(name, text, counted);
        char byte = 0;
        if (read(ready_[0], &byte, 1) != 1)
            throw std::runtime_error("the committer died");
    }
    ~THalfCommit() { Kill(); }
    THalfCommit(const THalfCommit&) = delete;
    THalfCommit& operator=(const THalfCommit&) = delete;

    // The commit ends as usual a little later.
    void FinishSoon() {
        char byte = 1;
        if (write(go_[1], &byte, 1) != 1)
            throw std::runtime_error("the committer died");
    }
    bool Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void Kill() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        Wait();
    }

private:
    [[noreturn]] void Run(const std::string& name, const std::string& text, bool counted) {
        int code = 1;
        try {
            TQLMDiskPageManager manager;
            bool readOnly = false;
            manager.OpenFile(name, readOnly, false, false);
            WriteText(manager, text);
            manager.BeginCommit({kPage});
            if (counted)
                manager.IncrementStateCounter();
            manager.WritePageBuffer(text.data(), kPage, static_cast<int32_t>(text.size()), 0);
            char byte = 0;
            if (write(ready_[1], &byte, 1) == 1 && read(go_[0], &byte, 1) == 1) {
                usleep(100000);
                manager.EndCommit();
                code = 0;
            }
        } catch (const std::exception&) {
        }
        _exit(code);
    }

    int ready_[2]{};
    int go_[2]{};
    pid_t pid_ = -1;
};

class TQLMFileLockTest : public ::testing::Test {
protected:
    TQLMFileLockTest() {
        TQLMDiskPageManager creator;
        creator.CreateFile(name_);
        TQLMPage* page = creator.AddNewPage(kSession);
        std::memcpy(page->GetData(), "before", 6);
        creator.ReleasePage(page);
        creator.CommitSessionPages(kSession);
    }

    // The page's text as a new shared open sees it, or the open's error code.
    std::string Seen(bool readOnly, const TQLMLockParams& params = {}) {
        try {
            TQLMDiskPageManager manager(params);
            manager.OpenFile(name_, readOnly, false, false);
            TQLMPage* page = manager.GetPage(kSession, kPage);
            std::string text(reinterpret_cast<char*>(page->GetData()), 6);
            manager.ReleasePage(page);
            return text;
        } catch (const EQLMException& e) {
            return "#" + std::to_string(e.NativeError());
        }
    }

    // The page's text, read in a read on trust where `manager` can.
    static std::string ReadOnTrust(TQLMDiskPageManager& manager, int32_t pageNo, bool& trusted) {
        trusted = manager.BeginFileRead(true);
        std::string seen;
        try {
            TQLMPage* page = manager.GetPage(kSession, pageNo);
            seen.assign(reinterpret_cast<char*>(page->GetData()), 6);
            manager.ReleasePage(page);
        } catch (...) {
            manager.EndFileRead(trusted);
            throw;
        }
        manager.EndFileRead(trusted);
        return seen;
    }

    TQLMTestFolder folder_;
    std::string name_ = folder_.File("shared.adb");
};

TEST_F(TQLMFileLockTest, AnOpenerWaitsForACommitInAnotherProcess) {
    THalfCommit commit(name_, "after!");
    EXPECT_EQ(Seen(true, kShortWait), "#11632") << "busy, not left in the middle of a commit";
    EXPECT_EQ(Seen(false, kShortWait), "#11632") << "busy, and the journal left alone";
    commit.FinishSoon();
    EXPECT_EQ(Seen(true), "after!") << "waited for the commit";
    EXPECT_TRUE(commit.Wait()) << "the commit itself went through";
    EXPECT_EQ(Seen(false), "after!");
}

// An open that read the page before, and keeps it, sees what another process
// commits; what a committer that died left half done it undoes before it
// reads, so that a new read-only open finds the file whole again.
TEST_F(TQLMFileLockTest, AnOpenReaderSeesCommitsAndUndoesCutOnesOfOtherProcesses) {
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "killed");
        const std::string text = finished ? "after!" : "before";
        TQLMDiskPageManager reader;
        bool readOnly = false;
        reader.OpenFile(name_, readOnly, false, false);
        auto read = [&] {
            reader.BeginFileRead();
            TQLMPage* page = reader.GetPage(kSession, kPage);
            std::string seen(reinterpret_cast<char*>(page->GetData()), 6);
            reader.ReleasePage(page);
            reader.EndFileRead();
            return seen;
        };
        EXPECT_EQ(read(), "before");
        {
            THalfCommit commit(name_, "after!", true);
            if (finished) {
                commit.FinishSoon();
                EXPECT_TRUE(commit.Wait());
            }
        }
        EXPECT_EQ(read(), text);
        EXPECT_EQ(Seen(true), text);
        reader.CloseFile();
        if (finished) { // back to the start for the next round
            TQLMDiskPageManager writer;
            writer.OpenFile(name_, readOnly, false, false);
            WriteText(writer, "before");
            writer.CommitSessionPages(kSession);
        }
    }
}

// Two processes adding pages to the file at once, each page its own
// commit: no page is handed to both, and each holds what its process wrote.
TEST_F(TQLMFileLockTest, ProcessesAddingPagesAtOnceNeverGetTheSamePage) {
    constexpr int kWriters = 2;
    constexpr int kPages = 300;
    auto* taken =
        static_cast<int32_t*>(mmap(nullptr, sizeof(int32_t) * kWriters * kPages,
                                   PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(taken, MAP_FAILED);
    auto text = [](int writer, int i) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "w%d p%03d", writer, i);
        return std::string(buffer);
    };
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = fork();
        if (writers[w] != 0)
            continue;
        int code = 1;
        try {
            TQLMDiskPageManager manager({200, 25});
            bool readOnly = false;
            manager.OpenFile(name_, readOnly, false, false);
            for (int i = 0; i < kPages; ++i) {
                TQLMPage* page = manager.AddNewPage(kSession);
                std::memcpy(page->GetData(), text(w, i).data(), 7);
                taken[w * kPages + i] = page->PageNo;
                manager.ReleasePage(page);
                manager.CommitSessionPages(kSession, false);
            }
            code = 0;
        } catch (const std::exception&) {
        }
        _exit(code);
    }
    for (pid_t writer : writers) {
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    TQLMDiskPageManager reader;
    bool readOnly = true;
    reader.OpenFile(name_, readOnly, false, false);
    std::set<int32_t> pageNos;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kPages; ++i) {
            const int32_t pageNo = taken[w * kPages + i];
            EXPECT_TRUE(pageNos.insert(pageNo).second) << "page " << pageNo << " given twice";
            TQLMPage* page = reader.GetPage(kSession, pageNo);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(page->GetData()), 7), text(w, i));
            reader.ReleasePage(page);
        }
    munmap(taken, sizeof(int32_t) * kWriters * kPages);
}

// One process frees pages, many to a commit, while another adds pages, each
// its own commit: the maps lose no page and give none twice, so every page
// of the file is the adder's, the one kept page, a map page or free.
TEST_F(TQLMFileLockTest, FreeingManyPagesToACommitBesideAnAdderLosesNoPage) {
    constexpr int kOwnPages = 400;
    constexpr int kAdded = 300;
    TQLMDiskPageManager freer({200, 25});
    bool readOnly = false;
    freer.OpenFile(name_, readOnly, false, false);
    std::vector<int32_t> own;
    for (int i = 0; i < kOwnPages; ++i) {
        TQLMPage* page = freer.AddNewPage(kSession);
        own.push_back(page->PageNo);
        freer.ReleasePage(page);
    }
    freer.CommitSessionPages(kSession);
    auto* taken =
        static_cast<int32_t*>(mmap(nullptr, sizeof(int32_t) * kAdded, PROT_READ | PROT_WRITE,
                                   MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(taken, MAP_FAILED);
    const pid_t adder = fork();
    if (adder == 0) {
        int code = 1;
        try {
            TQLMDiskPageManager manager({200, 25});
            manager.OpenFile(name_, readOnly, false, false);
            for (int i = 0; i < kAdded; ++i) {
                TQLMPage* page = manager.AddNewPage(kSession);
                PutLE<int32_t>(page->GetData(), i);
                taken[i] = page->PageNo;
                manager.ReleasePage(page);
                manager.CommitSessionPages(kSession, false);
            }
            code = 0;
        } catch (const std::exception&) {
        }
        _exit(code);
    }
    while (taken[0] == 0) // the adder is under way (page 0 is a map page)
        usleep(1000);
    for (size_t i = 0; i < own.size(); ++i) {
        freer.FreePageInSession(kSession, own[i]);
        if (i % 10 == 9)
            freer.CommitSessionPages(kSession, false);
    }
    int status = 0;
    waitpid(adder, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the adder failed";
    freer.CloseFile();

    TQLMDiskPageManager reader;
    readOnly = true;
    reader.OpenFile(name_, readOnly, false, false);
    std::set<int32_t> pageNos;
    for (int i = 0; i < kAdded; ++i) {
        EXPECT_TRUE(pageNos.insert(taken[i]).second) << "page " << taken[i] << " given twice";
        TQLMPage* page = reader.GetPage(kSession, taken[i]);
        EXPECT_EQ(GetLE<int32_t>(page->GetData()), i);
        reader.ReleasePage(page);
    }
    // Pages 0-2 are the maps, page 3 the fixture's.
    EXPECT_EQ(reader.GetPageCount(), reader.FreeSpaceManager()->GetFreePageCount() + kAdded + 4);
    munmap(taken, sizeof(int32_t) * kAdded);
}

// A read on trust takes no lock while the file stays as this open last
// saw it under the lock. A commit of another process under way, its header
// not written yet, makes it wait as a locked read does and give up busy.
// A page it must read from the file after another process committed since
// the read began voids the read: the page raises EQLMStaleRead.
TEST_F(TQLMFileLockTest, AReadOnTrustWaitsForACommitAndFindsOutWhenItWentStale) {
    SKIP_WITHOUT_SHORTCUTS();
    int32_t otherPage = 0;
    {
        TQLMDiskPageManager writer;
        bool readOnly = false;
        writer.OpenFile(name_, readOnly, false, false);
        TQLMPage* page = writer.AddNewPage(kSession);
        otherPage = page->PageNo;
        std::memcpy(page->GetData(), "other!", 6);
        writer.ReleasePage(page);
        writer.CommitSessionPages(kSession);
    }
    TQLMDiskPageManager reader(kShortWait);
    bool readOnly = false;
    reader.OpenFile(name_, readOnly, false, false);
    auto read = [&](int32_t pageNo, bool& trusted) { return ReadOnTrust(reader, pageNo, trusted); };
    bool trusted = false;
    EXPECT_EQ(read(otherPage, trusted), "other!");
    EXPECT_EQ(read(otherPage, trusted), "other!");
    EXPECT_TRUE(trusted) << "nothing changed: no lock taken";
    {
        THalfCommit commit(name_, "after!");
        try {
            read(otherPage, trusted);
            ADD_FAILURE() << "read during another process's commit";
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), 11632);
        }
        commit.FinishSoon();
        EXPECT_TRUE(commit.Wait());
    }
    ASSERT_TRUE(reader.BeginFileRead(true));
    {
        THalfCommit commit(name_, "later!", true);
        commit.FinishSoon();
        EXPECT_TRUE(commit.Wait());
    }
    EXPECT_THROW(reader.GetPage(kSession, kPage), EQLMStaleRead);
    EXPECT_TRUE(reader.TrustedReadStale());
    reader.EndFileRead(true);
    EXPECT_EQ(read(kPage, trusted), "later!");
}

// A read goes on trust only while the file's header and the word after it
// are, byte for byte, the ones last read under the lock: a change anywhere
// in them, the change counter left as it was, makes the read take the lock.
TEST_F(TQLMFileLockTest, AReadOnTrustLooksAtEveryByteOfTheHeaderAndTheWordAfterIt) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMDiskPageManager reader(kShortWait);
    bool readOnly = false;
    reader.OpenFile(name_, readOnly, false, false);
    auto flip = [&](int64_t offset) {
        std::fstream file(name_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(offset);
        const int byte = file.get();
        file.seekp(offset);
        file.put(static_cast<char>(byte ^ 0x40));
    };
    bool trusted = false;
    // signature, page count, check block, its last byte, the trailer word
    for (int64_t offset : {0, 19, 150, 293, 294, 295}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(ReadOnTrust(reader, kPage, trusted), "before");
        EXPECT_EQ(ReadOnTrust(reader, kPage, trusted), "before");
        ASSERT_TRUE(trusted) << "nothing changed";
        flip(offset);
        EXPECT_EQ(ReadOnTrust(reader, kPage, trusted), "before");
        EXPECT_FALSE(trusted) << "read on trust over a changed header";
        flip(offset);
        EXPECT_EQ(ReadOnTrust(reader, kPage, trusted), "before");
        EXPECT_FALSE(trusted) << "read on trust over the header changed back";
    }
}

// No other process commits while this open holds the file for writing, so
// once the hold has read the file under the lock, its reads go on trust
// without looking at the file again. What one hold knew does not carry
// over to the next: a journal that a process cut off in between left
// behind is played back by the next hold's first read, so that a read-only
// open finds the file whole again.
TEST_F(TQLMFileLockTest, AWriteHoldReadsOnTrustAndRepairsAJournalLeftBeforeIt) {
    SKIP_WITHOUT_SHORTCUTS();
    TQLMDiskPageManager writer(kShortWait);
    bool readOnly = false;
    writer.OpenFile(name_, readOnly, false, false);
    bool trusted = false;
    writer.BeginWrite();
    EXPECT_EQ(ReadOnTrust(writer, kPage, trusted), "before");
    EXPECT_EQ(ReadOnTrust(writer, kPage, trusted), "before");
    EXPECT_TRUE(trusted);
    writer.EndWrite();
    {
        THalfCommit commit(name_, "after!", true);
        commit.Kill();
    }
    writer.BeginWrite();
    EXPECT_EQ(ReadOnTrust(writer, kPage, trusted), "before");
    EXPECT_EQ(Seen(true), "before") << "the cut commit was undone";
    writer.EndWrite();
}

TEST_F(TQLMFileLockTest, AJournalIsRepairedOnlyOnceItsProcessIsGone) {
    THalfCommit commit(name_, "after!");
    EXPECT_EQ(Seen(false, kShortWait), "#11632");
    commit.Kill();
    EXPECT_EQ(Seen(true), "#11628") << "a read-only open cannot repair";
    EXPECT_EQ(Seen(false), "before") << "the cut commit was undone";
    EXPECT_EQ(Seen(true), "before");
}

} // namespace
