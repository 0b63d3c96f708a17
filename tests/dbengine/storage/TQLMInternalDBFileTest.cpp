/*
 * Exercises TQLMInternalDBFile over a small test database: a created file is a one-page chain
 * whose header holds a tag and a zero size, writes grow and shrink the chain, uncommitted writes
 * stay with their session, and damaged chains or misuse raise native engine errors. Write goes
 * through read, resize, copy, write and commit on one session. Read opens a fresh object on
 * whatever manager it is given, so it sees the pages rather than another object's buffer. Most
 * checks read back through TQLMDatabaseImage or a reopened manager to see what reached disk.
 */
#include "dbengine/storage/TQLMInternalDBFile.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int32_t kSession = 1;
constexpr int32_t kCapacity = TQLMSmallDatabase::kCapacity;

// Bytes step by 7 from the seed, so cases with different seeds write different bytes and a stale
// page shows up in the compare.
std::vector<uint8_t> Pattern(int32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

void Write(TQLMInternalDBFile& file, const std::vector<uint8_t>& bytes) {
    // The current chain is read before resizing; WritingWithoutReadingFirstStillCutsTheOldChain
    // covers writing without this step.
    file.ReadFile(kSession);
    file.SetSize(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(file.Buffer(), bytes.data(), bytes.size());
    file.WriteFile(kSession);
    // The commit makes the write visible to other sessions and to the on-disk image the tests
    // inspect.
    file.PageManager().CommitSessionPages(kSession);
}

std::vector<uint8_t> Read(TQLMPageManager& manager, int32_t firstPageNo) {
    TQLMInternalDBFile file(manager, PageTypeIDTableList);
    file.OpenFile(firstPageNo, false);
    file.ReadFile(kSession);
    return std::vector<uint8_t>(file.Buffer(), file.Buffer() + file.Size());
}

TEST(TQLMInternalDBFile, NewFileIsOnePageWithAnEmptyHeader) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    file.CreateFile(kSession, -4);
    int32_t first = file.FirstPageNo();
    EXPECT_EQ(first, 4);
    db.Manager().CommitSessionPages(kSession);
    db.Close();

    TQLMDatabaseImage image(db.Name());
    auto page = image.Page(first);
    EXPECT_EQ(TQLMDatabaseImage::PageType(page), PageTypeIDTableList);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), -4);
    EXPECT_EQ(TQLMDatabaseImage::NextPage(page), -1);
    // The data area starts at byte 40 of the raw page: the tag, then a zero size in the next four
    // bytes, then one more zero byte.
    const uint8_t header[9] = {'A', 'C', 'S', 'F', 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&page[40], header, sizeof header), 0);
    EXPECT_TRUE(image.InternalFile(first).empty());
    // An empty file reads as no bytes.
    EXPECT_TRUE(Read(db.Reopen(), first).empty());
}

// Sizes around the page boundaries: the first page holds capacity - 12 bytes.
TEST(TQLMInternalDBFile, ChainGrowsAndShrinksWithTheSize) {
    struct TCase {
        int32_t size;
        size_t pages;
    };
    // With the first page holding kCapacity - 12 bytes and later pages kCapacity each: kCapacity -
    // 11 spills one byte onto a second page, 2 * kCapacity - 12 exactly fills two pages, and 3 *
    // kCapacity exceeds the 3 * kCapacity - 12 of three pages, so it needs four. Sizes go up and
    // down so each write grows or shrinks the chain left by the one before.
    const TCase cases[] = {{kCapacity - 12, 1},     {kCapacity - 11, 2},
                           {3 * kCapacity, 4},      {2 * kCapacity - 12, 2},
                           {2 * kCapacity - 11, 3}, {1, 1},
                           {5 * kCapacity, 6},      {0, 1}};
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    file.CreateFile(kSession, -4);
    int32_t first = file.FirstPageNo();
    db.Manager().CommitSessionPages(kSession);
    int32_t emptyPageCount = db.Manager().GetPageCount();
    uint8_t seed = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.size);
        auto bytes = Pattern(c.size, ++seed);
        Write(file, bytes);
        EXPECT_EQ(static_cast<size_t>(file.PageList().Count()), c.pages);

        TQLMDatabaseImage image(db.Name());
        std::vector<int32_t> chain;
        EXPECT_EQ(image.InternalFile(first, &chain), bytes);
        ASSERT_EQ(chain.size(), c.pages);
        for (size_t i = 0; i < chain.size(); ++i) {
            auto page = image.Page(chain[i]);
            EXPECT_EQ(TQLMDatabaseImage::PageType(page), PageTypeIDTableList);
            // Only the first page carries the owner.
            EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), i == 0 ? -4 : -1);
            if (i + 1 == chain.size()) {
                EXPECT_EQ(TQLMDatabaseImage::NextPage(page), -1);
            }
        }
        // Pages a smaller file no longer needs went back to free space.
        EXPECT_EQ(db.Manager().GetPageCount() - db.Manager().FreeSpaceManager()->GetFreePageCount(),
                  emptyPageCount - 1 + static_cast<int32_t>(c.pages));
    }
    EXPECT_TRUE(Read(db.Reopen(), first).empty());
}

TEST(TQLMInternalDBFile, ChangesStayWithTheSessionUntilCommitted) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    // The empty file is created and committed by the internal session, so it exists for every
    // session before kSession writes.
    file.CreateFile(QLMInternalSessionID, -4);
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    auto bytes = Pattern(2 * kCapacity, 5);
    file.ReadFile(kSession);
    file.SetSize(static_cast<int32_t>(bytes.size()));
    std::memcpy(file.Buffer(), bytes.data(), bytes.size());
    file.WriteFile(kSession);

    EXPECT_EQ(Read(db.Manager(), file.FirstPageNo()), bytes); // the writer's own session
    TQLMInternalDBFile other(db.Manager(), PageTypeIDTableList);
    other.OpenFile(file.FirstPageNo(), false);
    // Session 2 still reads the committed, empty state.
    other.ReadFile(2);
    EXPECT_EQ(other.Size(), 0);
    db.Manager().RollbackSessionPages(kSession);
    EXPECT_TRUE(Read(db.Reopen(), file.FirstPageNo()).empty());
}

TEST(TQLMInternalDBFile, KeepLoadedReadsOnce) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile writer(db.Manager(), PageTypeIDTableList);
    writer.CreateFile(kSession, -4);
    Write(writer, Pattern(10, 1));
    TQLMInternalDBFile kept(db.Manager(), PageTypeIDTableList);
    // Opened with keep-loaded set: the first ReadFile loads the bytes, and later reads reuse them.
    kept.OpenFile(writer.FirstPageNo(), true);
    kept.ReadFile(kSession);
    Write(writer, Pattern(20, 2));
    // The writer has since stored 20 bytes, yet the kept copy still reports 10 until it is opened
    // again.
    kept.ReadFile(kSession);
    EXPECT_EQ(kept.Size(), 10);
    kept.OpenFile(writer.FirstPageNo(), true);
    kept.ReadFile(kSession);
    EXPECT_EQ(kept.Size(), 20);
}

// Damage to a chain gives an engine error, never foreign bytes.
TEST(TQLMInternalDBFile, RefusesDamagedChains) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    file.CreateFile(kSession, -4);
    Write(file, Pattern(3 * kCapacity, 9));
    int32_t first = file.FirstPageNo();
    int32_t second = file.PageList()[1];
    // Holds the page in kSession, changes it in place, marks it dirty and commits, so the next
    // Read sees the damage; each patch builds on the previous one.
    auto patch = [&](int32_t pageNo, const std::function<void(TQLMPage&)>& change) {
        TQLMPageHold page(db.Manager(), db.Manager().GetPage(kSession, pageNo));
        change(*page.Get());
        page->Dirty = true;
        page.Release();
        db.Manager().CommitSessionPages(kSession);
    };
    auto readCode = [&] { return NativeErrorOf([&] { Read(db.Manager(), first); }); };

    patch(first, [&](TQLMPage& p) { p.SetNextPageNo(-1); });
    EXPECT_EQ(readCode(), 10663); // the chain ends before the size
    patch(first, [&](TQLMPage& p) { p.SetNextPageNo(1); });
    EXPECT_EQ(readCode(), 10647); // a map page in the chain
    // Restoring the real link shows that the earlier codes came from the patched link alone.
    patch(first, [&](TQLMPage& p) { p.SetNextPageNo(second); });
    EXPECT_EQ(readCode(), 0);
    patch(first, [&](TQLMPage& p) { p.GetData()[0] = 'X'; });
    EXPECT_EQ(readCode(), 10648);
    patch(first, [&](TQLMPage& p) {
        std::memcpy(p.GetData(), "ACSF", 4);
        PutLE<int32_t>(p.GetData() + 4, 0x7FFFFFFF);
    });
    EXPECT_EQ(readCode(), 10646); // more than the database could hold
    // A negative size, with the tag from the previous patch still intact.
    patch(first, [&](TQLMPage& p) { PutLE<int32_t>(p.GetData() + 4, -5); });
    EXPECT_EQ(readCode(), 10663);
}

TEST(TQLMInternalDBFile, RefusesBadPagesAndClosedUse) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    for (int32_t pageNo : {0, 1, 2, -1})
        EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(pageNo, false); }), 10698) << pageNo;
    // An object that was never opened refuses reading, writing and emptying with one code.
    EXPECT_EQ(NativeErrorOf([&] { file.ReadFile(kSession); }), 30389);
    EXPECT_EQ(NativeErrorOf([&] { file.WriteFile(kSession); }), 30389);
    EXPECT_EQ(NativeErrorOf([&] { file.EmptyFile(kSession); }), 30389);

    // A file opened on a page of another kind is neither read nor written over.
    TQLMInternalDBFile directory(db.Manager(), PageTypeIDFileSystemDirectory);
    directory.CreateFile(kSession, -2);
    db.Manager().CommitSessionPages(kSession);
    file.OpenFile(directory.FirstPageNo(), false);
    EXPECT_EQ(NativeErrorOf([&] { file.ReadFile(kSession); }), 10647);
    // SetSize does not throw here; the refusal comes at WriteFile.
    file.SetSize(4);
    EXPECT_EQ(NativeErrorOf([&] { file.WriteFile(kSession); }), 10671);
    EXPECT_EQ(NativeErrorOf([&] { file.EmptyFile(kSession); }), 10651);
    EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(kSession, directory.FirstPageNo()); }), 10652);
}

TEST(TQLMInternalDBFile, WritingWithoutReadingFirstStillCutsTheOldChain) {
    TQLMSmallDatabase db;
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    file.CreateFile(kSession, -4);
    db.Manager().CommitSessionPages(kSession);
    int32_t oneFile = db.Manager().GetPageCount();
    Write(file, Pattern(4 * kCapacity, 3));
    TQLMInternalDBFile other(db.Manager(), PageTypeIDTableList);
    // Opened without a read, so this object never loaded the four-page chain it overwrites.
    other.OpenFile(file.FirstPageNo(), false);
    other.SetSize(10);
    std::memset(other.Buffer(), 'z', 10);
    other.WriteFile(kSession);
    db.Manager().CommitSessionPages(kSession);
    // The page count is back at the one-file level, so the old chain's extra pages were cut even
    // though this object never read them.
    EXPECT_EQ(db.Manager().GetPageCount(), oneFile);
    EXPECT_EQ(Read(db.Manager(), file.FirstPageNo()), std::vector<uint8_t>(10, 'z'));
}

TEST(TQLMInternalDBFile, DeleteFreesTheWholeChain) {
    TQLMSmallDatabase db;
    int32_t before = db.Manager().GetPageCount();
    TQLMInternalDBFile file(db.Manager(), PageTypeIDTableList);
    file.CreateFile(kSession, -4);
    Write(file, Pattern(4 * kCapacity, 3));
    int32_t first = file.FirstPageNo();
    // A fresh object needs no reading first: the chain is walked.
    TQLMInternalDBFile other(db.Manager(), PageTypeIDTableList);
    // DeleteFile takes the first page number directly and walks the chain from there.
    other.DeleteFile(kSession, first);
    EXPECT_FALSE(other.Opened());
    db.Manager().CommitSessionPages(kSession);
    EXPECT_EQ(db.Manager().GetPageCount(), before);
}

} // namespace
