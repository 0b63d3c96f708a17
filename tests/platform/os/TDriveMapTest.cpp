/*
 * Tests how TDriveMap turns Windows paths into native paths inside the sandbox's drive folders,
 * and back again. Resolve walks each name with a case-insensitive match against the disk and
 * returns the on-disk spelling (Native), the normalised Windows form (Windows) and whether the
 * path exists. Paths and links that would leave their drive folder throw EInvalidPath.
 * TDriveMap::Current reflects the sandbox most recently set up.
 */
#include "platform/os/TDriveMap.h"

#include "platform/os/EOSError.h"
#include "platform/os/TSandboxMachine.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

class TDriveMapTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"CD"};
    // Declared after machine, so it is taken only once the sandbox is installed.
    std::shared_ptr<const TDriveMap> map = TDriveMap::Current();
};

TEST_F(TDriveMapTest, ResolvesEachNameWithoutRegardToCase) {
    machine.MakeFile("D/Kestrix/RAW/RAWDATA.DB", "x");
    auto resolved = map->Resolve("d:\\KESTRIX\\Raw\\rawdata.db");
    EXPECT_TRUE(resolved.Exists);
    EXPECT_EQ(resolved.Native, machine.Native("D/Kestrix/RAW/RAWDATA.DB"));
    // The Windows form keeps the case typed, but upper-cases the drive letter.
    EXPECT_EQ(resolved.Windows, "D:\\KESTRIX\\Raw\\rawdata.db");

    EXPECT_EQ(map->Resolve("D:/kestrix/raw/../RAW/./RawData.db").Native, resolved.Native);
}

TEST_F(TDriveMapTest, MissingNamesKeepTheCaseGiven) {
    machine.MakeFolder("D/Kestrix");
    auto resolved = map->Resolve("d:\\KESTRIX\\NewJob\\Area.DB");
    EXPECT_FALSE(resolved.Exists);
    // Existing parts take the disk's spelling ("Kestrix"), and the missing ones keep the spelling
    // given.
    EXPECT_EQ(resolved.Native, machine.Native("D/Kestrix/NewJob/Area.DB"));
}

TEST_F(TDriveMapTest, PrefersTheExactSpellingAmongCaseVariants) {
    machine.MakeFolder("D/raw");
    machine.MakeFolder("D/RAW");
    EXPECT_EQ(map->Resolve("d:\\RAW").Native, machine.Native("D/RAW"));
    EXPECT_EQ(map->Resolve("d:\\raw").Native, machine.Native("D/raw"));
    // With no exact match, the first variant in byte order wins; upper-case letters sort below
    // lower-case ones.
    EXPECT_EQ(map->Resolve("d:\\Raw").Native, machine.Native("D/RAW")); // first in byte order
}

TEST_F(TDriveMapTest, MatchesAccentedNamesStoredAsUtf8) {
    machine.MakeFolder("D/caf\xC3\xA9");                  // "café" on disk
    auto resolved = map->Resolve("d:\\CAF\xC9\\new.txt"); // "CAFÉ" in Windows-1252
    EXPECT_EQ(resolved.Native, machine.Native("D/caf\xC3\xA9/new.txt"));
    EXPECT_EQ(map->ToWindows(machine.Native("D/caf\xC3\xA9")), "D:\\caf\xE9");
}

TEST_F(TDriveMapTest, RelativePathsStartFromTheCurrentFolder) {
    machine.MakeFile("D/prog/skyrow32.exe");
    machine.MakeFile("D/Kestrix/error.txt");
    EXPECT_EQ(map->Resolve("skyrow32.exe", "D:\\PROG").Native,
              machine.Native("D/prog/skyrow32.exe"));
    EXPECT_EQ(map->Resolve("..\\kestrix\\ERROR.TXT", "d:\\prog").Native,
              machine.Native("D/Kestrix/error.txt"));
    EXPECT_EQ(map->Resolve("\\Kestrix\\error.txt", "D:\\prog").Native,
              machine.Native("D/Kestrix/error.txt"));
    // Another drive's relative path starts at that drive's root.
    EXPECT_EQ(map->Resolve("c:x.txt", "D:\\prog").Native, machine.Native("C/x.txt"));
}

TEST_F(TDriveMapTest, UnmappedOrMissingDrivesDoNotExist) {
    EXPECT_THROW(map->Resolve("e:\\Kestrix"), EDriveNotMapped);
    // C is still empty, so remove succeeds. The drive stays mapped but its folder is gone, which
    // gives a "not ready" error instead of EDriveNotMapped.
    std::filesystem::remove(machine.Native("C"));
    try {
        map->Resolve("c:\\temp\\x");
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_NE(e.Message().find("Drive C: is not ready"), std::string::npos) << e.Message();
    }
}

TEST_F(TDriveMapTest, PathsCannotLeaveTheirDriveFolder) {
    machine.MakeFolder("D/Kestrix");
    // These cover ".." above the root in absolute, root-relative and relative forms, each checked
    // against current folder D:\Kestrix.
    for (const char* bad : {"d:\\..\\C\\x", "d:\\Kestrix\\..\\..\\etc", "\\..\\x", "..\\..\\x"}) {
        EXPECT_THROW(map->Resolve(bad, "D:\\Kestrix"), EInvalidPath) << bad;
    }
    // Links are judged by where they point. One leads out of the sandbox, one dangles at a path
    // inside another drive's folder, and one loops back within D.
    std::filesystem::create_directory_symlink("/etc", machine.Native("D/Kestrix/out"));
    std::filesystem::create_symlink("../../C/nowhere", machine.Native("D/Kestrix/dangling"));
    std::filesystem::create_directory_symlink("../Kestrix", machine.Native("D/Kestrix/loop"));
    EXPECT_THROW(map->Resolve("d:\\kestrix\\OUT\\passwd"), EInvalidPath);
    EXPECT_THROW(map->Resolve("d:\\kestrix\\dangling"), EInvalidPath);
    EXPECT_TRUE(map->Resolve("d:\\kestrix\\loop").Exists);
}

TEST_F(TDriveMapTest, MapsRealPathsBackToTheirDrive) {
    machine.MakeFile("D/prog/skyrow32.exe");
    EXPECT_EQ(map->ToWindows(machine.Native("D/prog/skyrow32.exe")), "D:\\prog\\skyrow32.exe");
    EXPECT_EQ(map->ToWindows(machine.Native("D/prog/not-yet.txt")), "D:\\prog\\not-yet.txt");
    // A drive folder itself maps to that drive's root. A path under no drive folder gives nullopt.
    EXPECT_EQ(map->ToWindows(machine.Native("C")), "C:\\");
    EXPECT_EQ(map->ToWindows("/usr/bin"), std::nullopt);
    EXPECT_EQ(map->ProgramPath(), std::nullopt); // the test program lies on no drive
}

TEST_F(TDriveMapTest, NativePathsAreUsedAsGiven) {
    // An absolute native path bypasses the drive mapping.
    auto resolved = map->Resolve(machine.Native("D"));
    EXPECT_TRUE(resolved.Exists);
    EXPECT_EQ(resolved.Native, machine.Native("D"));
}

TEST(TDriveMapCurrent, FollowsTheInstalledConfiguration) {
    {
        TSandboxMachine first{"C"};
        // Each Current call reflects the sandbox alive at that moment. After the first is
        // destroyed, only D is mapped.
        EXPECT_TRUE(TDriveMap::Current()->IsMapped('C'));
        EXPECT_FALSE(TDriveMap::Current()->IsMapped('D'));
    }
    TSandboxMachine second{"D"};
    EXPECT_FALSE(TDriveMap::Current()->IsMapped('C'));
    // Folder accepts the drive letter in lower case.
    EXPECT_EQ(TDriveMap::Current()->Folder('d'), second.Native("D"));
}

} // namespace
