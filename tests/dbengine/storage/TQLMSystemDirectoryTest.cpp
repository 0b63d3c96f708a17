/*
 * Checks that the system directory is written to page 3 with a fixed entry layout, reloads to the
 * same entries, and gives the active-sessions file's page back. It also checks that the directory
 * is refused when it lists fewer than two files or is not the first page added.
 */
#include "dbengine/storage/TQLMSystemDirectory.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMActiveSessionsFile.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <gtest/gtest.h>

namespace {

TEST(TQLMSystemDirectory, LivesOnPageThreeAndFindsTheDatabaseFiles) {
    TQLMSmallDatabase db(false);
    int32_t sessionsPage;
    {
        TQLMSystemDirectory directory(db.Manager());
        directory.CreateDirectory();
        TQLMActiveSessionsFile sessions(db.Manager(), {1, 0});
        sessionsPage = sessions.CreateFile(50);
        directory.AddEntry(TQLMSystemDirectory::fkSessionsFile, sessionsPage);
        directory.AddEntry(TQLMSystemDirectory::fkTableList, 77);
        directory.SaveDirectory();
        db.Manager().CommitSessionPages(QLMInternalSessionID);
    }
    TQLMDatabaseImage image(db.Name());
    auto page = image.Page(3);
    EXPECT_EQ(TQLMDatabaseImage::PageType(page), PageTypeIDFileSystemDirectory);
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(page), -2);
    // Ten bytes hold two entries of five bytes each: a one-byte kind, then a little-endian 32-bit
    // page. Here the kinds are 2 for the sessions file and 1 for the table list.
    auto bytes = image.InternalFile(3);
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(GetLE<int32_t>(&bytes[1]), sessionsPage);
    EXPECT_EQ(bytes[5], 1);
    EXPECT_EQ(GetLE<int32_t>(&bytes[6]), 77);

    TQLMSystemDirectory loaded(db.Reopen());
    loaded.LoadDirectory();
    EXPECT_EQ(loaded.FindEntry(TQLMSystemDirectory::fkSessionsFile), sessionsPage);
    EXPECT_EQ(loaded.FindEntry(TQLMSystemDirectory::fkTableList), 77);
    // A kind with no entry gives -1.
    EXPECT_EQ(loaded.FindEntry(3), -1);

    TQLMActiveSessionsFile sessions(db.Manager(), {1, 0});
    // Before OpenFile, the count reads 0. After opening, it reads the 50 given to CreateFile.
    EXPECT_EQ(sessions.MaxSessionCount(), 0);
    sessions.OpenFile(sessionsPage);
    EXPECT_EQ(sessions.MaxSessionCount(), 50);
    sessions.CloseFile();
    EXPECT_FALSE(sessions.Opened());
}

TEST(TQLMSystemDirectory, RefusesADirectoryOfFewerThanTwoFiles) {
    TQLMSmallDatabase db(false);
    TQLMSystemDirectory directory(db.Manager());
    directory.CreateDirectory();
    directory.AddEntry(TQLMSystemDirectory::fkTableList, 9);
    directory.SaveDirectory();
    db.Manager().CommitSessionPages(QLMInternalSessionID);
    TQLMSystemDirectory loaded(db.Reopen());
    // A directory holding only the table list is written without complaint but refused on load,
    // with native error 10633.
    EXPECT_EQ(NativeErrorOf([&] { loaded.LoadDirectory(); }), 10633);
}

TEST(TQLMSystemDirectory, MustBeTheFirstPageAdded) {
    TQLMSmallDatabase db(false);
    // Once another page has been added, CreateDirectory is refused; the rollback then drops that
    // page instead of committing it.
    TQLMPage* page = db.Manager().AddNewPage(QLMInternalSessionID);
    db.Manager().ReleasePage(page);
    TQLMSystemDirectory directory(db.Manager());
    EXPECT_EQ(NativeErrorOf([&] { directory.CreateDirectory(); }), 30392);
    db.Manager().RollbackSessionPages(QLMInternalSessionID);
}

} // namespace
