/*
 * Exercises the Windows-style file functions against a sandbox in which drives C and D map to real
 * folders. Every lookup ignores case, while anything created keeps the case given. Failing calls
 * return false or -1 and leave an errno value behind for GetLastError. The fixture creates the
 * sandbox for each test, and its MakeFile, MakeFolder, ReadFile and Native helpers work on the
 * native folders directly, with no drive-letter mapping.
 */
#include "platform/os/FileSystem.h"

#include "platform/os/EOSError.h"
#include "platform/os/TFileStream.h"
#include "platform/os/TSandboxMachine.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"CD"};
};

TEST_F(FileSystemTest, AnswersExistenceWithoutRegardToCase) {
    machine.MakeFile("D/Kestrix/RAW/RAWDATA.DB", "12345");
    EXPECT_TRUE(FileExists("d:\\KESTRIX\\Raw\\rawdata.db"));
    EXPECT_FALSE(FileExists("d:\\kestrix\\raw"));
    EXPECT_TRUE(DirectoryExists("d:\\kestrix\\raw"));
    EXPECT_TRUE(DirectoryExists("D:\\"));
    EXPECT_FALSE(DirectoryExists("d:\\kestrix\\raw\\rawdata.db"));
    // A folder has no file size and gives -1, just as a missing path would.
    EXPECT_EQ(FileSizeOf("d:\\kestrix\\raw\\rawdata.db"), 5);
    EXPECT_EQ(FileSizeOf("d:\\kestrix\\raw"), -1);
}

TEST_F(FileSystemTest, AnUnmappedDriveDoesNotExistAndNothingIsTouched) {
    EXPECT_FALSE(FileExists("e:\\prog\\skyrow32.exe"));
    EXPECT_FALSE(DirectoryExists("E:\\"));
    // ForceDirectories reports a missing drive through GetLastError as ENOENT rather than by
    // throwing.
    EXPECT_FALSE(ForceDirectories("e:\\KestExchange\\x"));
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_FALSE(CopyFile("e:\\a", "d:\\a", false));
    EXPECT_FALSE(FileExists("d:\\a"));
    EXPECT_EQ(FileGetAttr("e:\\a"), -1);
    EXPECT_EQ(DiskFree(5), -1);
    EXPECT_GT(DiskSize(4), 0);
    EXPECT_GE(DiskFree(4), 0);
    // Climbing above a drive's root throws EInvalidPath, where an ordinary miss returns false.
    EXPECT_THROW(FileExists("d:\\..\\..\\etc\\passwd"), EInvalidPath);
}

TEST_F(FileSystemTest, CreatesFoldersWithTheCaseGiven) {
    machine.MakeFolder("D/Kestrix");
    // "D/Kestrix" already exists, so it is reused under its own spelling. Only Jobs and Area1 are
    // created, with the case written here.
    EXPECT_TRUE(ForceDirectories("d:\\KESTRIX\\Jobs\\Area1"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Native("D/Kestrix/Jobs/Area1")));
    // ForceDirectories succeeds on an existing folder, while CreateDir fails on one with EEXIST.
    // CreateDir also makes no missing parents.
    EXPECT_TRUE(ForceDirectories("d:\\kestrix\\jobs")); // already there
    EXPECT_FALSE(CreateDir("d:\\kestrix\\jobs"));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_FALSE(CreateDir("d:\\missing\\child"));
    EXPECT_TRUE(CreateDir("d:\\kestrix\\Nav"));
    EXPECT_FALSE(RemoveDir("d:\\kestrix\\jobs")); // not empty
    EXPECT_TRUE(RemoveDir("d:\\kestrix\\jobs\\area1"));
    // The drive root itself cannot be removed, even though the D folder is empty at this point.
    EXPECT_FALSE(RemoveDir("d:\\"));
    EXPECT_TRUE(DirectoryExists("d:\\"));
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
    machine.MakeFile("D/RAW/RAWDATA.DB", "new");
    machine.MakeFile("D/RAW0/RAWDATA.DB", "old");
    // The target exists, so nothing moves and RAW0 keeps its old content.
    EXPECT_FALSE(RenameFile("d:\\raw", "d:\\raw0"));
    EXPECT_EQ(GetLastError(), EEXIST);
    EXPECT_EQ(machine.ReadFile("D/RAW0/RAWDATA.DB"), "old");
    EXPECT_TRUE(RenameFile("d:\\raw", "d:\\RAW1"));
    EXPECT_EQ(machine.ReadFile("D/RAW1/RAWDATA.DB"), "new");
    // A change of case only renames the entry itself.
    EXPECT_TRUE(RenameFile("d:\\raw1\\rawdata.db", "d:\\raw1\\RawData.db"));
    EXPECT_EQ(machine.ReadFile("D/RAW1/RawData.db"), "new");
    EXPECT_FALSE(RenameFile("d:\\nothing", "d:\\other"));
}

TEST_F(FileSystemTest, ReplaceMovesAFileOntoAnotherInOneStep) {
    machine.MakeFile("D/Pilots/Backup.adb", "earlier");
    machine.MakeFile("D/Pilots/Backup.adb.part", "whole copy");
    // The existing name keeps its spelling on disk.
    EXPECT_TRUE(ReplaceFile("d:\\pilots\\backup.adb.part", "d:\\PILOTS\\BACKUP.ADB"));
    EXPECT_EQ(machine.ReadFile("D/Pilots/Backup.adb"), "whole copy");
    EXPECT_FALSE(FileExists("d:\\pilots\\backup.adb.part"));
    // The target does not exist yet, so it is created under the spelling given.
    EXPECT_TRUE(ReplaceFile("d:\\pilots\\backup.adb", "d:\\pilots\\Latest.adb"));
    EXPECT_EQ(machine.ReadFile("D/Pilots/Latest.adb"), "whole copy");

    machine.MakeFile("D/Pilots/Kept.adb", "kept");
    ASSERT_EQ(FileSetAttr("d:\\pilots\\kept.adb", faReadOnly), 0);
    EXPECT_FALSE(ReplaceFile("d:\\pilots\\latest.adb", "d:\\pilots\\kept.adb"));
    EXPECT_EQ(GetLastError(), EACCES);
    EXPECT_FALSE(ReplaceFile("d:\\pilots\\missing.adb", "d:\\pilots\\latest.adb"));
    EXPECT_FALSE(ReplaceFile("d:\\pilots", "d:\\other"));
    EXPECT_EQ(machine.ReadFile("D/Pilots/Latest.adb"), "whole copy");
}

TEST_F(FileSystemTest, DeleteRespectsReadOnlyAndOpenFiles) {
    machine.MakeFile("D/a.txt", "a");
    machine.MakeFile("D/b.txt", "b");
    ASSERT_EQ(FileSetAttr("d:\\a.txt", faReadOnly), 0);
    // Reading back shows the archive bit alongside read-only.
    EXPECT_EQ(FileGetAttr("d:\\a.txt"), faReadOnly | faArchive);
    EXPECT_FALSE(DeleteFile("d:\\a.txt"));
    EXPECT_EQ(GetLastError(), EACCES);
    ASSERT_EQ(FileSetAttr("d:\\a.txt", 0), 0);
    EXPECT_TRUE(DeleteFile("d:\\A.TXT"));
    {
        // Even with fmShareDenyNone, an open stream stops both delete and rename until it goes out
        // of scope.
        TFileStream open("d:\\b.txt", fmOpenRead | fmShareDenyNone);
        EXPECT_FALSE(DeleteFile("d:\\b.txt"));
        EXPECT_FALSE(RenameFile("d:\\b.txt", "d:\\c.txt"));
    }
    EXPECT_TRUE(DeleteFile("d:\\b.txt"));
    EXPECT_FALSE(DeleteFile("d:\\b.txt"));
    EXPECT_EQ(FileGetAttr("d:\\"), faDirectory);
}

TEST_F(FileSystemTest, CopyKeepsDataDateAndRefusesToOverwriteWhenAsked) {
    machine.MakeFile("D/src.db", "payload");
    const TDateTime date = 44000.25;
    ASSERT_EQ(FileSetDate("d:\\src.db", date), 0);
    EXPECT_TRUE(CopyFile("d:\\SRC.DB", "c:\\Copy.db", true));
    EXPECT_EQ(machine.ReadFile("C/Copy.db"), "payload");
    TDateTime copied = 0;
    ASSERT_TRUE(FileAge("c:\\copy.db", copied));
    // 1e-8 of a day is under a millisecond, so the copy keeps the source's timestamp.
    EXPECT_NEAR(copied, date, 1e-8);

    machine.MakeFile("C/Copy.db", "other");
    // The third argument refuses an existing target, which keeps its old content. Passing false
    // overwrites it.
    EXPECT_FALSE(CopyFile("d:\\src.db", "c:\\copy.db", true));
    EXPECT_EQ(machine.ReadFile("C/Copy.db"), "other");
    EXPECT_TRUE(CopyFile("d:\\src.db", "c:\\copy.db", false));
    EXPECT_EQ(machine.ReadFile("C/Copy.db"), "payload");
    // Copying a file onto itself fails and must not truncate the source.
    EXPECT_FALSE(CopyFile("d:\\src.db", "d:\\src.db", false)); // onto itself
    EXPECT_EQ(machine.ReadFile("D/src.db"), "payload");
}

TEST_F(FileSystemTest, CurrentFolderAndExpansion) {
    machine.MakeFolder("D/prog");
    EXPECT_EQ(GetCurrentDir(), "C:\\");
    EXPECT_TRUE(SetCurrentDir("d:\\prog"));
    EXPECT_EQ(GetCurrentDir(), "D:\\prog");
    // Expansion starts from the current folder and keeps the trailing backslash of "sub\".
    EXPECT_EQ(ExpandFileName("..\\Kestrix\\x.db"), "D:\\Kestrix\\x.db");
    EXPECT_EQ(ExpandFileName("sub\\"), "D:\\prog\\sub\\");
    EXPECT_FALSE(SetCurrentDir("d:\\nowhere"));
    EXPECT_EQ(GetCurrentDir(), "D:\\prog");
}

TEST_F(FileSystemTest, TemporaryFilesAreNewAndUnique) {
    std::string folder = GetTempPath();
    EXPECT_EQ(folder, "C:\\TEMP\\");
    // Only the first three letters of the prefix are used ("relaybox" gives "rel"). The name ends
    // in ".tmp", and the file is created empty.
    std::string first = GetTempFileName(folder, "relaybox");
    std::string second = GetTempFileName(folder, "rel");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("C:\\TEMP\\rel", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    EXPECT_TRUE(FileExists(first));
    EXPECT_EQ(FileSizeOf(second), 0);
    EXPECT_NO_THROW(FlushFolder(folder));
    // A missing folder throws EOSError instead of returning a name.
    EXPECT_THROW(GetTempFileName("d:\\missing", "x"), EOSError);
}

} // namespace
