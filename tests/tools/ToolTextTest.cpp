/*
 * Checks two of the tools' text helpers against tables of cases: HostPath and JoinPath on
 * relative, drive and absolute paths, and TRowWriter's output for one row in each format, captured
 * through an in-memory stream.
 */
#include "tools/common/HostPath.h"
#include "tools/common/TRowWriter.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

TEST(HostPath, RelativePathsAreFromTheCurrentFolderDrivePathsStay) {
    // Relative cases expect the current folder as their prefix, so the test passes from whichever
    // folder it runs in.
    const std::string here = std::filesystem::current_path().string();
    struct Case {
        std::string given, expected;
    } cases[] = {
        {"BIOLIFE.DB", here + "/BIOLIFE.DB"}, {"card/../BAGS/BAG.DB", here + "/BAGS/BAG.DB"},
        {"/srv/card/x.db", "/srv/card/x.db"}, {"C:\\BIOLIFE.DB", "C:\\BIOLIFE.DB"},
        {"d:kestrix\\map", "d:kestrix\\map"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostPath(c.given), c.expected) << c.given;
    EXPECT_EQ(JoinPath("/srv/card/", "BAGS/BAG.DB"), "/srv/card/BAGS/BAG.DB");
    // A folder naming a drive gets a '\' appended and each '/' of the relative part becomes '\'.
    EXPECT_EQ(JoinPath("D:\\Kestrix", "BAGS/BAG.DB"), "D:\\Kestrix\\BAGS\\BAG.DB");
}

TEST(TRowWriter, CsvQuotesWhatNeedsItBothEscapeControlCharacters) {
    struct Case {
        TRowWriter::TFormat format;
        std::vector<std::string> values;
        std::vector<bool> nulls;
        std::string line;
    } cases[] = {
        {TRowWriter::TFormat::Csv,
         {"a", "b,c", "say \"hi\"", "x\ny", "", "t\tr\r\\"},
         {},
         "a,\"b,c\",\"say \"\"hi\"\"\",x\\ny,\"\",t\\tr\\r\\\\\n"},
        {TRowWriter::TFormat::Tabs,
         {"a\tb", "c\\d", "e\r\nf", "null", ""},
         {false, false, false, true, false},
         "a\\tb\tc\\\\d\te\\r\\nf\t\\N\t\n"},
        // A null and an empty value differ; no byte of a value ends a row.
        {TRowWriter::TFormat::Csv,
         {"1", "null", std::string("n\0b\x1b", 4)},
         {false, true},
         "1,,n\\x00b\\x1B\n"},
        {TRowWriter::TFormat::Tabs, {std::string("n\0b", 3), "\x7f"}, {}, "n\\x00b\t\\x7F\n"},
        // C1 controls (U+0080 to U+009F) too; other characters of two bytes stay.
        {TRowWriter::TFormat::Tabs,
         {"a\u0081b\u009f", "\u00a0\u00e9\u0100"},
         {},
         "a\\x81b\\x9F\t\u00a0\u00e9\u0100\n"},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        std::size_t size = 0;
        // open_memstream gathers everything the writer writes into a buffer it allocates itself,
        // so nothing touches a real file.
        std::FILE* out = open_memstream(&text, &size);
        TRowWriter(out, c.format).Write(c.values, c.nulls);
        std::fclose(out);
        // text and size are final only once the stream is closed, which is why the comparison
        // follows fclose; free then releases the stream's buffer.
        EXPECT_EQ(std::string(text, size), c.line);
        std::free(text);
    }
}
