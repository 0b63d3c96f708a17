// A MEMO column holds text: what a statement makes of it is what it makes of
// the same text in a VARCHAR column, in the MEMORY database and on disk.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCryptoInfo.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;
using sqlrun::WithColumn;

class TQLMMemoTextTest : public TSqlRunTest, public ::testing::WithParamInterface<const char*> {
protected:
    // One text in every kind of text column: V VARCHAR, M MEMO, F
    // FORMATTEDMEMO, W WIDEMEMO, Z MEMO stored compressed, C CHAR. Texts
    // equal but for case and blanks, repeated texts and NULLs, out of their
    // order.
    TQLMMemoTextTest() { MakeTexts("T"); }

    // SECRET: a file of enciphered pages, opened for sharing.
    std::unique_ptr<TQLMDatabase> secret = [this] {
        auto database = std::make_unique<TQLMDatabase>(nullptr);
        database->SetDatabaseName("SECRET");
        database->SetDatabaseFileName(folder.File("secret.adb"));
        database->SetExclusive(false);
        database->CryptoParams().SetCryptoAlgorithm(craRijndael_128);
        database->CryptoParams().SetPassword("memo texts");
        database->CreateDatabase();
        database->Open();
        return database;
    }();

    void MakeTexts(const std::string& table) {
        const std::string database = GetParam();
        EXPECT_EQ(
            Exec("CREATE TABLE " + table +
                     " (ID INTEGER, V VARCHAR(20), M MEMO, F FORMATTEDMEMO, "
                     "W WIDEMEMO, Z MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, "
                     "C CHAR(20))",
                 database),
            "0");
        const char* const texts[] = {"'B'",   "' abc '", "'abc'", "NULL", "'aBc'", "'a'",
                                     "'Z'",   "'B'",     "'_'",   "NULL", "'abc'", "'b c'",
                                     "'aBc'", "'z'",     "'B'",   "'a'"};
        // On disk in one transaction, not a commit a row.
        if (database == "DISK")
            disk->StartTransaction();
        int id = 0;
        for (const char* text : texts) {
            std::string values = std::to_string(++id);
            for (int column = 0; column < 6; ++column)
                values = values + ", " + text;
            EXPECT_EQ(Exec("INSERT INTO " + table + " VALUES (" + values + ")", database), "1");
        }
        if (database == "DISK")
            disk->Commit(true);
    }

    // The IDs of the table's rows, in ID order, as a walk through the index
    // finds them ("" for no index: a walk in storage order).
    std::vector<int> IdsFound(const std::string& table, const std::string& index = "") {
        TQLMTable& data = Table(GetParam(), table);
        data.SetIndexName(index);
        data.Open();
        std::vector<int> ids;
        for (const std::string& id : Column(data, "ID"))
            ids.push_back(std::stoi(id));
        data.Close();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The rows of the statement over each of the columns, each to equal its
    // rows over V.
    void ExpectAsOverText(const std::string& pattern, const std::vector<std::string>& columns) {
        const std::string database = GetParam();
        const std::string expected = Rows(WithColumn(pattern, "V"), database);
        ASSERT_EQ(expected.find('#'), std::string::npos) << pattern << ": " << expected;
        for (const std::string& column : columns)
            EXPECT_EQ(Rows(WithColumn(pattern, column), database), expected)
                << WithColumn(pattern, column) << " in " << database;
    }
};

TEST_P(TQLMMemoTextTest, StringFunctionsGiveTheText) {
    const char* const cases[] = {
        "SELECT ID, UPPER(%s) FROM T ORDER BY ID",
        "SELECT ID, LOWER(%s) FROM T ORDER BY ID",
        "SELECT ID, TRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, LTRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, RTRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, UPPER(TRIM(%s)) FROM T",
        "SELECT ID, %s || '.', '.' || %s FROM T ORDER BY ID",
        "SELECT ID, SUBSTRING(%s FROM 2 FOR 2), SUBSTRING(%s, 1) FROM T ORDER BY ID",
        "SELECT ID, POS('b', %s), POSITION('B' IN %s) FROM T ORDER BY ID",
        "SELECT ID FROM T WHERE UPPER(%s) = 'ABC' ORDER BY ID",
        "SELECT ID FROM T WHERE %s LIKE 'a%%' ORDER BY ID",
        "SELECT ID FROM T WHERE %s < 'a' ORDER BY ID",
        "SELECT MIN(%s), MAX(%s), MIN(LOWER(%s)), MAX(UPPER(%s)) FROM T",
    };
    for (const char* pattern : cases)
        ExpectAsOverText(pattern, {"M", "F", "W", "Z", "C"});
}

TEST_P(TQLMMemoTextTest, SortsAndGroupsByTheText) {
    const char* const cases[] = {
        "SELECT %s FROM T ORDER BY %s",
        "SELECT %s FROM T ORDER BY %s DESC",
        "SELECT ID, %s FROM T ORDER BY %s DESC, ID",
        "SELECT ID, %s FROM T ORDER BY %s",
        "SELECT %s FROM T ORDER BY %s NOCASE",
        "SELECT TOP 4 %s FROM T ORDER BY %s DESC",
        "SELECT %s, COUNT(*), MIN(ID), MAX(ID) FROM T GROUP BY %s",
        "SELECT %s, COUNT(*) FROM T GROUP BY %s ORDER BY %s DESC",
        "SELECT %s, COUNT(*) FROM T WHERE ID > 3 GROUP BY %s HAVING COUNT(*) > 1",
        "SELECT UPPER(%s), %s, ID FROM T ORDER BY 1, 2 DESC, 3",
        "SELECT ID FROM T WHERE %s IN (SELECT %s FROM T WHERE ID > 8 GROUP BY %s) ORDER BY ID",
        "SELECT ID FROM T WHERE %s NOT IN (SELECT %s FROM T WHERE ID < 9) ORDER BY ID",
        "SELECT COUNT(DISTINCT %s), COUNT(%s) FROM T",
        "SELECT U.C, COUNT(DISTINCT T.%s), COUNT(*) FROM T, T U WHERE T.ID > U.ID GROUP BY U.C",
    };
    for (const char* pattern : cases)
        ExpectAsOverText(pattern, {"M", "F", "W", "Z"});
}

// DISTINCT keeps one row of each text, told apart by case as over VARCHAR,
// NULL once, in the text's order: behind a condition, a join and TOP, with
// a second column.
TEST_P(TQLMMemoTextTest, DistinctKeepsOneRowOfEachText) {
    EXPECT_EQ(Rows("SELECT DISTINCT V FROM T", GetParam()),
              "NULL;  abc ; a; abc; aBc; B; b c; z; Z; _");
    const char* const cases[] = {
        "SELECT DISTINCT %s FROM T",
        "SELECT DISTINCT %s FROM T WHERE ID > 3",
        "SELECT DISTINCT %s FROM T ORDER BY %s DESC",
        "SELECT DISTINCT %s FROM T ORDER BY %s NOCASE",
        "SELECT DISTINCT SUBSTRING(%s FROM 1 FOR 1), %s FROM T",
        "SELECT DISTINCT UPPER(%s) FROM T",
        "SELECT DISTINCT TOP 4 %s FROM T",
        "SELECT DISTINCT TOP 3, 5 %s FROM T",
        "SELECT DISTINCT TOP 2 %s FROM T ORDER BY %s DESC",
        "SELECT DISTINCT T.%s FROM T, T U WHERE T.ID = U.ID + 1",
    };
    for (const char* pattern : cases)
        ExpectAsOverText(pattern, {"M", "F", "W", "Z"});
}

// A stored index over a memo keeps the places of its values in order, not
// its texts: the sort and the grouping by the column are made as without it.
TEST_P(TQLMMemoTextTest, AStoredIndexOverTheMemoServesNoSort) {
    const std::string database = GetParam();
    ASSERT_EQ(Exec("CREATE INDEX MI ON T (M)", database), "0");
    ASSERT_EQ(Exec("CREATE INDEX WI ON T (W DESC)", database), "0");
    for (const char* pattern :
         {"SELECT ID, %s FROM T ORDER BY %s", "SELECT %s FROM T ORDER BY %s DESC",
          "SELECT %s, COUNT(*), MAX(ID) FROM T GROUP BY %s"})
        ExpectAsOverText(pattern, {"M", "W"});
}

// Enough rows for a sort index of several levels, built from its keys
// sorted where no text is there more than twice.
TEST_P(TQLMMemoTextTest, SortsManyRowsByTheText) {
    const std::string database = GetParam();
    constexpr int kRows = 3000;
    std::vector<std::vector<TVariant>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        std::string text = "t" + std::to_string(i * 7919 % (kRows / 2));
        if (i % 3 == 0)
            text[0] = 'T';
        rows.push_back({i, text, text});
    }
    // On disk in one transaction, not a commit a row.
    if (database == "DISK")
        disk->StartTransaction();
    MakeTable(database, "L", {{"ID", ftInteger}, {"V", ftString, 12}, {"M", ftMemo}}, rows);
    if (database == "DISK")
        disk->Commit(true);
    for (const char* pattern :
         {"SELECT ID, %s FROM L ORDER BY %s", "SELECT %s FROM L ORDER BY %s DESC",
          "SELECT %s, COUNT(*), MIN(ID) FROM L GROUP BY %s", "SELECT DISTINCT %s FROM L"}) {
        const std::string expected = Rows(WithColumn(pattern, "V"), database);
        EXPECT_EQ(Rows(WithColumn(pattern, "M"), database), expected) << pattern;
    }
}

// What an UPDATE writes into a memo is the text it writes into a VARCHAR
// column, down to one character and none (which leaves a null).
TEST_P(TQLMMemoTextTest, UpdatesWriteTheText) {
    const std::string database = GetParam();
    const char* const cases[] = {
        "%s = LOWER(%s)",
        "%s = UPPER(%s)",
        "%s = TRIM(%s)",
        "%s = LTRIM(%s)",
        "%s = RTRIM(%s)",
        "%s = %s",
        "%s = SUBSTRING(%s FROM 1 FOR 1)",
        "%s = SUBSTRING(%s FROM 2 FOR 3)",
        "%s = SUBSTRING(%s FROM 9 FOR 1)",
        "%s = TRIM(SUBSTRING(%s FROM 1 FOR 1))",
        "%s = UPPER(SUBSTRING(%s FROM 1 FOR 1))",
        "%s = %s || 'x'",
        "%s = ''",
        "%s = 'y'",
    };
    int made = 0;
    for (const char* pattern : cases) {
        const std::string table = "U" + std::to_string(++made);
        MakeTexts(table);
        std::string set;
        for (const char* column : {"V", "M", "F", "W", "Z"})
            set += (set.empty() ? "" : ", ") + WithColumn(pattern, column);
        ASSERT_EQ(Exec("UPDATE " + table + " SET " + set, database), "16") << set;
        ExpectAsOverText("SELECT ID, %s FROM " + table + " ORDER BY ID", {"M", "F", "W", "Z"});
    }
    // Each kind of memo given one character by a function of its own.
    ASSERT_EQ(Exec("UPDATE T SET M = LOWER(M), F = UPPER(F), W = LOWER(W) WHERE ID = 6", database),
              "1");
    EXPECT_EQ(Rows("SELECT ID, M, F, W FROM T WHERE ID = 6", database), "6|a|A|a");
}

// A stored index over a memo answers the searches on its column as the
// column answers them without it, joins too: its keys hold the values'
// places, so the comparisons are made on the rows' texts.
TEST_P(TQLMMemoTextTest, AStoredIndexOverTheMemoAnswersAsTheText) {
    const std::string database = GetParam();
    for (const char* column : {"M", "F", "W", "Z"})
        ASSERT_EQ(Exec(WithColumn("CREATE INDEX BY%s ON T (%s)", column), database), "0");
    MakeTable(database, "P", {{"S", ftString, 10}}, {{"z"}, {"abc"}, {"B"}, {"q"}, {"a"}});
    ASSERT_EQ(Exec("CREATE INDEX PS ON P (S)", database), "0");
    const char* const cases[] = {
        "SELECT ID FROM T WHERE %s = 'z' ORDER BY ID",
        "SELECT ID FROM T WHERE %s >= 'z' ORDER BY ID",
        "SELECT ID FROM T WHERE 'b' > %s ORDER BY ID",
        "SELECT ID FROM T WHERE %s <= 'B' AND ID > 3 ORDER BY ID",
        "SELECT ID FROM T WHERE %s = 'abc' OR %s = 'B' ORDER BY ID",
        "SELECT T.ID, P.S FROM T, P WHERE T.%s = P.S ORDER BY T.ID",
        "SELECT T.ID, P.S FROM P, T WHERE P.S = T.%s ORDER BY T.ID",
        "SELECT T.ID FROM T JOIN P ON T.%s = P.S ORDER BY T.ID",
        "SELECT T.ID, P.S FROM T LEFT JOIN P ON T.%s = P.S ORDER BY T.ID",
        "SELECT T.ID, U.ID FROM T, T U WHERE T.%s = U.%s AND T.ID < U.ID ORDER BY 1, 2",
    };
    for (const char* pattern : cases)
        ExpectAsOverText(pattern, {"M", "F", "W", "Z"});
}

// A row whose memo an index keys is found by its key after every change:
// the same text written again, a text that differs in case, then the
// row's delete, six times over, with the shortcuts on and off.
TEST_P(TQLMMemoTextTest, AStoredIndexOverTheMemoFollowsItsRows) {
    const std::string database = GetParam();
    const auto setAll = [](const char* pattern) {
        std::string set;
        for (const char* column : {"V", "M", "F", "W", "Z"})
            set += (set.empty() ? "" : ", ") + WithColumn(pattern, column);
        return set;
    };
    const std::pair<std::string, const char*> changes[] = {
        {"UPDATE $ SET " + setAll("%s = 'aBc'") + " WHERE ID = 5", "1"},
        {"UPDATE $ SET " + setAll("%s = 'abc'") + " WHERE ID = 5", "1"},
        {"UPDATE $ SET " + setAll("%s = %s") + " WHERE ID = 13", "1"},
        {"UPDATE $ SET " + setAll("%s = UPPER(%s)"), "16"},
        {"DELETE FROM $ WHERE ID = 5", "1"},
        {"DELETE FROM $ WHERE ID > 12", "4"},
    };
    int made = 0;
    for (const bool on : {true, false}) {
        const QLMShortcuts::TScope shortcuts(on);
        for (int run = 0; run < 6; ++run) {
            const std::string table = "K" + std::to_string(++made);
            MakeTexts(table);
            for (const char* column : {"M", "F", "W", "Z"})
                ASSERT_EQ(
                    Exec(WithColumn("CREATE INDEX " + table + "%s ON " + table + " (%s)", column),
                         database),
                    "0");
            for (const auto& [pattern, rows] : changes) {
                std::string change = pattern;
                change.replace(change.find('$'), 1, table);
                ASSERT_EQ(Exec(change, database), rows) << change << ", shortcuts on: " << on;
            }
            const std::vector<int> ids = IdsFound(table);
            EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
            for (const char* column : {"M", "F", "W", "Z"})
                EXPECT_EQ(IdsFound(table, table + column), ids) << column;
            ExpectAsOverText("SELECT ID, %s FROM " + table + " ORDER BY ID", {"M", "F", "W", "Z"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMMemoTextTest,
                         ::testing::Values("MEMORY", "DISK", "SECRET"));

} // namespace
