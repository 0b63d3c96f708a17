/*
 * Exercises TQLMInternalLockedDBFile, whose CreateFile writes a whole chain straight to disk with
 * no commit: each page starts with the 'ACSP' tag and carries the page type, the owner and the
 * link to the next page. OpenFile reads that chain back. DeleteFile returns its pages only at the
 * internal session's commit. Damaged headers, wrong page types, bad sizes and looping chains are
 * refused with native errors. The last test repeats create and open in an encrypted disk database.
 */
#include "dbengine/storage/TQLMInternalLockedDBFile.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr int32_t kCapacity = TQLMSmallDatabase::kCapacity;

TEST(TQLMInternalLockedDBFile, WritesItsChainAtOnceAndOpensIt) {
    TQLMSmallDatabase db;
    TQLMInternalLockedDBFile file(db.Manager(), PageTypeIDTableLocks);
    // The header takes room in the first page, so 2 * kCapacity bytes do not fit in two pages.
    const int64_t size = 2 * kCapacity; // 3 pages with the header
    EXPECT_EQ(file.CreateFile(size, 7), size);
    int32_t first = file.FirstPageNo();

    // On disk without any commit.
    TQLMDatabaseImage image(db.Name());
    std::vector<int32_t> chain;
    EXPECT_EQ(image.InternalFile(first, &chain).size(), static_cast<size_t>(size));
    ASSERT_EQ(chain.size(), 3u);
    for (size_t i = 0; i < chain.size(); ++i) {
        auto page = image.Page(chain[i]);
        EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "ACSP");
        EXPECT_EQ(TQLMDatabaseImage::PageType(page), PageTypeIDTableLocks);
        EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), 7); // on every page
        // Each page links to the next one in the chain, and the last page holds -1.
        EXPECT_EQ(TQLMDatabaseImage::NextPage(page), i + 1 < chain.size() ? chain[i + 1] : -1);
    }

    // Reopen gives a fresh manager, so OpenFile reads the chain back from disk.
    TQLMInternalLockedDBFile opened(db.Reopen(), PageTypeIDTableLocks);
    opened.OpenFile(first);
    EXPECT_EQ(opened.Size(), size);
    ASSERT_EQ(opened.PageList().Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(opened.PageList()[i], chain[i]);
}

TEST(TQLMInternalLockedDBFile, DeleteReturnsThePagesAtTheEnginesCommit) {
    TQLMSmallDatabase db;
    int32_t before = db.Manager().GetPageCount();
    TQLMInternalLockedDBFile file(db.Manager(), PageTypeIDActiveSessionList);
    // An object with no opened file refuses DeleteFile.
    EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(); }), 10642);
    file.CreateFile(3 * kCapacity, -3);
    TQLMInternalLockedDBFile opened(db.Manager(), PageTypeIDActiveSessionList);
    opened.OpenFile(file.FirstPageNo());
    opened.DeleteFile();
    EXPECT_FALSE(opened.Opened());
    // The freed pages come back at the internal session's commit, not at any caller session's.
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    EXPECT_EQ(db.Manager().GetPageCount(), before);
    // The object that made the file can delete it too.
    file.CreateFile(3 * kCapacity, -3);
    file.DeleteFile();
    EXPECT_FALSE(file.Opened());
    // Until that commit, the deleted chain's pages still count.
    EXPECT_GT(db.Manager().GetPageCount(), before);
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    EXPECT_EQ(db.Manager().GetPageCount(), before);
}

TEST(TQLMInternalLockedDBFile, RefusesWhatIsNotItsFile) {
    TQLMSmallDatabase db;
    TQLMInternalLockedDBFile sessions(db.Manager(), PageTypeIDActiveSessionList);
    sessions.CreateFile(100, -3);
    int32_t first = sessions.FirstPageNo();
    TQLMInternalLockedDBFile file(db.Manager(), PageTypeIDTableLocks);
    EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(3); }), 10697);
    EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(first); }), 10643);
    EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(0, 1); }), 10655);

    // Overwrites bytes of the session file's first page in place, then returns the error that
    // opening it raises.
    auto damage = [&](int32_t offset, const std::string& bytes) {
        db.Manager().WritePageBuffer(bytes.data(), first, static_cast<int32_t>(bytes.size()),
                                     offset);
        return NativeErrorOf([&] { sessions.OpenFile(first); });
    };
    std::array<char, 4> size{};
    EXPECT_EQ(damage(0, "ACSX"), 10644);
    PutLE<int32_t>(size.data(), 0);
    EXPECT_EQ(damage(0, std::string("ACSF") + std::string(size.data(), 4)), 10645);
    // A size whose chain would need more pages than there are.
    PutLE<int32_t>(size.data(), 5 * kCapacity);
    EXPECT_EQ(damage(0, std::string("ACSF") + std::string(size.data(), 4)), 10657);
    // A chain that leads back to itself.
    PutLE<int32_t>(size.data(), 100);
    // Restores a valid one-page header of 100 bytes; the result is not checked.
    damage(0, std::string("ACSF") + std::string(size.data(), 4));
    PutLE<int32_t>(size.data(), first);
    // Writes the first page's own number into its next-page link, so the chain loops back to its
    // start.
    EXPECT_EQ(damage(QLMPageNextOffset - 40, std::string(size.data(), 4)), 10656);
}

TEST(TQLMInternalLockedDBFile, WorksInAnEncryptedDatabase) {
    TQLMTestFolder folder;
    std::string name = folder.File("secret.adb");
    auto manager = std::make_unique<TQLMDiskPageManager>(TQLMLockParams{1, 0});
    manager->CryptoInfo().Algorithm = craBlowfish;
    manager->CryptoInfo().Password = "pass word";
    manager->CreateFile(name, 512, 4);
    TQLMSystemDirectory(*manager).CreateDirectory();
    // A new database encrypted with Blowfish under a password, given a system directory and
    // committed before the file is created.
    manager->CommitSessionPages(QLMInternalSessionID);
    TQLMInternalLockedDBFile file(*manager, PageTypeIDActiveSessionList);
    file.CreateFile(2 * kCapacity, -3);
    int32_t first = file.FirstPageNo();
    manager.reset();

    TQLMDiskPageManager reopened(TQLMLockParams{1, 0});
    reopened.CryptoInfo().Password = "pass word";
    bool readOnly = false;
    // Only the password is given on reopening; the size and page count below show the chain read
    // back through it.
    reopened.OpenFile(name, readOnly, true, false);
    TQLMInternalLockedDBFile opened(reopened, PageTypeIDActiveSessionList);
    opened.OpenFile(first);
    EXPECT_EQ(opened.Size(), 2 * kCapacity);
    EXPECT_EQ(opened.PageList().Count(), 3);
}

} // namespace
