/*
 * Checks the Windows-style file search over a sandboxed drive D: first MatchesMask alone against a
 * table of names and masks, then FindFirst, FindNext and FindClose listing a folder. The fixture
 * fills D/Kestrix with three folders, three plain files and one file whose name is never listed. A
 * search returns 0 for each entry found, fills the TSearchRec, and FindNext advances until it
 * returns nonzero, after which FindClose ends the search. Drive letters, folders and masks match
 * without regard to case, while listed names keep the case they were made with.
 */
#include "platform/os/TFileSearch.h"

#include "platform/os/EOSError.h"
#include "platform/os/TSandboxMachine.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchesMask, FollowsWindowsWildcards) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // A trailing "?" may match nothing ("RAW" against "RAW?"), "*.*" matches names with no dot,
    // "*." matches only names with no dot, and "RAW*.*" takes "RAW0" while "RAW*.db" does not.
    const Case cases[] = {
        {"RAWDATA.DB", "*.db", true}, {"rawdata.dbx", "*.db", false},
        {"README", "*.*", true},      {"RAW1", "RAW?", true},
        {"RAW", "RAW?", true},        {"RAW12", "RAW?", false},
        {"RAW0", "raw*", true},       {"RAWX.txt", "RAW*.*", true},
        {"Makefile", "*.", true},     {"a.txt", "*.", false},
        {"a.b.txt", "*.txt", true},   {"RAW0", "RAW*.*", true},
        {"RAW0", "RAW*.db", false},   {"KestCardBackup12.adb", "KestCardBackup*.adb", true},
        {"x.PX", "*.px", true},       {"caf\xE9", "CAF\xC9", true},
        {"abc", "a?c", true},         {"ac", "a?c", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " / " << c.mask;
    }
}

class TFileSearchTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"D"};
    void SetUp() override {
        machine.MakeFolder("D/Kestrix/RAW0");
        machine.MakeFolder("D/Kestrix/RAW3");
        machine.MakeFolder("D/Kestrix/RAWX");
        machine.MakeFile("D/Kestrix/RAWINDEX.DB", "12");
        machine.MakeFile("D/Kestrix/rawtemp.px");
        machine.MakeFile("D/Kestrix/.hidden");
        machine.MakeFile(
            "D/Kestrix/\xE6\x97\xA5.txt"); // a name Windows-1252 cannot spell: never listed
    }

    static std::vector<std::string> Names(const char* mask, int attr) {
        std::vector<std::string> names;
        TSearchRec rec;
        // The search ends at the first nonzero result, so an empty folder or a bad mask gives an
        // empty list; FindClose is still called either way.
        for (int found = FindFirst(mask, attr, rec); found == 0; found = FindNext(rec)) {
            names.push_back(rec.Name);
        }
        FindClose(rec);
        return names;
    }
};

TEST_F(TFileSearchTest, FiltersByMaskAndAttributes) {
    using V = std::vector<std::string>;
    // Attribute 0 lists plain files only: the folders RAW0, RAW3 and RAWX match "raw*" but are
    // left out.
    EXPECT_EQ(Names("d:\\kestrix\\raw*", 0), (V{"RAWINDEX.DB", "rawtemp.px"}));
    // faDirectory adds the folders, and the list is ordered without regard to case, which puts
    // "rawtemp.px" between "RAWINDEX.DB" and "RAWX".
    EXPECT_EQ(Names("d:\\kestrix\\RAW*.*", faDirectory),
              (V{"RAW0", "RAW3", "RAWINDEX.DB", "rawtemp.px", "RAWX"}));
    // faHidden lets ".hidden" through; the folder's own "." and ".." come with the directories.
    EXPECT_EQ(Names("d:\\kestrix\\*.*", faDirectory | faHidden),
              (V{".", "..", ".hidden", "RAW0", "RAW3", "RAWINDEX.DB", "rawtemp.px", "RAWX"}));
    EXPECT_EQ(Names("d:\\kestrix\\*.px", faAnyFile), (V{"rawtemp.px"}));
    EXPECT_EQ(Names("d:\\*.*", faDirectory), (V{"Kestrix"})); // a root has no "." or ".."
    // A name with no wildcard finds the file whatever case is asked for and returns the spelling
    // on disk.
    EXPECT_EQ(Names("d:\\kestrix\\rawindex.db", 0), (V{"RAWINDEX.DB"}));
}

TEST_F(TFileSearchTest, ReportsSizeAttributesAndTheEnd) {
    TSearchRec rec;
    // The file holds "12", so Size is 2, and a plain file carries faArchive alone.
    ASSERT_EQ(FindFirst("D:\\KESTRIX\\RAWINDEX.*", faAnyFile, rec), 0);
    EXPECT_EQ(rec.Size, 2);
    EXPECT_EQ(rec.Attr, faArchive);
    EXPECT_GT(rec.Time, 40000.0);
    EXPECT_NE(FindNext(rec), 0);
    FindClose(rec);
    EXPECT_NE(FindFirst("d:\\kestrix\\*.zip", faAnyFile, rec), 0);
    EXPECT_NE(FindFirst("d:\\nowhere\\*.*", faAnyFile, rec), 0);
    EXPECT_NE(FindFirst("q:\\*.*", faAnyFile, rec), 0);
    // A path that climbs above the drive root throws EInvalidPath instead of returning a nonzero
    // result as a missing folder does.
    EXPECT_THROW(FindFirst("d:\\..\\..\\*.*", faAnyFile, rec), EInvalidPath);
}

} // namespace
