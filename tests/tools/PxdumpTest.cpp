// pxdump run as a user runs it, on a Paradox table of its own.

#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TTable.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/tools/ProgramRun.h"

#include <gtest/gtest.h>

TEST(Pxdump, ATableWhoseBlocksHoldFewerRowsThanItsHeaderCountsIsReportedDamaged) {
    PxTestFolder folder;
    {
        TTable table(nullptr);
        table.SetDatabaseName(folder.Path());
        table.SetTableName("BAG.DB");
        table.FieldDefs().Add("Bag", ftInteger);
        table.FieldDefs().Add("Name", ftString, 20);
        table.CreateTable();
        table.Open();
        for (int bag = 1; bag <= 28; ++bag)
            table.AppendRecord({bag, "bag " + std::to_string(bag)});
        table.Close();
    }
    const TProgramRun whole(folder.Path(), PXDUMP_PATH, "BAG.DB");
    EXPECT_EQ(whole.Status, 0) << whole.Output;
    EXPECT_NE(whole.Output.find("Records: 28\n"), std::string::npos) << whole.Output;
    EXPECT_EQ(whole.Output.find("damaged"), std::string::npos) << whole.Output;

    // The first data block, right after the header, zeroed.
    std::string bytes = PxTestFolder::Read(folder.File("BAG.DB"));
    const auto headerSize = static_cast<unsigned char>(bytes[pxh::HeaderSize]) |
                            static_cast<unsigned char>(bytes[pxh::HeaderSize + 1]) << 8;
    const int blockSize = bytes[pxh::BlockSizeCode] * 1024;
    ASSERT_LE(static_cast<std::size_t>(headerSize + blockSize), bytes.size());
    bytes.replace(headerSize, blockSize, std::string(blockSize, '\0'));
    PxTestFolder::Write(folder.File("BAG.DB"), bytes);

    const TProgramRun damaged(folder.Path(), PXDUMP_PATH, "BAG.DB");
    EXPECT_EQ(damaged.Status, 1) << damaged.Output;
    EXPECT_NE(damaged.Output.find("BAG.DB: damaged: the header counts 28 records"),
              std::string::npos)
        << damaged.Output;
}
