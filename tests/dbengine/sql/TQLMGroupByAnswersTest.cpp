// Every way a GROUP BY takes gives the rows of its plain way, which reads
// its input through a sort index over the grouped columns: in memory and on
// disk, grouped by one or two columns of each kind, over a whole table,
// behind a WHERE condition, over a join and with an IN subquery, with NULLs,
// ties, texts equal but for case, empty inputs, HAVING, DISTINCT aggregates,
// an expression of the group's last row and TOP.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <string>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;
using TShortcut = QLMShortcuts::TShortcut;

// A date-time from its text, or NULL.
std::string Stamp(const std::string& text) {
    return text == "NULL" ? text : "TODATE(" + text + ", 'yyyy-mm-dd hh:nn')";
}

// `pattern` with every "%s" replaced by `column`.
std::string WithColumn(std::string pattern, const std::string& column) {
    for (size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", at))
        pattern.replace(at, 2, column);
    return pattern;
}

class TQLMGroupByAnswersTest : public TSqlRunTest,
                               public ::testing::WithParamInterface<const char*> {
protected:
    // X: S VARCHAR, M MEMO, W WIDEMEMO and Z a compressed MEMO hold one
    // text each (NULL, equal but for case, repeated); N an integer, F a
    // float (0 and -0 alike), B a logical, T a date-time (times of one day
    // apart); C a colour or 'none'; G pairs a row with Y's rows (indexed,
    // two rows for one G, none for another). E is X's empty twin.
    TQLMGroupByAnswersTest() {
        const std::string database = GetParam();
        const std::string columns =
            " (ID INTEGER, S VARCHAR(10), M MEMO, W WIDEMEMO, "
            "Z MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, N INTEGER, F FLOAT, "
            "B BOOLEAN, C VARCHAR(8), G INTEGER, V INTEGER, T TIMESTAMP)";
        EXPECT_EQ(Exec("CREATE TABLE X" + columns, database), "0");
        EXPECT_EQ(Exec("CREATE TABLE E" + columns, database), "0");
        EXPECT_EQ(Exec("CREATE TABLE Y (G INTEGER, NAME VARCHAR(8))", database), "0");
        EXPECT_EQ(Exec("CREATE INDEX YG ON Y (G)", database), "0");
        const char* const texts[] = {"'abc'", "'B'", "NULL", "'aBc'", "'abc'", "'a'",  "'Z'",
                                     "'_'",   "'B'", "'b'",  "NULL",  "'ABC'", "'ab'", "'abc'"};
        const char* const floats[] = {"0.0", "-0.0", "1.5", "NULL", "-2.25", "1.5"};
        const char* const logicals[] = {"TRUE", "FALSE", "NULL"};
        const char* const colours[] = {"'none'", "'red'", "'blue'"};
        const char* const stamps[] = {"'2005-03-01 10:30'", "'2005-03-01 10:31'", "NULL",
                                      "'2005-03-02 10:30'", "'2005-03-01 00:00'"};
        // On disk in one transaction, not a commit a row.
        if (database == "DISK")
            disk->StartTransaction();
        for (int id = 0; id < 42; ++id) {
            const std::string text = texts[id * 5 % 14];
            const std::string n = id % 7 == 3 ? "NULL" : std::to_string(id * 3 % 5 - 2);
            const std::string v = id % 6 == 1 ? "NULL" : std::to_string(id * 7 % 10);
            EXPECT_EQ(Exec("INSERT INTO X VALUES (" + std::to_string(id) + ", " + text + ", " +
                               text + ", " + text + ", " + text + ", " + n + ", " + floats[id % 6] +
                               ", " + logicals[id % 3] + ", " + colours[id % 3] + ", " +
                               std::to_string(id % 5) + ", " + v + ", " + Stamp(stamps[id % 5]) +
                               ")",
                           database),
                      "1");
        }
        for (const char* row : {"0, 'g0'", "1, 'g1'", "1, 'g1b'", "3, 'g3'", "2, 'g2'"})
            EXPECT_EQ(Exec(std::string("INSERT INTO Y VALUES (") + row + ")", database), "1");
        if (database == "DISK")
            disk->Commit(true);
    }

    // The rows of the statement with the shortcuts as `off` leaves them.
    std::string RowsWith(const std::string& sql, const std::vector<TShortcut>& off) {
        const QLMShortcuts::TScope restored(true);
        for (const TShortcut shortcut : off)
            QLMShortcuts::Set(shortcut, false);
        return Rows(sql, GetParam());
    }
};

TEST_P(TQLMGroupByAnswersTest, EveryWayGivesTheRowsOfTheSortedInput) {
    const char* const shapes[] = {
        "SELECT %s, COUNT(*), COUNT(V), SUM(V), MIN(ID), MAX(ID), AVG(V) FROM X GROUP BY %s",
        "SELECT %s, COUNT(*), MAX(V) FROM X WHERE C <> 'none' GROUP BY %s",
        "SELECT X.%s, COUNT(*), MIN(Y.NAME) FROM X, Y WHERE X.G = Y.G GROUP BY X.%s",
        "SELECT %s, COUNT(*) FROM X WHERE ID IN (SELECT ID FROM X WHERE C <> 'none') GROUP BY %s",
        "SELECT C, %s, COUNT(*), SUM(V) FROM X GROUP BY C, %s",
        "SELECT %s, N, COUNT(*) FROM X GROUP BY %s, N",
        "SELECT %s, COUNT(*) FROM X GROUP BY %s HAVING COUNT(*) > 2",
        "SELECT %s, COUNT(DISTINCT V), SUM(DISTINCT V) FROM X GROUP BY %s",
        "SELECT %s, ID + 0, COUNT(*) FROM X GROUP BY %s",
        "SELECT %s, COUNT(*) FROM E GROUP BY %s",
        "SELECT %s FROM X WHERE ID < 0 GROUP BY %s",
        "SELECT TOP 3 %s, COUNT(*) FROM X GROUP BY %s",
        "SELECT %s, COUNT(*) AS K FROM X GROUP BY %s ORDER BY K DESC, ID",
    };
    // The shortcuts whose way a GROUP BY may take, each left out, and all.
    const std::vector<std::vector<TShortcut>> ways = {
        {},
        {TShortcut::GroupKeyIndex},
        {TShortcut::MemoGroupSlots},
        {TShortcut::HashJoins},
        {TShortcut::GroupKeyIndex, TShortcut::HashJoins},
    };
    for (const char* pattern : shapes)
        for (const char* column : {"S", "M", "W", "Z", "N", "F", "B", "T"}) {
            const std::string sql = WithColumn(pattern, column);
            const std::string plain = RowsWith(sql, {TShortcut::GroupRowSort});
            ASSERT_EQ(plain.find('#'), std::string::npos) << sql << ": " << plain;
            for (const auto& off : ways)
                EXPECT_EQ(RowsWith(sql, off), plain) << sql << " (" << off.size() << " off)";
            const QLMShortcuts::TScope none(false);
            EXPECT_EQ(Rows(sql, GetParam()), plain) << sql << " (all off)";
        }
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMGroupByAnswersTest, ::testing::Values("MEMORY", "DISK"));

} // namespace
