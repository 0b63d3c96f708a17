// pxdump run as a user runs it, on a Paradox table of its own.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TTable.h"
#include "tests/platform/paradox/PxTestFolder.h"
#include "tests/tools/ProgramRun.h"

#include <gtest/gtest.h>

// Builds a 28-row table, checks that pxdump reads it whole, then zeroes the first data block on
// disk and expects pxdump to report that the header's count of 28 exceeds what the blocks hold.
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
        // The table is closed, and destroyed at the block's end, before pxdump reads the file in a
        // process of its own.
        table.Close();
    }
    const TProgramRun whole(folder.Path(), PXDUMP_PATH, "BAG.DB");
    EXPECT_EQ(whole.Status, 0) << whole.Output;
    EXPECT_NE(whole.Output.find("Records: 28\n"), std::string::npos) << whole.Output;
    EXPECT_EQ(whole.Output.find("damaged"), std::string::npos) << whole.Output;

    // The first data block, right after the header, zeroed.
    std::string bytes = PxTestFolder::Read(folder.File("BAG.DB"));
    // The header size is a little-endian 16-bit value: bytes 0x00 and 0x08 give 0x0800, 2048. Each
    // byte is cast to unsigned char first so a byte above 127 does not sign-extend into the
    // result.
    const auto headerSize = static_cast<unsigned char>(bytes[pxh::HeaderSize]) |
                            static_cast<unsigned char>(bytes[pxh::HeaderSize + 1]) << 8;
    // The block size is kept as a count of kilobytes: a code of 2 gives 2048 bytes.
    const int blockSize = bytes[pxh::BlockSizeCode] * 1024;
    // Guards the replace below, which needs the whole first block inside the file.
    ASSERT_LE(static_cast<std::size_t>(headerSize + blockSize), bytes.size());
    // Zeroing in place keeps the file's length, so only the block's contents change.
    bytes.replace(headerSize, blockSize, std::string(blockSize, '\0'));
    PxTestFolder::Write(folder.File("BAG.DB"), bytes);

    const TProgramRun damaged(folder.Path(), PXDUMP_PATH, "BAG.DB");
    EXPECT_EQ(damaged.Status, 1) << damaged.Output;
    EXPECT_NE(damaged.Output.find("BAG.DB: damaged: the header counts 28 records"),
              std::string::npos)
        << damaged.Output;
}

// A keyed table with a null, named in any case as the table layer finds it,
// and files beside it that are no table.
TEST(Pxdump, SaysWhatAFileIsWhenItIsNoTableAndPrintsNullsAsQlmqueryDoes) {
    PxTestFolder folder;
    {
        TTable table(nullptr);
        table.SetDatabaseName(folder.Path());
        table.SetTableName("BAG.DB");
        table.FieldDefs().Add("Bag", ftInteger);
        table.FieldDefs().Add("Name", ftString, 20);
        // A primary index makes the table keyed; the cases below expect BAG.PX beside it to be
        // read as a Paradox index.
        table.IndexDefs().Add("", "Bag", ixPrimary);
        table.CreateTable();
        table.Open();
        // The tab inside the value must come out as \t so the row stays on one line.
        table.AppendRecord({1, "north\tfirst"});
        // Row 2 sets only Bag, leaving Name null, which pxdump must print as \N.
        table.Append();
        table.FieldByName("Bag").SetAsInteger(2);
        table.Post();
        table.Close();
    }
    {
        TTable notes(nullptr);
        notes.SetDatabaseName(folder.Path());
        notes.SetTableName("NOTES.DB");
        // The memo field gives NOTES.MB, the BLOB file the cases below name.
        notes.FieldDefs().Add("Text", ftMemo, 10);
        notes.CreateTable();
    }
    // look.adb is made by the engine so pxdump can be checked to tell a database file from a
    // table.
    TQLMEngine::Instance();
    TQLMDatabase database(nullptr);
    database.SetDatabaseName("PXDUMPTEST");
    database.SetDatabaseFileName(folder.File("look.adb"));
    database.CreateDatabase();

    const TProgramRun rows(folder.Path(), PXDUMP_PATH, "BAG.DB");
    EXPECT_EQ(rows.Status, 0) << rows.Output;
    EXPECT_NE(rows.Output.find("Rows:\nBag\tName\n1\tnorth\\tfirst\n2\t\\N\n"), std::string::npos)
        << rows.Output;
    // The same table named in lower case must give byte-for-byte the same output.
    const TProgramRun lower(folder.Path(), PXDUMP_PATH, "bag.db");
    EXPECT_EQ(lower.Status, 0) << lower.Output;
    EXPECT_EQ(lower.Output, rows.Output);

    struct Case {
        std::string file, message;
    } cases[] = {
        {"MISSING.DB", "no such file"},
        {"BAG.PX", "not a Paradox table but a Paradox index (file type 1)"},
        {"look.adb", "not a Paradox table but a database file of the engine (read it with "
                     "qlmquery)"},
        {"NOTES.MB", "not a Paradox table but a table's BLOB file (dump the table's .DB file)"},
        {"sub/BAG.DB", "no such file: there is no folder " + folder.File("sub")},
    };
    for (const Case& c : cases) {
        const TProgramRun run(folder.Path(), PXDUMP_PATH, c.file);
        EXPECT_EQ(run.Status, 1) << c.file;
        EXPECT_EQ(run.Output, "pxdump: " + folder.File(c.file) + ": " + c.message + "\n");
    }

    // ">/dev/full" makes each write fail with no space left; ">&-" closes standard output, so
    // writes fail with a bad descriptor; the second character tells the two apart.
    for (const char* stdoutTo : {">/dev/full", ">&-"}) {
        const TProgramRun run(folder.Path(), PXDUMP_PATH, "BAG.DB", {}, stdoutTo);
        EXPECT_EQ(run.Status, 1) << stdoutTo;
        EXPECT_EQ(run.Output, "pxdump: cannot write the output: " +
                                  std::string(stdoutTo[1] == '/' ? "No space left on device"
                                                                 : "Bad file descriptor") +
                                  "\n");
    }
}
