// Conditions that an index serves read only the rows the index finds; the
// result must be the one a full scan gives, row for row and in the same
// order. The full scan is the same condition behind an OR, which no index
// serves. The rows are stored out of key order, with NULLs and repeated
// values in the indexed columns.

#include "tests/dbengine/sql/SqlRunTestSupport.h"

namespace {

using sqlrun::TSqlRunTest;

class TQLMIndexedSelectTest : public TSqlRunTest {
protected:
    // K with indexes on ID (key), N and NAME; H without a key, with indexes
    // on ID and N, the same rows.
    void MakeTables(const std::string& database) {
        const std::vector<sqlrun::TColumn> columns = {
            {"ID", ftInteger}, {"N", ftInteger}, {"NAME", ftString, 8}};
        std::vector<std::vector<TVariant>> rows;
        for (int i = 0; i < 60; ++i) {
            const int id = (i * 37) % 60;
            const TVariant n = id % 7 == 3 ? TVariant() : TVariant(id % 5);
            rows.push_back(
                {id, n,
                 std::string(1, static_cast<char>(id % 2 ? 'a' : 'B')) + std::to_string(id % 6)});
        }
        MakeTable(database, "K", columns, rows, true);
        MakeTable(database, "H", columns, rows);
        for (const char* sql : {"CREATE INDEX KN ON K (N)", "CREATE INDEX KNAME ON K (NAME)",
                                "CREATE INDEX HID ON H (ID)", "CREATE INDEX HN ON H (N)"})
            ASSERT_EQ(Exec(sql, database), "0");
        // Freed places are taken again: storage order is not key order.
        for (const std::string table : {"K", "H"}) {
            ASSERT_EQ(Exec("DELETE FROM " + table + " WHERE ID > 10 AND ID < 20", database), "9");
            ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES (70, 1, 'B1')", database), "1");
            ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES (-5, NULL, 'a5')", database), "1");
        }
        ASSERT_EQ(Exec("INSERT INTO H VALUES (NULL, 4, 'a5')", database), "1");
    }
};

TEST_F(TQLMIndexedSelectTest, IndexedConditionsGiveTheRowsOfAFullScan) {
    const char* conditions[] = {
        "ID = 7",
        "ID = 12",
        "ID <= 3",
        "ID > 55 AND ID < 58",
        "ID >= 8 AND ID >= 21 AND ID <= 30 AND ID < 24",
        "N > 3 AND ID < 30",
        "ID IS NULL",
        "7 = ID",
        "ID >= 40",
        "ID > 40 AND ID <= 45",
        "ID < 5",
        "ID >= 20 AND ID < 30 AND N = 2",
        "ID < 30 AND ID > 50",
        "N = 2",
        "N < 2",
        "N <= 1 AND ID > 30",
        "N = NULL",
        "N IS NULL AND ID < 100",
        "ID = 2.5",
        "ID < 2.5",
        "ID >= 2.5 AND ID <= 9.5",
        "ID > -100 AND ID < 1000",
        "ID = '7'",
        "NAME = 'a1'",
        "NAME >= 'B' AND NAME < 'a'",
        "NAME = 'A1'",
        "UPPER(NAME) = 'A1' AND ID > 10",
        "ID = 7 OR ID = 9",
        "ID > 10 AND (N = 1 OR N IS NULL)",
        "ID >= 20 AND ID > 20 AND ID <= 25 AND ID < 25",
        "ID > 20 AND ID >= 20 AND ID < 25 AND ID <= 25",
        "ID = 7 AND ID >= 7 AND N > 0",
        // Integer bounds at and beyond the column's range, and at its rows' ends.
        "ID > -5 AND ID < 0",
        "ID >= -5 AND ID <= 70",
        "ID > 69 AND ID <= 70",
        "ID > -2147483649 AND ID < 2147483648",
        "ID > -9223372036854775807 AND ID < 9223372036854775807",
        "ID >= 2147483647",
        "ID < -2147483648",
        "ID > 1.5 AND ID < 4",
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        MakeTables(database);
        for (const char* condition : conditions) {
            const std::string where = std::string(" WHERE ") + condition;
            const std::string scanned = " WHERE (" + std::string(condition) + ") OR 1 = 0";
            for (const char* select :
                 {"SELECT * FROM K", "SELECT DISTINCT N FROM K", "SELECT N, NAME FROM K",
                  "SELECT * FROM H", "SELECT DISTINCT N FROM H", "SELECT N, NAME FROM H"}) {
                const std::string sql = select;
                const std::string order =
                    sql.find("N,") != std::string::npos ? " ORDER BY NAME" : "";
                EXPECT_EQ(Rows(sql + where + order, database),
                          Rows(sql + scanned + order, database))
                    << database << where;
            }
        }
    }
}

// A range of the index an order chooses, over a column with nulls and
// repeated values, in either direction, read whichever way its rows are
// copied: as the stored bytes of shown columns, or through the table where
// the select list computes a value or a further condition tests one.
TEST_F(TQLMIndexedSelectTest, RangesOfTheIndexAnOrderChoosesGiveTheRowsOfAFullScan) {
    const char* conditions[] = {
        "N >= 2", "N > 2",  "N > 1 AND N <= 3",   "N >= 1 AND N < 1",
        "N >= 5", "N > -1", "N >= 1 AND ID > 20",
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        MakeTables(database);
        ASSERT_EQ(Exec("CREATE INDEX KNDOWN ON K (N DESC)", database), "0");
        for (const char* condition : conditions) {
            for (const char* select :
                 {"SELECT ID, N FROM K", "SELECT N, ID * 2 FROM K", "SELECT NAME, N, ID FROM K"}) {
                for (const char* order : {" ORDER BY N", " ORDER BY N DESC"}) {
                    const std::string sql = select;
                    const std::string where = " WHERE " + std::string(condition) + order;
                    const std::string scanned =
                        " WHERE (" + std::string(condition) + ") OR 1 = 0" + order;
                    EXPECT_EQ(Rows(sql + where, database), Rows(sql + scanned, database))
                        << database << " " << sql << where;
                }
            }
        }
    }
}

// A prepared range run again with new bounds shows the rows of the new
// range, and the table's rows stay as they were for the statements after.
TEST_F(TQLMIndexedSelectTest, APreparedRangeRunAgainWithNewBoundsShowsTheNewRows) {
    MakeTables("DISK");
    TQLMQuery query(nullptr);
    query.SetDatabaseName("DISK");
    query.SetSQLText("SELECT ID, NAME FROM K WHERE ID >= :low AND ID < :high");
    query.Prepare();
    const std::pair<int, int> bounds[] = {{20, 30}, {-5, 3}, {58, 100}, {30, 30}, {20, 30}};
    for (const auto& [low, high] : bounds) {
        query.ParamByName("low").SetValue(low);
        query.ParamByName("high").SetValue(high);
        query.Open();
        const std::string range = std::to_string(low) + ".." + std::to_string(high);
        EXPECT_EQ(RowsOf(query), Rows("SELECT ID, NAME FROM K WHERE (ID >= " + std::to_string(low) +
                                          " AND ID < " + std::to_string(high) + ") OR 1 = 0",
                                      "DISK"))
            << range;
        query.Close();
        EXPECT_EQ(Exec("UPDATE K SET N = N WHERE ID >= 0", "DISK"), "52") << range;
    }
}

// UPDATE and DELETE find their rows through the table search, which serves
// both bounds of a range from the index and then reads no row to test it;
// nulls, which sort first in the index, must stay out.
TEST_F(TQLMIndexedSelectTest, UpdateAndDeleteByIndexedConditionsMeetTheRowsOfAFullScan) {
    const char* conditions[] = {
        "ID >= 20 AND ID < 30", "ID > 55 AND ID <= 70", "N < 2",
        "N >= 0 AND N < 2",     "N > 1 AND N <= 3",     "2 > N AND N >= 1",
        "ID < 5 AND ID > -5",
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        for (const char* condition : conditions) {
            MakeTables(database);
            for (const std::string table : {"K", "H"}) {
                const std::string scanned = " WHERE (" + std::string(condition) + ") OR 1 = 0";
                const std::string hits = Rows("SELECT ID, N FROM " + table + scanned, database);
                const std::string count = Rows("SELECT COUNT(*) FROM " + table + scanned, database);
                EXPECT_EQ(
                    Exec("UPDATE " + table + " SET NAME = 'hit' WHERE " + condition, database),
                    count)
                    << database << " " << table << " " << condition;
                EXPECT_EQ(
                    Rows("SELECT ID, N FROM " + table + " WHERE NAME = 'hit' OR 1 = 0", database),
                    hits)
                    << database << " " << table << " " << condition;
                EXPECT_EQ(Exec("DELETE FROM " + table + " WHERE " + condition, database), count)
                    << database << " " << table << " " << condition;
                EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + table + " WHERE NAME = 'hit'", database),
                          "0");
            }
        }
    }
}

// A walk of the key that shows only some columns, and a grouping that reads
// only its key and its aggregates' columns, leave the other text columns
// unread; whatever they show, and the statements after them, see every
// value as stored: the same as from a table in memory.
TEST_F(TQLMIndexedSelectTest, WalksThatReadSomeColumnsShowTheValuesAsStored) {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back({(i * 13) % 40, i % 3 == 0 ? TVariant() : TVariant("n" + std::to_string(i)),
                        "note" + std::to_string(i), i, i % 4});
    for (const char* database : {"DISK", "MEMORY"})
        MakeTable(database, "P",
                  {{"ID", ftInteger},
                   {"NAME", ftString, 8},
                   {"NOTE", ftString, 10},
                   {"V", ftInteger},
                   {"G", ftInteger}},
                  rows, true);
    for (const char* select : {"SELECT ID, V FROM P", "SELECT V FROM P", "SELECT ID, NOTE FROM P",
                               "SELECT NAME, ID FROM P", "SELECT ID, UPPER(NOTE) FROM P",
                               "SELECT * FROM P", "SELECT ID FROM P"}) {
        for (const char* condition : {"ID >= 5 AND ID < 17", "ID > 30", "ID = 8", "ID <= 2"}) {
            const std::string sql = std::string(select) + " WHERE " + condition;
            EXPECT_EQ(Rows(sql, "DISK"), Rows(sql, "MEMORY")) << sql;
        }
    }
    for (const char* sql : {"SELECT G, COUNT(*), SUM(V) FROM P GROUP BY G",
                            "SELECT G, MAX(NOTE), COUNT(NAME) FROM P GROUP BY G",
                            "SELECT G, NAME, SUM(V) FROM P GROUP BY G",
                            "SELECT G, COUNT(*) FROM P WHERE NOTE > 'note3' GROUP BY G",
                            "SELECT G, SUM(V) FROM P GROUP BY G HAVING MIN(NOTE) < 'note10'"})
        EXPECT_EQ(Rows(sql, "DISK"), Rows(sql, "MEMORY")) << sql;
    EXPECT_EQ(Rows("SELECT ID, NAME, NOTE FROM P WHERE ID = 13", "DISK"), "13|n1|note1");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM P WHERE NOTE IS NULL OR NAME IS NULL", "DISK"), "14");
}

} // namespace
