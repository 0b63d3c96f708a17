/*
 * Tests the table list file, which stores one fixed 544-byte record per table and matches names
 * without regard to letter case. The fixture creates, opens and commits an empty list file and
 * keeps its page number, so tests can read the raw bytes back through a database image. Each Add
 * takes the ID the list offers next and commits it at once.
 */
#include "dbengine/storage/TQLMTableListFile.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/QLMSessionIDs.h"
#include "dbengine/storage/TQLMInternalDBFile.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/support/TQLMDatabaseImage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each file ID is the table ID plus a fixed offset, so the byte checks can find them: ID 1 gives
// 101, 201, 301 and 401.
TQLMTableListEntry Entry(const std::string& name, int32_t id) {
    TQLMTableListEntry entry;
    entry.SetName(name);
    entry.SetTableID(id);
    entry.SetMetadataFileID(100 + id);
    entry.SetMostUpdatedFileID(200 + id);
    entry.SetPFSMapFileID(300 + id);
    entry.SetLocksFileID(400 + id);
    return entry;
}

class TQLMTableListFileTest : public ::testing::Test {
protected:
    // The list file is created and committed before any test adds entries, so every test starts
    // from an empty, stored file.
    TQLMTableListFileTest() : list_(db_.Manager()) {
        first_ = list_.CreateFile();
        list_.OpenFile(first_);
        Commit();
    }
    void Commit() { db_.Manager().CommitSessionPages(QLMInternalSessionID); }
    void Add(const std::string& name) {
        // NextTableID is read before AddEntry, so the entry gets the ID the list would hand out
        // next.
        list_.AddEntry(Entry(name, list_.NextTableID()));
        Commit();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        list_.ListNames(names);
        return names;
    }

    TQLMSmallDatabase db_;
    TQLMTableListFile list_;
    int32_t first_;
};

TEST_F(TQLMTableListFileTest, StoresEntriesAsPacked544ByteRecords) {
    Add("Bags");
    Add(std::string(300, 'n')); // cut to 255
    TQLMDatabaseImage image(db_.Name());
    EXPECT_EQ(TQLMDatabaseImage::PageOwner(image.Page(first_)), -4);
    EXPECT_EQ(TQLMDatabaseImage::PageType(image.Page(first_)), PageTypeIDTableList);
    auto bytes = image.InternalFile(first_);
    // Each record holds a length byte, the name bytes up to offset 256, five little-endian 32-bit
    // IDs at offsets 256 to 272, then zero padding to 544.
    ASSERT_EQ(bytes.size(), 2u * 544);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(std::string(&bytes[1], &bytes[5]), "Bags");
    EXPECT_EQ(GetLE<int32_t>(&bytes[256]), 1);
    EXPECT_EQ(GetLE<int32_t>(&bytes[260]), 101);
    EXPECT_EQ(GetLE<int32_t>(&bytes[264]), 201);
    EXPECT_EQ(GetLE<int32_t>(&bytes[268]), 301);
    EXPECT_EQ(GetLE<int32_t>(&bytes[272]), 401);
    for (size_t i = 276; i < 544; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // The 300-character name is stored with length byte 255.
    EXPECT_EQ(bytes[544], 255);
    EXPECT_EQ(GetLE<int32_t>(&bytes[544 + 256]), 2);

    TQLMTableListFile reread(db_.Reopen());
    reread.OpenFile(first_);
    // A 300-character upper-case lookup still matches, so lookups are cut to the same length and
    // compared without case.
    EXPECT_TRUE(reread.TableExists(std::string(300, 'N')));
    std::vector<std::string> names;
    reread.ListNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Bags", std::string(255, 'n')}));
}

TEST_F(TQLMTableListFileTest, NamesIgnoreLetterCase) {
    Add("Bags");
    // A name that differs only in case is refused with 30394, and a name that is not in the list
    // raises 40003.
    EXPECT_EQ(NativeErrorOf([&] { list_.AddEntry(Entry("BAGS", 9)); }), 30394);
    EXPECT_TRUE(list_.TableExists("bags"));
    TQLMTableListEntry found;
    ASSERT_TRUE(list_.FindEntry("bAgS", found));
    EXPECT_EQ(found.Name(), "Bags");
    EXPECT_EQ(found.PFSMapFileID(), 301);
    EXPECT_FALSE(list_.FindEntry("Bag", found));
    list_.RenameEntry("BAGS", "Sacks");
    EXPECT_EQ(Names(), std::vector<std::string>{"Sacks"});
    EXPECT_EQ(NativeErrorOf([&] { list_.RenameEntry("Bags", "X"); }), 40003);
    EXPECT_EQ(NativeErrorOf([&] { list_.DeleteEntry("Bags"); }), 40003);
}

TEST_F(TQLMTableListFileTest, DeletingTheOnlyTableEmptiesTheFile) {
    Add("A");
    list_.DeleteEntry("a");
    Commit();
    // Deleting the only entry leaves a zero-length file, and the next ID falls back to 1.
    EXPECT_TRUE(TQLMDatabaseImage(db_.Name()).InternalFile(first_).empty());
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(list_.NextTableID(), 1);
}

// Table IDs own the table's pages, so a new table never takes the ID of one
// that still exists.
TEST_F(TQLMTableListFileTest, NewTablesGetAnUnusedID) {
    Add("A");
    Add("B");
    list_.DeleteEntry("A");
    Commit();
    Add("C");
    TQLMTableListEntry b, c;
    ASSERT_TRUE(list_.FindEntry("B", b));
    ASSERT_TRUE(list_.FindEntry("C", c));
    EXPECT_EQ(b.TableID(), 2);
    // C gets 3, one past B, not the 1 that A gave up.
    EXPECT_EQ(c.TableID(), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(TQLMTableListFileTest, RefusesAFileThatIsNotWholeEntries) {
    Add("A");
    TQLMInternalDBFile raw(db_.Manager(), PageTypeIDTableList);
    raw.OpenFile(first_, false);
    raw.ReadFile(QLMInternalSessionID);
    // At 547 bytes the file is no longer a whole number of 544-byte records, so the next read
    // raises 40002.
    raw.SetSize(544 + 3);
    raw.WriteFile(QLMInternalSessionID);
    Commit();
    EXPECT_EQ(NativeErrorOf([&] { list_.TableExists("A"); }), 40002);
}

} // namespace
