// Queries run end to end through the query component: SQL texts with their
// result rows, NULLs and errors.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

namespace {

using sqlrun::TSqlRunTest;

class TQLMSQLSelectRunTest : public TSqlRunTest {
protected:
    TQLMSQLSelectRunTest() {
        MakeTable(
            "MEMORY", "T",
            {{"ID", ftInteger}, {"NAME", ftString, 10}, {"CITY", ftString, 10}, {"N", ftInteger}},
            {{1, "Anna", "Bern", 10},
             {2, "Bert", "Bern", TVariant()},
             {3, "Carl", "Oslo", 30},
             {4, "dora", "Oslo", 40},
             {5, "Emil", "Rome", 50}},
            true);
        MakeTable("MEMORY", "U", {{"ID", ftInteger}, {"TID", ftInteger}, {"V", ftString, 5}},
                  {{1, 1, "a"}, {2, 1, "b"}, {3, 3, "c"}, {4, 9, "d"}});
        // Texts repeated, the first ones most, one in another case last; the
        // same in a MEMO column.
        std::vector<std::vector<TVariant>> repeated;
        for (const char* text : {"a", "a", "a", "b", "b", "c", "d", "A"})
            repeated.push_back({static_cast<int>(repeated.size()) + 1, text, text});
        MakeTable("MEMORY", "W", {{"ID", ftInteger}, {"S", ftString, 5}, {"M", ftMemo}}, repeated);
    }
};

TEST_F(TQLMSQLSelectRunTest, ResultRows) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM t WHERE id < 3", "1|Anna|Bern|10; 2|Bert|Bern|NULL"},
        {"SELECT name, n * 2 AS twice FROM t WHERE n >= 40", "dora|80; Emil|100"},
        {"SELECT name AS x FROM t WHERE x > 'D'", "dora; Emil"},
        {"SELECT id FROM t WHERE n IS NULL", "2"},
        {"SELECT DISTINCT city FROM t ORDER BY city", "Bern; Oslo; Rome"},
        {"SELECT name FROM t ORDER BY 1 DESC NOCASE", "Emil; dora; Carl; Bert; Anna"},
        {"SELECT name, city FROM t ORDER BY city DESC, name", "Emil|Rome; Carl|Oslo; dora|Oslo; "
                                                              "Anna|Bern; Bert|Bern"},
        {"SELECT TOP 2 id FROM t", "1; 2"},
        {"SELECT TOP 2, 3 id FROM t", "3; 4"},
        // Joins: by WHERE equality, by ON, outer.
        {"SELECT t.name, u.v FROM t, u WHERE t.id = u.tid ORDER BY v", "Anna|a; Anna|b; Carl|c"},
        {"SELECT t.id, u.v FROM t JOIN u ON u.tid = t.id WHERE u.v <> 'a' ORDER BY 2", "1|b; 3|c"},
        {"SELECT t.id, u.v FROM t LEFT JOIN u ON t.id = u.tid WHERE t.id > 2 ORDER BY 1",
         "3|c; 4|NULL; 5|NULL"},
        {"SELECT COUNT(t.id) FROM t, u", "20"},
        {"SELECT t.id, u.v FROM t LEFT JOIN u USING (id) WHERE t.id < 3", "1|a; 2|b"},
        {"SELECT name, v FROM t NATURAL JOIN u ORDER BY v", "Anna|a; Bert|b; Carl|c; dora|d"},
        {"(SELECT id FROM t WHERE id = 1) UNION (SELECT tid FROM u WHERE tid = 9)", "1; 9"},
        {"SELECT TOP 2 name FROM t ORDER BY name DESC", "Emil; dora"},
        // Grouping and aggregates.
        {"SELECT city, COUNT(*), SUM(n), MIN(name) FROM t GROUP BY city ORDER BY city",
         "Bern|2|10|Anna; Oslo|2|70|Carl; Rome|1|50|Emil"},
        {"SELECT city FROM t GROUP BY city HAVING COUNT(*) > 1 ORDER BY city", "Bern; Oslo"},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1", "5"},
        {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 9", ""},
        {"SELECT id FROM t WHERE id = 1 HAVING id > 1", "1"},
        {"SELECT COUNT(*), COUNT(n), SUM(n), AVG(n) FROM t", "5|4|130|32.5"},
        {"SELECT COUNT(*), SUM(n), MAX(name) FROM t WHERE id > 100", "0|NULL|NULL"},
        {"SELECT COUNT(DISTINCT city) FROM t", "3"},
        // DISTINCT with TOP: TOP counts the distinct rows, the duplicates gone
        // first.
        {"SELECT DISTINCT TOP 3 s FROM w ORDER BY s", "a; A; b"},
        {"SELECT DISTINCT TOP 3 m FROM w ORDER BY m", "a; A; b"},
        {"SELECT DISTINCT TOP 2, 2 s FROM w ORDER BY s", "A; b"},
        {"SELECT DISTINCT TOP 3 s FROM w ORDER BY s DESC", "d; c; b"},
        {"SELECT DISTINCT TOP 3 m FROM w ORDER BY m NOCASE", "a; b; c"},
        {"SELECT DISTINCT TOP 4 s FROM w", "a; b; c; d"},
        {"SELECT DISTINCT TOP 2, 4 m FROM w", "b; c"},
        {"SELECT COUNT(DISTINCT s), COUNT(DISTINCT m), COUNT(m) FROM w", "5|5|8"},
        // Set operations.
        {"SELECT tid FROM u UNION SELECT id FROM t WHERE id > 3", "1; 3; 4; 5; 9"},
        {"SELECT tid FROM u UNION ALL SELECT id FROM t WHERE id < 2", "1; 1; 3; 9; 1"},
        {"SELECT id FROM t INTERSECT SELECT tid FROM u", "1; 3"},
        {"SELECT id FROM t EXCEPT SELECT tid FROM u", "2; 4; 5"},
        {"SELECT id FROM t WHERE id < 3 UNION SELECT tid FROM u INTERSECT SELECT id FROM t",
         "1; 2; 3"},
        // Functions in the select list.
        {"SELECT UPPER(name) || '-' || city FROM t WHERE id = 4", "DORA-Oslo"},
        {"SELECT TOSTRING(TODATE('2005-03-01', 'yyyy-mm-dd'), 'dd.mm.yy') FROM t WHERE id = 1",
         "01.03.05"},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Rows(sql), rows) << sql;
}

TEST_F(TQLMSQLSelectRunTest, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT id FROM t ORDER BY 4", "#11395"},      {"SELECT id FROM t ORDER BY 0", "#11395"},
        {"SELECT id FROM t ORDER BY nosuch", "#30195"}, {"SELECT nosuch FROM t", "#10305"},
        {"SELECT * FROM MEMORY nosuch", "#11505"},      {"SELECT * FROM t INTO v", "#11337"},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Rows(sql), rows) << sql;
}

// Groups come in key order without ORDER BY, also when a column has the
// name the grouping gives its own hidden column.
TEST_F(TQLMSQLSelectRunTest, GroupsOfManyEqualKeysInKeyOrder) {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({i, (i * 7) % 3, i % 2 == 0 ? TVariant("b") : TVariant("a")});
    MakeTable("MEMORY", "G", {{"ID", ftInteger}, {"ARRIVAL", ftInteger}, {"S", ftString, 5}}, rows);
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT arrival, COUNT(*), SUM(id) FROM g GROUP BY arrival",
         "0|100|14850; 1|100|14950; 2|100|15050"},
        {"SELECT s, arrival, MIN(id) FROM g GROUP BY s, arrival",
         "a|0|3; a|1|1; a|2|5; b|0|0; b|1|4; b|2|2"},
    };
    for (const auto& [sql, result] : cases)
        EXPECT_EQ(Rows(sql), result) << sql;
}

// Grouped by one integer column the groups are gathered in one read of the
// table; they must be the rows a sorted read gives: in key order with NULL
// first, equal extremes (MIN and MAX ignore case) kept in arrival order.
TEST_F(TQLMSQLSelectRunTest, GroupsByAnIntegerColumnAsBySorting) {
    const TVariant null;
    const std::vector<std::vector<TVariant>> rows = {
        {1, 2, 10, "b"}, {2, null, 5, "x"},    {3, -1, 7, "B"}, {4, 2, null, "a"},
        {5, -1, 3, "b"}, {6, null, null, "X"}, {7, 2, 20, "A"}, {8, 5, 4, "c"},
    };
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT k, COUNT(*), COUNT(v), SUM(v), MIN(s), MAX(s) FROM g GROUP BY k",
         "NULL|2|1|5|x|x; -1|2|2|10|B|B; 2|3|2|30|a|b; 5|1|1|4|c|c"},
        {"SELECT k, SUM(v) FROM g GROUP BY k HAVING COUNT(*) > 1", "NULL|5; -1|10; 2|30"},
        {"SELECT k, COUNT(*) FROM g GROUP BY k ORDER BY k DESC", "5|1; 2|3; -1|2; NULL|2"},
        {"SELECT k * 10 + COUNT(*), AVG(v) FROM g GROUP BY k", "2|5; -8|5; 23|15; 51|4"},
        {"SELECT k, MAX(id) FROM g WHERE id > 2 GROUP BY k", "NULL|6; -1|5; 2|7; 5|8"},
        {"SELECT k, COUNT(*) FROM g WHERE id > 100 GROUP BY k", "NULL|0"},
        {"SELECT TOP 2 k, MIN(id) FROM g GROUP BY k", "NULL|2; -1|3"},
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        MakeTable(database, "G",
                  {{"ID", ftInteger}, {"K", ftInteger}, {"V", ftInteger}, {"S", ftString, 5}},
                  rows);
        for (const auto& [sql, result] : cases)
            EXPECT_EQ(Rows(sql, database), result) << database << ": " << sql;
    }
}

// Grouped by one text column the groups are gathered in one read too: in
// collation order with case ("a" < "abc" < "aBc" < "B" < "Z" < "_"), NULL
// first, each shown with the values of its last row.
TEST_F(TQLMSQLSelectRunTest, GroupsByATextColumnAsBySorting) {
    const TVariant null;
    const std::vector<std::vector<TVariant>> rows = {
        {1, "B", 10}, {2, "abc", 5}, {3, null, 7}, {4, "aBc", 1}, {5, "a", 2},    {6, "B", null},
        {7, "Z", 3},  {8, "abc", 4}, {9, "_", 6},  {10, null, 8}, {11, "aBc", 9}, {12, null, 11},
    };
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT s, COUNT(*), SUM(v), MAX(id), id + 0 FROM g GROUP BY s",
         "NULL|3|26|12|12; a|1|2|5|5; abc|2|9|8|8; aBc|2|10|11|11; B|2|10|6|6; "
         "Z|1|3|7|7; _|1|6|9|9"},
        {"SELECT s, AVG(v) FROM g WHERE id > 4 GROUP BY s HAVING COUNT(*) > 1", "NULL|9.5"},
        {"SELECT s, COUNT(*) FROM g GROUP BY s ORDER BY s DESC",
         "_|1; Z|1; B|2; aBc|2; abc|2; a|1; NULL|3"},
    };
    for (const TFieldType type : {ftString, ftWideString}) {
        MakeTable("MEMORY", "G", {{"ID", ftInteger}, {"S", type, 5}, {"V", ftInteger}}, rows);
        for (const auto& [sql, result] : cases)
            EXPECT_EQ(Rows(sql), result) << type << ": " << sql;
    }
}

// An index over the key gives a table's rows in the grouping's order, equal
// keys as the index holds them: the second of two in front of the first.
// The group's row is the last one read, and of two texts equal but for case
// MIN and MAX keep the first one read.
TEST_F(TQLMSQLSelectRunTest, GroupsOfATableReadThroughItsKeyIndexFollowTheIndex) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT id FROM g ORDER BY k", "2; 1"},
        {"SELECT k, MAX(s), MIN(s) FROM g GROUP BY k", "0|x|x"},
        {"SELECT k, id + 0 FROM g GROUP BY k", "0|1"},
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        MakeTable(database, "G", {{"ID", ftInteger}, {"K", ftInteger}, {"S", ftString, 8}},
                  {{1, 0, "X"}, {2, 0, "x"}});
        EXPECT_EQ(Exec("CREATE INDEX gk ON g (k)", database), "0");
        for (const auto& [sql, result] : cases)
            EXPECT_EQ(Rows(sql, database), result) << database << ": " << sql;
    }
}

// A grouped column may be selected as often as written; a column that is
// not grouped may not, even beside a grouped one.
TEST_F(TQLMSQLSelectRunTest, AGroupedColumnSelectedTwice) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT city, city, COUNT(*) FROM t GROUP BY city",
         "Bern|Bern|2; Oslo|Oslo|2; Rome|Rome|1"},
        {"SELECT id, city, t.id FROM t WHERE id > 2 GROUP BY city, id",
         "3|Oslo|3; 4|Oslo|4; 5|Rome|5"},
        {"SELECT city, city, name FROM t GROUP BY city", "#10342"},
    };
    for (const auto& [sql, result] : cases)
        EXPECT_EQ(Rows(sql), result) << sql;
}

// A column selected twice shows its unique name the second time; where a
// column of a nested join shows that name already (the name the nested join
// gave it), the copy shows the next free one. The three ways of writing the
// same joins give the same rows, with every shortcut on and off.
TEST_F(TQLMSQLSelectRunTest, AColumnSelectedTwiceBesideANestedJoinsNamesake) {
    const std::vector<sqlrun::TColumn> columns = {
        {"ID", ftInteger}, {"K", ftInteger}, {"V", ftInteger}, {"C", ftInteger}};
    MakeTable("MEMORY", "W1", {{"ID", ftInteger}, {"C", ftInteger}, {"V", ftInteger}},
              {{1, 10, 1}, {2, 20, 2}, {3, 30, 9}});
    MakeTable("MEMORY", "W5", columns, {{1, 1, 5, 50}, {2, 2, 6, 60}, {3, 7, 7, 70}});
    MakeTable("MEMORY", "W6", columns, {{1, 1, 1, 100}, {2, 2, 2, 200}, {3, 5, 7, 300}});
    const struct {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT f0.c, h2.c, f0.c, g2.v FROM w1 f0, w5 f1, w5 g2 JOIN w6 h2 ON g2.k = h2.v AND "
         "(g2.k = h2.k OR h2.v < 0) WHERE f0.id = g2.id AND f0.v = f1.k",
         {"c", "C_1", "C_2", "V"}},
        {"SELECT f0.c, h2.c, f0.c, g2.v FROM w1 f0, w5 f1, w5 g2, w6 h2 WHERE g2.k = h2.v AND "
         "(g2.k = h2.k OR h2.v < 0) AND f0.id = g2.id AND f0.v = f1.k",
         {"c", "C_123", "C_1", "V_12"}},
        {"SELECT f0.c, h2.c, f0.c, g2.v FROM w1 f0 JOIN w5 f1 ON f0.v = f1.k JOIN w5 g2 ON "
         "f0.id = g2.id JOIN w6 h2 ON g2.k = h2.v AND (g2.k = h2.k OR h2.v < 0)",
         {"c", "C_123", "C_1", "V_12"}},
    };
    for (const bool on : {true, false}) {
        const QLMShortcuts::TScope shortcuts(on);
        for (const auto& [sql, names] : cases) {
            EXPECT_EQ(Rows(sql), "10|100|10|5; 20|200|20|6") << sql;
            TQLMQuery query(nullptr);
            query.SetDatabaseName("MEMORY");
            query.SetSQLText(sql);
            query.Open();
            std::vector<std::string> shown;
            for (int i = 0; i < query.FieldCount(); ++i)
                shown.push_back(query.Fields(i).FieldName());
            EXPECT_EQ(shown, names) << sql;
        }
    }
}

// BLOB values have no order: grouping or sorting by a BLOB column walks an
// index over it, and a step from a row with a value there compares that
// value and fails, as a comparison of two values does. NULLs compare.
TEST_F(TQLMSQLSelectRunTest, GroupsAndSortsByABlobColumnOnlyOverNulls) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT COUNT(*) FROM b GROUP BY b", "#30047"},
        {"SELECT COUNT(*) FROM b WHERE id < 3 GROUP BY b", "#30047"},
        {"SELECT id FROM b WHERE id = 2 ORDER BY b", "#30047"},
        {"SELECT id FROM b WHERE id = 1 OR id = 5 ORDER BY b", "1; 5"},
        {"SELECT COUNT(*) FROM b WHERE id = 1 OR id = 5 GROUP BY b", "2"},
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        for (const char* sql :
             {"CREATE TABLE b (id INTEGER, b BLOB)", "INSERT INTO b VALUES (1, NULL)",
              "INSERT INTO b VALUES (2, TOBLOB('YWI=', MIME64))",
              "INSERT INTO b VALUES (3, TOBLOB('YWI=', MIME64))",
              "INSERT INTO b VALUES (4, TOBLOB('Y2Q=', MIME64))", "INSERT INTO b VALUES (5, NULL)"})
            ASSERT_NE(Exec(sql, database)[0], '#') << sql;
        for (const auto& [sql, result] : cases)
            EXPECT_EQ(Rows(sql, database), result) << database << ": " << sql;
    }
}

TEST_F(TQLMSQLSelectRunTest, IntoMakesATableOfTheResult) {
    EXPECT_EQ(Exec("SELECT id, name INTO copy FROM t WHERE id > 3"), "0");
    EXPECT_EQ(TableRows("MEMORY", "COPY"), "4|dora; 5|Emil");
    EXPECT_EQ(Exec("SELECT city, COUNT(*) AS c INTO grouped FROM t GROUP BY city"), "0");
    EXPECT_EQ(Rows("SELECT * FROM grouped ORDER BY city"), "Bern|2; Oslo|2; Rome|1");
    // An existing table is never replaced.
    EXPECT_EQ(Exec("SELECT * INTO copy FROM t"), "#10403");
    EXPECT_EQ(Exec("SELECT city INTO grouped FROM t GROUP BY city"), "#10403");
    EXPECT_EQ(TableRows("MEMORY", "COPY"), "4|dora; 5|Emil");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM grouped"), "3");
}

TEST_F(TQLMSQLSelectRunTest, LiveResultsOnlyWhenAskedAndPossible) {
    const std::pair<const char*, bool> cases[] = {
        {"SELECT * FROM t WHERE id > 2", true}, {"SELECT id, name FROM t", true},
        {"SELECT DISTINCT city FROM t", false}, {"SELECT id + 1 FROM t", false},
        {"SELECT * FROM t, u", false},
    };
    for (const auto& [sql, live] : cases) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetRequestLive(true);
        query.SetSQLText(sql);
        query.Open();
        EXPECT_EQ(!query.ResultReadOnly(), live) << sql;
        query.Close();
    }
    TQLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SetSQLText("SELECT * FROM t");
    query.Open();
    EXPECT_TRUE(query.ResultReadOnly());
}

// A live result is the table itself, filtered and projected: it shows the
// rows that pass, in the table's order, also when the key is not shown.
TEST_F(TQLMSQLSelectRunTest, LiveResultsShowTheRowsThatPass) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM t WHERE id > 3", "4|dora|Oslo|40; 5|Emil|Rome|50"},
        {"SELECT name FROM t WHERE id > 2", "Carl; dora; Emil"},
        {"SELECT city, name FROM t WHERE city = 'Bern' OR n > 40",
         "Bern|Anna; Bern|Bert; Rome|Emil"},
        {"SELECT name FROM t WHERE id > 9", ""},
    };
    for (const auto& [sql, rows] : cases) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetRequestLive(true);
        query.SetSQLText(sql);
        query.Open();
        EXPECT_FALSE(query.ResultReadOnly()) << sql;
        EXPECT_EQ(RowsOf(query), rows) << sql;
        query.Close();
    }
}

} // namespace

// Text functions and LIKE over a memo column, and a column selected twice from
// an outer join's inner side that the WHERE clause also names.
TEST_F(TQLMSQLSelectRunTest, MemoTextAndRepeatedJoinColumns) {
    MakeTable("MEMORY", "M", {{"ID", ftInteger}, {"TXT", ftMemo}}, {{1, "abcde"}, {2, TVariant()}});
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT id FROM m WHERE txt LIKE 'abcde'", "1"},
        {"SELECT id FROM m WHERE txt LIKE '%e'", "1"},
        {"SELECT id FROM m WHERE txt LIKE 'abcd'", ""},
        {"SELECT id FROM m WHERE txt LIKE 'abcd_'", "1"},
        {"SELECT LENGTH(txt) FROM m ORDER BY id", "0; 0"},
        {"SELECT LENGTH(NULL), LENGTH('abc') FROM m WHERE id = 1", "0|3"},
        {"SELECT u.v, u.v FROM t LEFT JOIN u ON t.id = u.tid WHERE u.v > 'a' ORDER BY 1",
         "b|b; c|c"},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Rows(sql), rows) << sql;
}

// Rows with equal sort keys come in the order they arrive: a sorted result
// reads as a temporary table does whose index over the sort columns ends with
// the rows' arrival, filled row by row. Enough rows to split pages.
TEST_F(TQLMSQLSelectRunTest, SortedRowsKeepTheOrderOfAnIndexFilledRowByRow) {
    const std::vector<sqlrun::TColumn> columns = {
        {"ID", ftInteger}, {"K", ftInteger}, {"T", ftString, 10}, {"R", ftFloat}};
    const char* texts[] = {"a", "A", "b", "ab", "B", "Ab"};
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({i, i % 11 == 0 ? TVariant() : TVariant((i * 7) % 13), texts[i % 6],
                        i % 9 == 0 ? TVariant() : TVariant((i % 5) * 0.5)});
    MakeTable("MEMORY", "P", columns, rows);
    struct TCase {
        const char* orderBy;
        const char* fields;
        const char* descFields;
        const char* caseInsFields;
    };
    const TCase cases[] = {
        {"K", "K", "", ""},
        {"K DESC", "K", "K", ""},
        {"T", "T", "", ""},
        {"T NOCASE", "T", "", "T"},
        {"T DESC NOCASE, K", "T;K", "T", "T"},
        {"R, K DESC", "R;K", "K", ""},
        {"K, T, R", "K;T;R", "", ""},
    };
    int n = 0;
    for (const TCase& c : cases) {
        TQLMTable& byRow = Table("TEMP", "BY_ROW_" + std::to_string(++n));
        byRow.SetTemporary(true);
        for (const sqlrun::TColumn& column : columns)
            byRow.FieldDefs().Add(column.name, column.type, column.size);
        byRow.FieldDefs().Add("ARRIVAL", ftInteger, 0);
        TIndexDef& index = byRow.IndexDefs().Add("SORT", std::string(c.fields) + ";ARRIVAL", 0);
        index.DescFields = c.descFields;
        index.CaseInsFields = c.caseInsFields;
        byRow.CreateTable();
        byRow.Open();
        int arrival = 0;
        for (std::vector<TVariant> row : rows) {
            row.push_back(arrival++);
            byRow.AppendRecord(row);
        }
        byRow.SetIndexName("SORT");
        // The rows without their arrival.
        std::vector<std::string> byRowRows = RowListOf(byRow);
        for (std::string& row : byRowRows)
            row.erase(row.rfind('|'));
        EXPECT_EQ(Rows(std::string("SELECT * FROM p ORDER BY ") + c.orderBy),
                  sqlrun::Joined(byRowRows))
            << c.orderBy;
        byRow.Close();
    }
}
