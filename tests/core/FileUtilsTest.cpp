/*
 * Tests the low-level file utilities on the sandbox machine. It covers collapsing and stripping
 * backslashes, waiting while handling application messages, block copying with folder creation,
 * carrying a file's date to another file, copying a folder's plain files with their dates, and
 * deleting a folder's plain files. Tests that need files, messages or a clock use
 * FileUtilsFixture, whose clock moves on by itself whenever code sleeps, so clock_.Advanced()
 * shows how long a helper waited. Several paths are passed with doubled backslashes to check that
 * the helpers collapse them before use.
 */
#include "core/FileUtils.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "tests/core/FileUtilsFixture.h"

#include <filesystem>
#include <string>

namespace {

// A fixed past file time, so a copied date differs from the time at which the copy was written.
const TDateTime kOldDate = EncodeDateTime(2001, 2, 3, 4, 5, 6, 0);

// True only when both files exist and their times differ by less than one second, which is 1/86400
// of a day.
bool SameDate(const std::string& a, const std::string& b) {
    TDateTime da = 0, db = 0;
    return FileAge(a, da) && FileAge(b, db) && std::abs(da - db) < 1.0 / 86400;
}

} // namespace

// A run of backslashes inside a path becomes one, but a leading pair for a network path is kept.
// So is a final pair: a run of four at the very end becomes two.
TEST(CollapseDoubleBackslashesTest, KeepsTheEndsAndCollapsesTheMiddle) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"\\", "\\"},
        {"ab", "ab"},
        {"d:\\\\Kestrix\\Raw", "d:\\Kestrix\\Raw"},
        {"d:\\\\\\Kestrix", "d:\\Kestrix"},           // a run of three becomes one
        {"\\\\server\\\\share", "\\\\server\\share"}, // a network path keeps its pair
        {"d:\\prog\\\\", "d:\\prog\\\\"},             // a pair at the very end stays
        {"d:\\a\\\\\\\\", "d:\\a\\\\"},               // ... but the run before it goes
    };
    for (const Case& c : cases) {
        std::string path = c.in;
        CollapseDoubleBackslashes(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// Exactly one backslash is removed from the end, so a doubled one leaves one; an empty path or one
// without a trailing backslash is unchanged.
TEST(StripTrailingBackslashTest, RemovesOneBackslash) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""}, {"d:\\x\\", "d:\\x"}, {"d:\\x\\\\", "d:\\x\\"}, {"d:\\x", "d:\\x"}};
    for (const Case& c : cases) {
        std::string path = c.in;
        StripTrailingBackslash(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

using WaitWithMessagesTest = FileUtilsFixture;

TEST_F(WaitWithMessagesTest, HandlesMessagesUntilTheTimeHasPassed) {
    // A zero wait returns false at once, without sleeping on the clock.
    EXPECT_FALSE(WaitWithMessages(0));
    EXPECT_EQ(clock_.Advanced(), 0);

    bool ran = false;
    app_.Post([&] { ran = true; });
    // With a time set, posted messages are handled while the clock runs on, and false means the
    // full time passed.
    EXPECT_FALSE(WaitWithMessages(50));
    EXPECT_TRUE(ran);
    EXPECT_GE(clock_.Advanced(), 50);
}

TEST_F(WaitWithMessagesTest, EndsAsSoonAsTheApplicationTerminates) {
    // A message that terminates the application ends the wait early with true, and PumpMessages
    // afterwards also reports the termination.
    app_.Post([&] { app_.Terminate(); });
    EXPECT_TRUE(WaitWithMessages(1000000));
    EXPECT_LT(clock_.Advanced(), 1000000);
    EXPECT_TRUE(PumpMessages());
}

using CopyFileByBlocksTest = FileUtilsFixture;

TEST_F(CopyFileByBlocksTest, CopiesEveryByteWhateverTheSize) {
    // The sizes lie on both sides of 8192 bytes and beyond twice it, and include empty and
    // single-byte files.
    for (size_t size : {0, 1, 8191, 8192, 8192 * 2 + 5}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The bytes depend on both index and size, so a stale byte or a misplaced block shows
            // up.
            bytes[i] = static_cast<char>(i * 7 + size);
        }
        machine_.MakeFile("D/src.bin", bytes);
        // The target starts longer than the small sources, so the copy must cut it short rather
        // than write over its start.
        machine_.MakeFile("C/dst.bin", "older and longer content than some of the sources");
        EXPECT_TRUE(CopyFileByBlocks("D:\\src.bin", "C:\\dst.bin")) << size;
        EXPECT_EQ(machine_.ReadFile("C/dst.bin"), bytes) << size;
    }
    EXPECT_EQ(clock_.Advanced(), 0); // the target folder was there: no wait
}

TEST_F(CopyFileByBlocksTest, MakesTheMissingFolderAndWaitsBeforeCopying) {
    machine_.MakeFile("D/src.txt", "hello");
    // The missing target folders are created and the copy waits at least 300 ms of clock time
    // first; the doubled backslashes in both paths are collapsed.
    EXPECT_TRUE(CopyFileByBlocks("D:\\\\src.txt", "C:\\new\\deeper\\\\dst.txt"));
    EXPECT_EQ(machine_.ReadFile("C/new/deeper/dst.txt"), "hello");
    EXPECT_GE(clock_.Advanced(), 300);
}

TEST_F(CopyFileByBlocksTest, GivesUpWhenTheApplicationTerminatesDuringTheWait) {
    machine_.MakeFile("D/src.txt", "hello");
    // Terminating beforehand makes the wait end at once, so the call returns false without writing
    // the target.
    app_.Terminate();
    EXPECT_FALSE(CopyFileByBlocks("D:\\src.txt", "C:\\new\\dst.txt"));
    EXPECT_FALSE(FileExists("C:\\new\\dst.txt"));
}

// A missing source raises EFOpenError and a read-only target raises EFCreateError, each naming the
// path with its backslashes collapsed; the read-only target keeps its content.
TEST_F(CopyFileByBlocksTest, FilesThatCannotBeOpenedRaiseTheFileErrors) {
    machine_.MakeFile("D/src.txt", "hello");
    machine_.MakeFile("C/locked.txt", "keep");
    ASSERT_EQ(FileSetAttr("C:\\locked.txt", faReadOnly), 0);

    try {
        CopyFileByBlocks("D:\\\\missing.txt", "C:\\dst.txt");
        ADD_FAILURE() << "no error for a missing source";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Error raised while attempting to open file D:\\missing.txt");
    }
    try {
        CopyFileByBlocks("D:\\src.txt", "C:\\locked.txt");
        ADD_FAILURE() << "no error for a target that cannot be written";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Error raised while attempting to open file C:\\locked.txt");
    }
    EXPECT_EQ(machine_.ReadFile("C/locked.txt"), "keep");
    FileSetAttr("C:\\locked.txt", 0);
}

using CopyFileDateTest = FileUtilsFixture;

TEST_F(CopyFileDateTest, TheTargetTakesTheSourceDate) {
    machine_.MakeFile("D/src.txt", "a");
    machine_.MakeFile("C/dst.txt", "b");
    ASSERT_EQ(FileSetDate("D:\\src.txt", kOldDate), 0);
    // Only the target's time changes, not its content; a missing source raises EFOpenError and a
    // missing target EFCreateError.
    CopyFileDate("D:\\src.txt", "C:\\\\dst.txt");
    EXPECT_TRUE(SameDate("D:\\src.txt", "C:\\dst.txt"));
    EXPECT_EQ(machine_.ReadFile("C/dst.txt"), "b");

    EXPECT_THROW(CopyFileDate("D:\\missing.txt", "C:\\dst.txt"), EFOpenError);
    EXPECT_THROW(CopyFileDate("D:\\src.txt", "C:\\missing.txt"), EFCreateError);
}

using FolderFilesTest = FileUtilsFixture;

TEST_F(FolderFilesTest, CopyFolderWithDatesTakesThePlainFilesOfOneLevel) {
    struct Case {
        const char* source;
        const char* target;
    };
    // Plain paths and paths with doubled or trailing backslashes must give the same result.
    const Case cases[] = {{"D:\\src", "C:\\dst"}, {"D:\\\\src\\", "C:\\dst\\\\"}};
    for (const Case& c : cases) {
        // The target is removed before each case, so every file seen was copied by that case's
        // call.
        std::filesystem::remove_all(machine_.Native("C/dst"));
        machine_.MakeFile("D/src/a.txt", "A");
        machine_.MakeFile("D/src/B.DAT", "BB");
        machine_.MakeFile("D/src/.hidden", "H");
        machine_.MakeFile("D/src/sub/c.txt", "C");
        ASSERT_EQ(FileSetDate("D:\\src\\a.txt", kOldDate), 0);

        CopyFolderWithDates(c.source, c.target);

        EXPECT_EQ(machine_.ReadFile("C/dst/a.txt"), "A") << c.source;
        EXPECT_EQ(machine_.ReadFile("C/dst/B.DAT"), "BB") << c.source;
        EXPECT_TRUE(SameDate("D:\\src\\a.txt", "C:\\dst\\a.txt")) << c.source;
        // The dot-named file is not copied and the subfolder is not created.
        EXPECT_FALSE(std::filesystem::exists(machine_.Native("C/dst/.hidden"))) << c.source;
        EXPECT_FALSE(DirectoryExists("C:\\dst\\sub")) << c.source;
    }
}

// A source with no plain files, or a missing one, creates no target folder.
TEST_F(FolderFilesTest, CopyFolderWithDatesOfAFolderWithoutFilesDoesNothing) {
    machine_.MakeFolder("D/empty/sub");
    CopyFolderWithDates("D:\\empty", "C:\\dst");
    CopyFolderWithDates("D:\\missing", "C:\\dst");
    EXPECT_FALSE(DirectoryExists("C:\\dst"));
}

// Only plain files of one level are deleted: the dot-named file, the read-only one and the
// subfolder's file remain, and the path may end in a backslash.
TEST_F(FolderFilesTest, DeleteFolderFilesLeavesFoldersHiddenAndProtectedFiles) {
    machine_.MakeFile("D/f/a.txt");
    machine_.MakeFile("D/f/b.txt");
    machine_.MakeFile("D/f/.hidden");
    machine_.MakeFile("D/f/locked.txt");
    machine_.MakeFile("D/f/sub/c.txt");
    ASSERT_EQ(FileSetAttr("D:\\f\\locked.txt", faReadOnly), 0);

    DeleteFolderFiles("D:\\f\\");

    EXPECT_FALSE(FileExists("D:\\f\\a.txt"));
    EXPECT_FALSE(FileExists("D:\\f\\b.txt"));
    EXPECT_TRUE(std::filesystem::exists(machine_.Native("D/f/.hidden")));
    EXPECT_TRUE(FileExists("D:\\f\\locked.txt"));
    EXPECT_TRUE(FileExists("D:\\f\\sub\\c.txt"));
    FileSetAttr("D:\\f\\locked.txt", 0);
}
