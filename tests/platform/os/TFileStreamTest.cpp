/*
 * Exercises TFileStream on a sandbox with drives C and D. It covers reading, writing, seeking and
 * cutting, Windows share modes between opens in one process and across a fork, error messages
 * naming operation, path and cause, region locks, file dates, and unnamed temporary files. Paths
 * are given as Windows paths in any case and resolve into the sandbox folders, and Native or
 * NativeName gives the host path. Streams are held in blocks or loop bodies, so the end of the
 * scope closes the file and releases its share mode.
 */
#include "platform/os/TFileStream.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TSandboxMachine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TFileStreamTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"CD"};
};

TEST_F(TFileStreamTest, WritesReadsSeeksAndCuts) {
    machine.MakeFolder("D/Kestrix");
    {
        TFileStream file("d:\\KESTRIX\\Data.bin", fmCreate);
        file.WriteBuffer("abcdefgh", 8);
        EXPECT_EQ(file.Size(), 8);
        file.Seek(2, TSeekOrigin::soBeginning);
        char two[2];
        file.ReadBuffer(two, 2);
        EXPECT_EQ(std::string(two, 2), "cd");
        // Seeking -1 from the end of the 8 bytes gives position 7.
        EXPECT_EQ(file.Seek(-1, TSeekOrigin::soEnd), 7);
        // Cutting to 5 while the position is 7 pulls the position back to the new end, as the next
        // check shows.
        file.SetSize(5);
        EXPECT_EQ(file.Position(), 5);
        char rest[8];
        // At the end Read returns 0 bytes, but ReadBuffer must get every byte asked for, so even
        // one byte throws EReadError.
        EXPECT_EQ(file.Read(rest, 8), 0);
        EXPECT_THROW(file.ReadBuffer(rest, 1), EReadError);
        file.Flush();
    }
    EXPECT_EQ(machine.ReadFile("D/Kestrix/Data.bin"), "abcde");
    // Opened in another case, the stream still names the file as it was created, "Data.bin".
    TFileStream again("d:\\kestrix\\data.bin", fmOpenReadWrite | fmShareDenyNone);
    EXPECT_EQ(again.NativeName(), machine.Native("D/Kestrix/Data.bin"));
}

TEST_F(TFileStreamTest, CreateEmptiesAnExistingFileOnlyWhenSharingAllows) {
    machine.MakeFile("D/x.db", "keep me");
    TFileStream holder("d:\\x.db", fmOpenRead | fmShareDenyWrite);
    // fmCreate would empty the file, but the holder denies writing, so the open throws and "keep
    // me" survives.
    EXPECT_THROW(TFileStream("d:\\x.db", fmCreate), ESharingViolation);
    EXPECT_EQ(machine.ReadFile("D/x.db"), "keep me");
}

TEST_F(TFileStreamTest, ShareModesDecideWhetherASecondOpenSucceeds) {
    machine.MakeFile("D/t.db", "x");
    struct Case {
        uint32_t first;
        uint32_t second;
        bool allowed;
    };
    // The first stream stays open while the second tries. The second open fails if either stream's
    // share mode denies the other's access: read-write then deny-write fails because the first
    // already writes, while deny-read then write-only succeeds because the second does not read.
    // fmShareCompat refuses even a deny-none open.
    const Case cases[] = {
        {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, false},
        {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
        {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
        {fmOpenReadWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
        {fmOpenReadWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
        {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyRead, true},
    };
    for (const auto& c : cases) {
        // The first stream closes at the end of each pass, so every case starts with the file
        // free.
        TFileStream first("d:\\t.db", c.first);
        bool opened = true;
        try {
            TFileStream second("D:\\T.DB", c.second);
        } catch (const ESharingViolation&) {
            opened = false;
        }
        EXPECT_EQ(opened, c.allowed) << std::hex << c.first << " then " << c.second;
    }
    // Once the holder is gone, the file opens in any mode.
    EXPECT_NO_THROW(TFileStream("d:\\t.db", fmOpenReadWrite | fmShareExclusive));
}

TEST_F(TFileStreamTest, SharingHoldsBetweenProcesses) {
    machine.MakeFile("D/t.db", "x");
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The child holds the file with deny-write; the "ready" pipe tells the parent the hold is in
    // place, and the "done" pipe keeps the child alive until the parent has checked.
    pid_t child = fork();
    if (child == 0) {
        TFileStream held("d:\\t.db", fmOpenReadWrite | fmShareDenyWrite);
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(done[0], &byte, 1);
        // _exit skips atexit handlers and static destructors, so the forked copy of the test
        // process ends without running them.
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_THROW(TFileStream("d:\\t.db", fmOpenWrite | fmShareDenyNone), ESharingViolation);
    EXPECT_NO_THROW(TFileStream("d:\\t.db", fmOpenRead | fmShareDenyNone));
    // DeleteFile refuses a file another process holds open and returns false.
    EXPECT_FALSE(DeleteFile("d:\\t.db")); // open elsewhere
    (void)!write(done[1], &byte, 1);
    int status = 0;
    waitpid(child, &status, 0);
    // After waitpid the child is gone, so even an exclusive open succeeds.
    EXPECT_NO_THROW(TFileStream("d:\\t.db", fmOpenWrite | fmShareExclusive));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

TEST_F(TFileStreamTest, FailuresSayWhatAndWhere) {
    machine.MakeFile("D/ro.db", "x");
    // The read-only attribute makes every write or create fail with "access is denied", while a
    // plain read still opens (checked below).
    ASSERT_EQ(FileSetAttr("d:\\ro.db", faReadOnly), 0);
    struct Case {
        const char* path;
        uint32_t mode;
        const char* expected;
    };
    const Case cases[] = {
        {"d:\\missing.db", fmOpenRead,
         "Cannot open file d:\\missing.db: No such file or directory"},
        {"d:\\nofolder\\x.db", fmCreate,
         "Cannot create file d:\\nofolder\\x.db: No such file or directory"},
        {"e:\\x.db", fmOpenRead, "Cannot open file e:\\x.db: Drive E: does not exist"},
        {"d:\\ro.db", fmOpenReadWrite, "Cannot open file d:\\ro.db: access is denied"},
        {"d:\\ro.db", fmCreate, "Cannot create file d:\\ro.db: access is denied"},
    };
    for (const auto& c : cases) {
        try {
            TFileStream file(c.path, c.mode);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const EOSError& e) {
            // rfind with position 0 checks only that the message starts with the expected text;
            // more detail may follow.
            EXPECT_EQ(e.Message().rfind(c.expected, 0), 0u) << e.Message();
        }
    }
    EXPECT_THROW(TFileStream("d:\\..\\..\\etc\\passwd", fmOpenRead), EInvalidPath);
    EXPECT_NO_THROW(TFileStream("d:\\ro.db", fmOpenRead));
    // CreateNew refuses a file that already exists, here the read-only one.
    EXPECT_THROW(TFileStream::CreateNew("d:\\ro.db"), EFCreateError);
}

TEST_F(TFileStreamTest, RegionLocksHoldBetweenOpens) {
    TFileStream first("d:\\db.adb", fmCreate | fmShareDenyNone);
    TFileStream second("d:\\db.adb", fmOpenReadWrite | fmShareDenyNone);
    EXPECT_TRUE(first.LockRegion(100, 10));
    EXPECT_TRUE(second.IsRegionLocked(105, 1));
    // A stream's own lock is not reported as locked to itself; the second call checks only other
    // holders.
    EXPECT_FALSE(first.IsRegionLocked(105, 1)); // its own lock does not count
    // 109 to 113 overlaps the first lock's last byte, 109; a lock starting at 110 lies just past
    // it and succeeds.
    EXPECT_FALSE(second.LockRegion(109, 5));
    EXPECT_TRUE(second.LockRegion(110, 5));
    first.UnlockRegion(100, 10);
    EXPECT_FALSE(second.IsRegionLocked(100, 10));
    EXPECT_THROW(first.LockRegion(TFileStream::kReservedLockOffset, 1), EOSError);
}

TEST_F(TFileStreamTest, KeepsItsDate) {
    TFileStream file("c:\\dated.txt", fmCreate);
    const TDateTime date = 45000.5 + 1.0 / 86400; // 15 Mar 2023 12:00:01
    file.SetDate(date);
    // The tolerance of 1e-8 day is under a millisecond, so the one second past noon has to come
    // back intact.
    EXPECT_NEAR(file.Date(), date, 1e-8);
}

} // namespace

// A temporary file has no name from the start, so nothing of it is left in
// the folder whatever ends the process; it reads and writes as any file.
TEST_F(TFileStreamTest, TemporaryFilesHaveNoName) {
    machine.MakeFolder("C/TEMP");
    {
        // The stream is created in C:\TEMP and gets no name there; the prefix is given but, as the
        // checks show, no file with it appears.
        TFileStream file = TFileStream::CreateTemporary("C:\\TEMP\\", "QLM");
        file.WriteBuffer("abcdefgh", 8);
        file.SetPosition(3);
        char two[2];
        file.ReadBuffer(two, 2);
        EXPECT_EQ(std::string(two, 2), "de");
        EXPECT_EQ(file.Size(), 8);
        struct stat info {};
        ASSERT_EQ(fstat(file.Handle(), &info), 0);
        // No link count means no folder holds the file; mode 0600 limits it to its owner.
        EXPECT_EQ(info.st_nlink, 0u);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(std::filesystem::is_empty(machine.Native("C/TEMP")));
    }
    try {
        TFileStream::CreateTemporary("C:\\missing", "QLM");
        ADD_FAILURE() << "made a file in a missing folder";
    } catch (const EFCreateError& e) {
        // The message quotes the folder as the caller wrote it, followed by the cause.
        EXPECT_EQ(e.Message().rfind("Cannot create a temporary file in C:\\missing: ", 0), 0u)
            << e.Message();
    }
    // The sandbox maps only C and D, so E is refused as unmapped before any file is tried.
    EXPECT_THROW(TFileStream::CreateTemporary("e:\\", "QLM"), EDriveNotMapped);
}
