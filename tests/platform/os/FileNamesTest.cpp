/*
 * Checks the pure string functions that split, rebuild and compare Windows-style paths, and
 * TWinPath::Parse, which resolves a path against a current folder into a drive-qualified form. The
 * splitting functions accept both backslash and forward slash as separators. Parse throws
 * EInvalidPath for anything that cannot name a local Windows path.
 */
#include "platform/os/FileNames.h"

#include "platform/os/EOSError.h"
#include "platform/os/TWinPath.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, TakeWindowsPathsApart) {
    struct Case {
        const char* path;
        const char* filePath;
        const char* fileDir;
        const char* name;
        const char* ext;
        const char* drive;
    };
    // ExtractFilePath keeps the trailing separator and ExtractFileDir drops it, except at a drive
    // root such as "d:\". The extension comes from the last dot of the name only, so a dot in a
    // folder name yields none. "d:x" is drive-relative: it has a drive but no separator.
    const Case cases[] = {
        {"d:\\Kestrix\\Raw\\RAWDATA.DB", "d:\\Kestrix\\Raw\\", "d:\\Kestrix\\Raw", "RAWDATA.DB",
         ".DB", "d:"},
        {"d:\\x.db", "d:\\", "d:\\", "x.db", ".db", "d:"},
        {"RAWDATA.DB", "", "", "RAWDATA.DB", ".DB", ""},
        {"d:x", "d:", "d:", "x", "", "d:"},
        {"c:\\KestBack\\", "c:\\KestBack\\", "c:\\KestBack", "", "", "c:"},
        {"d:\\dir.v2\\file", "d:\\dir.v2\\", "d:\\dir.v2", "file", "", "d:"},
        {"d:/Kestrix/a.b.txt", "d:/Kestrix/", "d:/Kestrix", "a.b.txt", ".txt", "d:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.fileDir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
        EXPECT_EQ(ExtractFileDrive(c.path), c.drive) << c.path;
    }
}

TEST(FileNames, ChangeExtensionsAndTrailingBackslashes) {
    EXPECT_EQ(ChangeFileExt("d:\\Kestrix\\RAWDATA.DB", ".PX"), "d:\\Kestrix\\RAWDATA.PX");
    EXPECT_EQ(ChangeFileExt("d:\\dir.v2\\file", ".txt"), "d:\\dir.v2\\file.txt");
    // An empty new extension strips the old one. A name without an extension gets the new one
    // appended.
    EXPECT_EQ(ChangeFileExt("a.db", ""), "a");
    EXPECT_EQ(IncludeTrailingBackslash("c:\\temp"), "c:\\temp\\");
    EXPECT_EQ(IncludeTrailingBackslash("c:\\temp\\"), "c:\\temp\\");
    // An empty string becomes a lone backslash rather than staying empty.
    EXPECT_EQ(IncludeTrailingBackslash(""), "\\");
    EXPECT_EQ(ExcludeTrailingBackslash("c:\\temp\\"), "c:\\temp");
    EXPECT_EQ(ExcludeTrailingBackslash("c:\\temp"), "c:\\temp");
    // Comparison ignores case for the accented letter too, not just for ASCII.
    EXPECT_TRUE(SameFileName("d:\\Kestrix\\CAF\xC9", "D:\\KESTRIX\\caf\xE9"));
    EXPECT_FALSE(SameFileName("d:\\a", "d:\\b"));
}

TEST(TWinPath, ParsesAgainstTheCurrentFolder) {
    struct Case {
        const char* path;
        const char* current;
        const char* expected;
    };
    // The drive letter comes out upper-case while folder and file names keep the case given. A
    // root-relative path takes the current folder's drive. A bare "c:" on another drive means that
    // drive's root, while a bare "d:" on the current drive means the current folder.
    const Case cases[] = {
        {"d:\\KESTRIX\\Raw\\rawdata.db", "C:\\", "D:\\KESTRIX\\Raw\\rawdata.db"},
        {"\\Kestrix\\x", "D:\\prog", "D:\\Kestrix\\x"},
        {"x.txt", "D:\\prog", "D:\\prog\\x.txt"},
        {"..\\Kestrix", "D:\\prog", "D:\\Kestrix"},
        {"d:/a//b/./c/..", "C:\\", "D:\\a\\b"},
        {"c:", "D:\\prog", "C:\\"},
        {"d:", "D:\\prog", "D:\\prog"},
        {"d:\\", "C:\\", "D:\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TWinPath::Parse(c.path, c.current).ToString(), c.expected) << c.path;
    }
}

TEST(TWinPath, RejectsWhatNoWindowsPathCanBe) {
    // The inputs cover an empty path, a UNC share, ".." climbing above the root, wildcards, a
    // colon inside a name, a quote and a control character.
    for (const char* bad : {"", "\\\\server\\share\\x", "d:\\a\\..\\..", "d:\\a*b", "d:\\a?",
                            "d:\\a:b", "d:\\a\"b", "d:\\a\tb"}) {
        EXPECT_THROW(TWinPath::Parse(bad, "C:\\"), EInvalidPath) << bad;
    }
}

} // namespace
