/*
 * Tests a batch that gathers page images in memory and writes each page to a database file at
 * kPagesStart + pageNo * kPageSize. A counting file system counts write calls to show that
 * neighbouring pages go out in one write. The file bytes are then read back and compared. The
 * second test covers the limit that makes the batch Full, and shows that a failed WriteTo still
 * leaves the batch empty.
 */
#include "dbengine/storage/TQLMPageWriteBatch.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMDatabaseFile.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Tiny pages keep the expected file contents short enough to spell out by hand.
constexpr int32_t kPageSize = 16;
constexpr int64_t kPagesStart = 5;

std::vector<uint8_t> Image(char fill) {
    return std::vector<uint8_t>(kPageSize, static_cast<uint8_t>(fill));
}

// Pages gathered out of order, one of them twice, land in their places in
// one write per run of neighbouring pages, the later image of the twice
// gathered page winning.
TEST(TQLMPageWriteBatch, WritesRunsInPageOrderWithTheLastImageOfAPage) {
    TQLMTestFolder folder;
    const std::string name = folder.File("batch.adb");
    TQLMFaultyFileSystem counting;
    {
        TQLMDatabaseFile file(&counting);
        file.CreateFile(name);
        TQLMPageWriteBatch batch(kPageSize);
        // Page 4 is added first as 'x' and later as 'e'; only 'e' may reach the file.
        const std::vector<std::pair<int32_t, char>> adds = {{4, 'x'}, {2, 'c'}, {0, 'a'}, {1, 'b'},
                                                            {4, 'e'}, {3, 'd'}, {7, 'h'}};
        for (const auto& [pageNo, fill] : adds)
            batch.Add(pageNo, Image(fill).data());
        EXPECT_FALSE(batch.Empty());
        // Taking the count here leaves out the writes made by CreateFile.
        const int64_t before = counting.Writes();
        batch.WriteTo(file, kPagesStart, 10469);
        EXPECT_EQ(counting.Writes() - before, 2) << "pages 0-4, then page 7";
        EXPECT_TRUE(batch.Empty());
    }
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Pages 5 and 6 were never added and read back as zeros. The layout is 5 leading bytes and 5
    // filled pages (85 bytes), then 32 zero bytes, then page 7 at 5 + 7 * 16 = 117.
    const std::string expected = std::string(kPagesStart, '\0') + std::string(kPageSize, 'a') +
                                 std::string(kPageSize, 'b') + std::string(kPageSize, 'c') +
                                 std::string(kPageSize, 'd') + std::string(kPageSize, 'e') +
                                 std::string(2 * kPageSize, '\0') + std::string(kPageSize, 'h');
    EXPECT_EQ(bytes, expected);
}

TEST(TQLMPageWriteBatch, IsFullAtItsLimitAndEmptyAfterAFailedWrite) {
    TQLMTestFolder folder;
    TQLMFaultyFileSystem failing;
    TQLMDatabaseFile file(&failing);
    file.CreateFile(folder.File("batch.adb"));
    // A limit of 2 * kPageSize makes the batch Full once two pages are held, even pages as far
    // apart as 0 and 9.
    TQLMPageWriteBatch batch(kPageSize, 2 * kPageSize);
    batch.Add(0, Image('a').data());
    EXPECT_FALSE(batch.Full());
    batch.Add(9, Image('b').data());
    EXPECT_TRUE(batch.Full());
    // The fault is set at the current write count, so the writes that WriteTo makes fail and it
    // throws.
    failing.FailAfter(failing.Writes());
    EXPECT_THROW(batch.WriteTo(file, 0, 10469), EQLMException);
    // A failed write still drops the gathered pages instead of keeping them for another try.
    EXPECT_TRUE(batch.Empty());
}

} // namespace
