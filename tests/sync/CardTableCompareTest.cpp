/*
 * Tests the two comparisons of a card table with its backup: StructureDiffers, which matches
 * fields by position, and RecordDiffers, which compares the current rows of two tables. Each test
 * builds in-memory tables from column lists and runs a table of cases, naming the case when it
 * fails. A structure differs on a renamed, recased, swapped or missing field, or on a string where
 * a number stood, but not on fixed-length text, another number type or an extra backup field. Rows
 * differ on any changed value, blobs included, but not on null against empty or on fixed-length
 * padding.
 */
#include "sync/CardTableCompare.h"

#include "platform/data/TMemoryTable.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A field for MakeTable; size is the text length for the string types and stays 0 for the others.
struct TColumn {
    std::string name;
    TFieldType type;
    int size = 0;
};

// Fields are defined before Open, so the table comes back open, empty and with exactly these
// columns.
std::unique_ptr<TMemoryTable> MakeTable(const std::vector<TColumn>& columns) {
    auto table = std::make_unique<TMemoryTable>(nullptr);
    for (const TColumn& c : columns)
        table->FieldDefs().Add(c.name, c.type, c.size);
    table->Open();
    return table;
}

} // namespace

TEST(CardTableCompareTest, StructureByPosition) {
    const std::vector<TColumn> card = {{"ID", ftInteger}, {"Name", ftString, 30}};
    struct TCase {
        const char* what;
        std::vector<TColumn> backup;
        bool differs;
    };
    const TCase cases[] = {
        {"the same", card, false},
        {"a string kept as fixed-length", {{"ID", ftInteger}, {"Name", ftFixedChar, 30}}, false},
        {"another number type", {{"ID", ftLargeint}, {"Name", ftString, 30}}, false},
        {"a renamed field", {{"ID", ftInteger}, {"Title", ftString, 30}}, true},
        {"a name in other case", {{"id", ftInteger}, {"Name", ftString, 30}}, true},
        {"a string on a number", {{"ID", ftInteger}, {"Name", ftInteger}}, true},
        {"fields swapped", {{"Name", ftString, 30}, {"ID", ftInteger}}, true},
        {"a field fewer", {{"ID", ftInteger}}, true},
        {"a field more", {{"ID", ftInteger}, {"Name", ftString, 30}, {"X", ftFloat}}, false},
    };
    // The card table is built once, and each case compares a fresh backup table against it.
    auto cardTable = MakeTable(card);
    for (const TCase& c : cases) {
        auto backup = MakeTable(c.backup);
        EXPECT_EQ(StructureDiffers(*cardTable, *backup), c.differs) << c.what;
    }
}

TEST(CardTableCompareTest, RowsByValueBlobsIncluded) {
    auto card = MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}, {"Pic", ftBlob}});
    // The backup's Name is fixed-length, so "a   " against "a" must read as equal.
    auto backup = MakeTable({{"ID", ftInteger}, {"Name", ftFixedChar, 20}, {"Pic", ftBlob}});
    struct TCase {
        const char* what;
        std::vector<TVariant> card, backup;
        bool differs;
    };
    const TCase cases[] = {
        {"equal", {1, "a", "x"}, {1, "a", "x"}, false},
        {"only the blob changed", {1, "a", "x"}, {1, "a", "y"}, true},
        {"a blob emptied", {1, "a", TVariant()}, {1, "a", "y"}, true},
        {"a blank at a blob's end", {1, "a", "x "}, {1, "a", "x"}, true},
        {"an empty and a null blob", {1, "a", ""}, {1, "a", TVariant()}, false},
        {"null and empty text", {1, TVariant(), "x"}, {1, "", "x"}, false},
        {"fixed-length padding", {1, "a", "x"}, {1, "a   ", "x"}, false},
        {"a number changed", {2, "a", "x"}, {1, "a", "x"}, true},
        {"text changed", {1, "b", "x"}, {1, "a", "x"}, true},
        {"text emptied", {1, TVariant(), "x"}, {1, "a", "x"}, true},
        {"a zero is not empty", {0, "a", "x"}, {TVariant(), "a", "x"}, true},
    };
    for (const TCase& c : cases) {
        // Emptying both tables leaves one row in each, so only the case's own pair of rows is
        // compared.
        card->EmptyTable();
        backup->EmptyTable();
        card->AppendRecord(c.card);
        backup->AppendRecord(c.backup);
        EXPECT_EQ(RecordDiffers(*card, *backup), c.differs) << c.what;
    }
}
