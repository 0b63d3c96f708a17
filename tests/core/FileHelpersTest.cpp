/*
 * Tests the folder and file helpers on a sandbox machine with drives C: and D:. It covers
 * numbering prefixed folders, copying a file only when newer, querying and listing folders,
 * copying folders whole or not at all, deleting by wildcard, renaming, and opening a file through
 * the shell. kOld and kNew give file times in a known order, so age comparisons have a fixed
 * outcome. The fixture's self-advancing clock keeps waits from taking real time, and
 * TFileSizeLimit caps file growth inside this process to make a copy fail partway.
 */
#include "core/FileHelpers.h"

#include "platform/gui/TDialogScript.h"
#include "platform/gui/TScreen.h"
#include "platform/os/FileSystem.h"
#include "tests/core/FileUtilsFixture.h"
#include "tests/platform/os/FileSizeLimit.h"

#include <string>
#include <vector>

namespace {

using FileHelpersTest = FileUtilsFixture;

// Two fixed file times with kOld earlier than kNew.
const TDateTime kOld = EncodeDateTime(2001, 2, 3, 4, 5, 6, 0);
const TDateTime kNew = EncodeDateTime(2011, 2, 3, 4, 5, 6, 0);

TEST_F(FileHelpersTest, FindNextFolderNumberTakesTheHighestNumberedFolder) {
    // Only a folder named by the prefix and then digits counts. For "RAW", neither RAWb7 nor
    // RAW12x may count, or next would be 8 or 13, and RAW9 is a file; the highest is RAW3, so next
    // is 4.
    for (const char* f : {"D/K/RAW0", "D/K/RAW3", "D/K/RAWX", "D/K/RAW", "D/K/RAWb7", "D/K/RAW12x"})
        machine_.MakeFolder(f);
    machine_.MakeFile("D/K/RAW9"); // a file, not a folder
    int next = -1;
    std::string name = "stale";
    FindNextFolderNumber("D:\\K", "RAW", next, name);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(name, "RAW3");

    // With prefix "RAWb", RAWb7 gives 8; a prefix with no matching folder gives 0 and an empty
    // name.
    FindNextFolderNumber("D:\\K", "RAWb", next, name);
    EXPECT_EQ(next, 8);
    FindNextFolderNumber("D:\\K", "JobRaw", next, name);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(name, "");
}

// CopyFileIfNewer reports a missing source without making the target, and copies when the target
// is absent or older. It reports cfCopyFailed when the target is read-only or its folder does not
// exist.
TEST_F(FileHelpersTest, CopyFileIfNewerComparesFileTimes) {
    machine_.MakeFile("D/src.db", "new");
    ASSERT_EQ(FileSetDate("D:\\src.db", kNew), 0);

    EXPECT_EQ(CopyFileIfNewer("D:\\missing.db", "D:\\dst.db"), cfSourceMissing);
    EXPECT_FALSE(FileExists("D:\\dst.db"));

    EXPECT_EQ(CopyFileIfNewer("D:\\src.db", "D:\\dst.db"), cfCopied);
    EXPECT_EQ(machine_.ReadFile("D/dst.db"), "new");
    // Right after the copy the target is no longer older than the source, so nothing is copied
    // again.
    EXPECT_EQ(CopyFileIfNewer("D:\\src.db", "D:\\dst.db"), cfUpToDate);

    machine_.MakeFile("D/dst.db", "old");
    ASSERT_EQ(FileSetDate("D:\\dst.db", kOld), 0);
    EXPECT_EQ(CopyFileIfNewer("D:\\src.db", "D:\\dst.db"), cfCopied);
    EXPECT_EQ(machine_.ReadFile("D/dst.db"), "new");

    machine_.MakeFile("D/dst2.db", "old");
    ASSERT_EQ(FileSetDate("D:\\dst2.db", kOld), 0);
    ASSERT_EQ(FileSetAttr("D:\\dst2.db", faReadOnly), 0);
    EXPECT_EQ(CopyFileIfNewer("D:\\src.db", "D:\\dst2.db"), cfCopyFailed);
    EXPECT_EQ(CopyFileIfNewer("D:\\src.db", "D:\\nofolder\\dst.db"), cfCopyFailed);
}

TEST_F(FileHelpersTest, FolderQueriesSeeOnlyPlainFilesOrOnlyFolders) {
    machine_.MakeFolder("D/top/sub1");
    machine_.MakeFolder("D/top/sub2");
    // IsFolderEmpty counts only files, so a folder holding just subfolders is empty, and so is a
    // missing folder.
    EXPECT_TRUE(IsFolderEmpty("D:\\top"));
    EXPECT_TRUE(IsFolderEmpty("D:\\nothing"));
    machine_.MakeFile("D/top/a.txt", "a");
    EXPECT_FALSE(IsFolderEmpty("D:\\top"));

    std::vector<std::string> list{"first"};
    // ListSubfolders appends to the list it is given, joining each subfolder's name to the given
    // prefix; a missing folder adds nothing.
    ListSubfolders(list, "D:\\top", "D:\\top\\");
    EXPECT_EQ(list, (std::vector<std::string>{"first", "D:\\top\\sub1", "D:\\top\\sub2"}));
    ListSubfolders(list, "D:\\nothing", "x");
    EXPECT_EQ(list.size(), 3u);

    std::string name;
    // FileNameWithoutExt drops both the folder and the extension; a name without a dot stays
    // whole.
    FileNameWithoutExt("d:\\Kestrix\\Raw\\RAWDATA.DB", name);
    EXPECT_EQ(name, "RAWDATA");
    FileNameWithoutExt("noext", name);
    EXPECT_EQ(name, "noext");
}

TEST_F(FileHelpersTest, FolderCopiesAndDeletes) {
    machine_.MakeFile("D/src/a.db", "A");
    machine_.MakeFile("D/src/a.px", "PX");
    machine_.MakeFile("D/src/empty.mb", "");
    machine_.MakeFolder("D/src/sub");
    ASSERT_EQ(FileSetDate("D:\\src\\a.db", kOld), 0);

    // CopyFolder makes the missing target path and copies the plain files of one level, empty ones
    // included, but not subfolders.
    CopyFolder("D:\\src", "D:\\new\\deep");
    EXPECT_EQ(machine_.ReadFile("D/new/deep/a.px"), "PX");
    EXPECT_EQ(machine_.ReadFile("D/new/deep/empty.mb"), "");
    EXPECT_FALSE(DirectoryExists("D:\\new\\deep\\sub"));

    // Complete already: nothing is copied, so the dates stay as they were.
    machine_.MakeFile("D/new/deep/a.db", "changed");
    // The decision rests on which file names exist, not on their content, so the changed a.db
    // alone does not cause a copy.
    CopyFolderWhenIncomplete("D:\\src", "D:\\new\\deep");
    EXPECT_EQ(machine_.ReadFile("D/new/deep/a.db"), "changed");
    // One file missing: every file is copied again, with its date.
    ASSERT_TRUE(DeleteFile("D:\\new\\deep\\a.px"));
    CopyFolderWhenIncomplete("D:\\src", "D:\\new\\deep");
    EXPECT_EQ(machine_.ReadFile("D/new/deep/a.db"), "A");
    TDateTime age = 0;
    ASSERT_TRUE(FileAge("D:\\new\\deep\\a.db", age));
    // A tolerance of 1.0/86400 of a day is one second.
    EXPECT_NEAR(age, kOld, 1.0 / 86400);

    // DeleteMatchingFiles takes a wildcard path, and it returns true even for a folder that does
    // not exist.
    EXPECT_TRUE(DeleteMatchingFiles("D:\\new\\deep\\a.*"));
    EXPECT_FALSE(FileExists("D:\\new\\deep\\a.db"));
    EXPECT_FALSE(FileExists("D:\\new\\deep\\a.px"));
    EXPECT_TRUE(FileExists("D:\\new\\deep\\empty.mb"));
    EXPECT_TRUE(DeleteMatchingFiles("D:\\nothere\\*.*"));
}

// A folder copy that cannot be written whole (its files may not grow past a
// limit, as on a card that fills) leaves no part behind: a folder it made goes,
// and of a folder that was there only the files it wrote go.
TEST_F(FileHelpersTest, AFolderIsCopiedWholeOrNotAtAll) {
    // b.db, at 5000 bytes, exceeds the 2000-byte limit, so every attempt must fail and undo what
    // it wrote.
    machine_.MakeFile("D/src/a.db", std::string(100, 'a'));
    machine_.MakeFile("D/src/b.db", std::string(5000, 'b'));
    machine_.MakeFile("D/src/c.px", std::string(100, 'c'));
    machine_.MakeFile("D/old/keep.txt", "kept");
    // Both a new nested target and an already existing folder are tried, since each is cleaned up
    // differently.
    for (const std::string dest : {"D:\\new\\store", "D:\\old"}) {
        // In this process: the fixture's clock thread makes a forked child unsafe.
        const TFileSizeLimit limit(2000);
        bool refused = false;
        try {
            CopyFolder("D:\\src", dest);
        } catch (const std::exception&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << dest;
    }
    EXPECT_FALSE(DirectoryExists("D:\\new\\store"));
    EXPECT_EQ(machine_.ReadFile("D/old/keep.txt"), "kept");
    // keep.txt was there before and survives, while the copied a.db and b.db are gone.
    EXPECT_FALSE(FileExists("D:\\old\\a.db"));
    EXPECT_FALSE(FileExists("D:\\old\\b.db"));
}

TEST_F(FileHelpersTest, RenamePathRenamesOrRaises) {
    machine_.MakeFolder("D/K/RAW");
    machine_.MakeFolder("D/K/RAW2");
    ASSERT_TRUE(SetCurrentDir("D:\\K\\RAW"));
    // RenamePath moves the current directory out of the folder before renaming it, which leaves it
    // at the drive root.
    RenamePath("D:\\K\\RAW", "D:\\K\\RAW5");
    EXPECT_TRUE(DirectoryExists("D:\\K\\RAW5"));
    EXPECT_EQ(GetCurrentDir(), "D:\\");
    // A missing source also raises, and neither failed rename disturbs RAW5.
    EXPECT_THROW(RenamePath("D:\\K\\RAW5", "D:\\K\\RAW2"), EInOutError); // never replaces
    EXPECT_THROW(RenamePath("D:\\K\\none", "D:\\K\\other"), EInOutError);
    EXPECT_TRUE(DirectoryExists("D:\\K\\RAW5"));
}

TEST_F(FileHelpersTest, ShellOpenFileReportsAFileThatCannotBeOpened) {
    TDialogScript& script = Screen().Script();
    script.Clear();
    // The scripted OK answers the error message, so the call does not wait on a dialog; a return
    // of 32 or less means failure.
    script.AnswerMessage(mrOk);
    EXPECT_LE(ShellOpenFile("open", "D:\\missing.bat", "", "D:\\", 1), 32);
    ASSERT_FALSE(script.Shown().empty());
    EXPECT_NE(script.Shown().back().find("Cannot Open file: D:\\missing.bat"), std::string::npos);
}

} // namespace
