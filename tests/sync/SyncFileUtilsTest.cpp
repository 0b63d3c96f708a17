/*
 * Tests the sync file helpers on the fixture's sandbox machine, through Windows-style drive paths.
 * It covers subfolder listings, recursive copy and delete of folder trees, the check on entry
 * names that would leave their folder, the numbered-backup range search and the CRC-32 text of a
 * whole stream. Several tests route the globals' DebugHook into a vector through TGlobalsScope, to
 * see what the helpers report when they skip or fail on an entry. Files made read-only to force a
 * failure have their attributes cleared at the end.
 */
#include "sync/SyncFileUtils.h"

#include "core/Crc32.h"
#include "core/TSkyrowGlobals.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"
#include "platform/rtl/Format.h"
#include "tests/core/FileUtilsFixture.h"
#include "tests/sync/SyncTestUtil.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class SyncFileUtilsTest : public FileUtilsFixture {
protected:
    // D:\tree\A\B\C, D:\tree\A\d, D:\tree\E (and a hidden folder that stays out).
    void MakeTree() {
        machine_.MakeFolder("D/tree/A/B/C");
        machine_.MakeFolder("D/tree/A/d");
        machine_.MakeFolder("D/tree/E");
        machine_.MakeFolder("D/tree/.hidden");
        machine_.MakeFile("D/tree/top.txt", "top");
    }
};

} // namespace

TEST_F(SyncFileUtilsTest, ListingsPutSubfoldersBeforeTheirParents) {
    MakeTree();
    Strings full = {"kept"};
    // The listing appends after the entry already in the vector, and each folder comes after all
    // of its subfolders.
    ListSubfolderTree("D:\\tree\\", full);
    EXPECT_EQ(full, (Strings{"kept", "D:\\tree\\A\\B\\C", "D:\\tree\\A\\B", "D:\\tree\\A\\d",
                             "D:\\tree\\A", "D:\\tree\\E"}));

    Strings relative;
    // The same order, relative to a root given without a trailing backslash, with the hidden
    // folder left out.
    ListRelativeSubfolders("", "D:\\tree", relative);
    EXPECT_EQ(relative, (Strings{"A\\B\\C", "A\\B", "A\\d", "A", "E"}));
}

TEST_F(SyncFileUtilsTest, CopyFolderTreeRebuildsEveryFileAtItsRelativePlace) {
    const TDateTime old = EncodeDateTime(2003, 4, 5, 6, 7, 8, 0);
    machine_.MakeFile("D/src/root.txt", "r");
    machine_.MakeFile("D/src/one/a.txt", "a");
    machine_.MakeFile("D/src/one/two/b.txt", "b");
    machine_.MakeFile("D/src/one/two/three/c.txt", "c");
    machine_.MakeFolder("D/src/empty");
    ASSERT_EQ(FileSetDate("D:\\src\\one\\two\\three\\c.txt", old), 0);

    // The doubled backslash in the source and the trailing one in the target must both still give
    // the right relative paths.
    CopyFolderTree("D:\\\\src", "C:\\copy\\");

    EXPECT_EQ(machine_.ReadFile("C/copy/root.txt"), "r");
    EXPECT_EQ(machine_.ReadFile("C/copy/one/a.txt"), "a");
    EXPECT_EQ(machine_.ReadFile("C/copy/one/two/b.txt"), "b");
    EXPECT_EQ(machine_.ReadFile("C/copy/one/two/three/c.txt"), "c");
    TDateTime copied = 0;
    ASSERT_TRUE(FileAge("C:\\copy\\one\\two\\three\\c.txt", copied));
    // The tolerance is one second, since TDateTime counts in days; the copy keeps the file's
    // modification time.
    EXPECT_NEAR(copied, old, 1.0 / 86400);
    EXPECT_FALSE(DirectoryExists("C:\\copy\\empty")); // only file copies make folders
}

TEST_F(SyncFileUtilsTest, CopyFolderTreeStopsQuietlyAtAFailedCopy) {
    machine_.MakeFile("D/src/a.txt", "a");
    machine_.MakeFile("D/src/sub/b.txt", "b");
    machine_.MakeFile("D/src/sub/c.txt", "c");
    machine_.MakeFile("C/copy/sub/b.txt", "locked");
    ASSERT_EQ(FileSetAttr("C:\\copy\\sub\\b.txt", faReadOnly), 0);

    // The read-only target makes the copy of sub\b.txt fail without throwing, and the walk ends
    // there.
    EXPECT_NO_THROW(CopyFolderTree("D:\\src", "C:\\copy"));

    EXPECT_EQ(machine_.ReadFile("C/copy/sub/b.txt"), "locked");
    EXPECT_FALSE(FileExists("C:\\copy\\sub\\c.txt")); // after the failure
    // The copy has handled the sub folder before the top folder's files, so a.txt is never reached
    // either.
    EXPECT_FALSE(FileExists("C:\\copy\\a.txt"));      // the top folder comes last
    FileSetAttr("C:\\copy\\sub\\b.txt", 0);
}

TEST_F(SyncFileUtilsTest, DeleteFolderTreeGoesOnPastAFolderItCannotRemove) {
    TGlobalsScope globals;
    Strings debug;
    globals->DebugHook = [&](const std::string& text) { debug.push_back(text); };
    MakeTree();
    machine_.MakeFile("D/tree/A/B/C/c.txt", "c");
    machine_.MakeFile("D/tree/E/stuck.txt", "e");
    ASSERT_EQ(FileSetAttr("D:\\tree\\E\\stuck.txt", faReadOnly), 0);

    // stuck.txt being read-only keeps E from being removed. The walk still removes A with its
    // subfolders and the top-level file, keeps the root folder, and reports E once through
    // DebugHook.
    DeleteFolderTree("D:\\tree\\");

    EXPECT_FALSE(DirectoryExists("D:\\tree\\A"));
    EXPECT_TRUE(FileExists("D:\\tree\\E\\stuck.txt"));
    EXPECT_FALSE(FileExists("D:\\tree\\top.txt"));
    EXPECT_TRUE(DirectoryExists("D:\\tree"));
    EXPECT_EQ(debug, (Strings{"Could't remove directory in D:\\tree folder:  D:\\tree\\E"}));
    FileSetAttr("D:\\tree\\E\\stuck.txt", 0);
}

TEST_F(SyncFileUtilsTest, NamesThatWouldLeaveTheirFolderAreNeverFollowed) {
    // Plain names, even ones starting with dots, stay inside. Empty, ".", "..", either slash, a
    // drive colon or a climbing path do not.
    const std::pair<const char*, bool> names[] = {
        {"RAWDATA.DB", true}, {"..data", true}, {"", false},
        {".", false},         {"..", false},    {"a\\b", false},
        {"a/b", false},       {"c:x", false},   {"x\\..\\..\\prog", false},
    };
    for (const auto& [name, inside] : names) {
        EXPECT_EQ(IsNameInsideFolder(name), inside) << name;
    }

    TGlobalsScope globals;
    Strings debug;
    globals->DebugHook = [&](const std::string& text) { debug.push_back(text); };
    // Names a file system of another kind can hold: on the stick they would
    // reach the card's program, on the card a file beside the folder.
    machine_.MakeFile("D/prog/skyrow32.exe", "program");
    machine_.MakeFile("D/src/Job/ok.db", "ok");
    // The sandbox holds this as one file whose name contains backslashes; read as a Windows path,
    // it would climb up to D:\prog.
    machine_.MakeFile("D/src/Job/x\\..\\..\\..\\..\\prog\\skyrow32.exe", "from the stick");
    machine_.MakeFolder("D/src/a:\\..\\..");
    // Such entries come back relative to the scanned root in no set order, hence the sort.
    Strings leaving = NamesLeavingFolder("D:\\src\\");
    std::sort(leaving.begin(), leaving.end());
    EXPECT_EQ(leaving, (Strings{"Job\\x\\..\\..\\..\\..\\prog\\skyrow32.exe", "a:\\..\\.."}));

    // The ordinary file is copied, but the escaping name must not overwrite the program.
    CopyFolderTree("D:\\src", "D:\\Kestrix\\new");
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/new/Job/ok.db"), "ok");
    EXPECT_EQ(machine_.ReadFile("D/prog/skyrow32.exe"), "program");

    machine_.MakeFile("D/keep.db", "beside the folder");
    machine_.MakeFile("D/tree/x\\..\\..\\keep.db", "in the folder");
    DeleteFolderTree("D:\\tree");
    EXPECT_EQ(machine_.ReadFile("D/keep.db"), "beside the folder");
    // Over the copy and the delete, the hook collects three reports.
    EXPECT_EQ(debug.size(), 3u) << testing::PrintToString(debug);
}

TEST_F(SyncFileUtilsTest, FindNumberedFileRangeCountsOnlyNumberedNames) {
    struct Case {
        Strings files;
        int lowest, highest;
    };
    // Lowest starts at 10000 and highest at -1, and only matching numbered files move them. For
    // example, KestCardBackup20000.adb alone gives 10000 and 20000. Prefix and extension match
    // regardless of case; names with no number, a minus sign, another extension or a trailing
    // suffix are ignored.
    const Case cases[] = {
        {{}, 10000, -1},
        {{"KestCardBackup0.adb", "KestCardBackup7.adb", "KestCardBackup20000.adb"}, 0, 20000},
        {{"KestCardBackup20000.adb"}, 10000, 20000},
        {{"KestCardBackup.adb", "KestCardBackupCopy.adb", "KestCardBackup-1.adb"}, 10000, -1},
        {{"kestcardbackup3.ADB", "KestCardBackup12.adb", "KestCardBackup5.txt"}, 3, 12},
        {{"Other4.adb", "KestCardBackup8.adb.old"}, 10000, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = "D/Archive" + std::to_string(n);
        machine_.MakeFolder(folder);
        for (const std::string& name : c.files) {
            machine_.MakeFile(folder + "/" + name);
        }
        machine_.MakeFolder(folder + "/KestCardBackup9.adb"); // a folder never counts
        // Both outputs start at 0, so the expected values show the function sets them itself.
        int lowest = 0, highest = 0;
        FindNumberedFileRange("D:\\Archive" + std::to_string(n) + "\\", "KestCardBackup", "adb",
                              lowest, highest);
        EXPECT_EQ(lowest, c.lowest) << n;
        EXPECT_EQ(highest, c.highest) << n;
        ++n;
    }
}

TEST_F(SyncFileUtilsTest, FileCrc32TextCoversTheWholeFile) {
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 251);
    }
    machine_.MakeFile("D/abc.db", "abc");
    machine_.MakeFile("D/empty.db", "");
    machine_.MakeFile("D/big.db", big);

    TFileStream abc("D:\\abc.db", fmOpenRead | fmShareExclusive);
    abc.Seek(0, TSeekOrigin::soEnd); // read from the start wherever the stream stands
    EXPECT_EQ(FileCrc32Text(abc), "CA6598D0");
    TFileStream empty("D:\\empty.db", fmOpenRead | fmShareExclusive);
    EXPECT_EQ(FileCrc32Text(empty), "00000000");

    // The expected text comes from UpdateCrc32 over the same 200000 bytes with a zeroed register,
    // so the stream's CRC must cover the whole file.
    Crc32Register = 0;
    UpdateCrc32(big.data(), static_cast<int64_t>(big.size()));
    const std::string expected = Format("%.8x", Crc32Register);
    TFileStream whole("D:\\big.db", fmOpenRead | fmShareExclusive);
    EXPECT_EQ(FileCrc32Text(whole), expected);
}
