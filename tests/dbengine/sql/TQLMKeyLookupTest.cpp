// Searches for a key that a statement read from another row: a join looking
// up the inner rows of each outer row, a subquery that searches the table a
// join reads, a foreign key looking up its parent or its children. Each
// must find what the same equality written with a constant finds, on
// database files and in memory, with and without an index and with hash
// joins on or off.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <string>
#include <vector>

namespace {

using QLMShortcuts::TShortcut;

class TQLMKeyLookupTest : public sqlrun::TSqlRunTest,
                          public ::testing::WithParamInterface<const char*> {
protected:
    TQLMKeyLookupTest() : hashJoinsWere_(QLMShortcuts::On(TShortcut::HashJoins)) {}
    ~TQLMKeyLookupTest() override { QLMShortcuts::Set(TShortcut::HashJoins, hashJoinsWere_); }

    static const char* Db() { return GetParam(); }
    std::string Run(const std::string& sql) { return Rows(sql, Db()); }
    // Runs statements that must succeed.
    void Script(const std::string& sql) {
        const std::string result = Exec(sql, Db());
        EXPECT_EQ(result.find_first_not_of("0123456789"), std::string::npos)
            << sql << ": " << result;
    }

    // The rows with hash joins on and off, which must agree.
    std::string BothWays(const std::string& sql) {
        QLMShortcuts::Set(TShortcut::HashJoins, true);
        const std::string hashed = Run(sql);
        QLMShortcuts::Set(TShortcut::HashJoins, false);
        EXPECT_EQ(Run(sql), hashed) << sql << " searched per outer row";
        return hashed;
    }

private:
    bool hashJoinsWere_;
};

// The key kinds a join meets. Every kind holds the same numbers (as digits
// in the text kinds), so every pair of kinds joins the same rows; the wide
// text kind against a narrower one looks up a value read from a column
// wider than the column searched.
struct TKeyKind {
    const char* name;
    const char* sqlType;
    bool text;
};

const TKeyKind kKinds[] = {
    {"I", "INTEGER", false}, {"H", "SMALLINT", false},  {"F", "FLOAT", false},
    {"C", "CHAR(4)", true},  {"W", "VARCHAR(8)", true}, {"N", "VARCHAR(4)", true},
};

std::string KeyLiteral(const TKeyKind& kind, int key) {
    return kind.text ? "'" + std::to_string(key) + "'" : std::to_string(key);
}

// INSERT statements of (ID, K) rows numbered from 1, a NULL key last.
std::string KeyRows(const std::string& table, const TKeyKind& kind, const std::vector<int>& keys) {
    std::string sql;
    for (size_t i = 0; i <= keys.size(); ++i)
        sql += "INSERT INTO " + table + " VALUES (" + std::to_string(i + 1) + ", " +
               (i < keys.size() ? KeyLiteral(kind, keys[i]) : "NULL") + ");";
    return sql;
}

TEST_P(TQLMKeyLookupTest, JoinKeysOfMixedTypesMatchAsTheirValuesCompare) {
    // T: keys 3, 1, 7, NULL; U and X (indexed): 3, 5, 1, 3, NULL.
    for (const TKeyKind& kind : kKinds) {
        const std::string t = std::string("T") + kind.name;
        const std::string u = std::string("U") + kind.name;
        const std::string x = std::string("X") + kind.name;
        for (const std::string& table : {t, u, x})
            Script("CREATE TABLE " + table + " (ID INTEGER, K " + kind.sqlType + ")");
        Script("CREATE INDEX BYK ON " + x + " (K)");
        Script(KeyRows(t, kind, {3, 1, 7}));
        Script(KeyRows(u, kind, {3, 5, 1, 3}));
        Script(KeyRows(x, kind, {3, 5, 1, 3}));
    }
    const std::string inner = "1|1; 1|4; 2|3";
    const std::string left = inner + "; 3|NULL; 4|NULL";
    for (const TKeyKind& a : kKinds)
        for (const TKeyKind& b : kKinds)
            for (const char* searched : {"U", "X"}) {
                const std::string t = std::string("T") + a.name + " t";
                const std::string u = searched + std::string(b.name) + " u";
                const std::string pair = std::string(a.sqlType) + " = " + b.sqlType + " " + u;
                auto rows = [&](const std::string& from) {
                    return BothWays("SELECT t.id, u.id FROM " + from + " ORDER BY t.id, u.id");
                };
                EXPECT_EQ(rows(t + " JOIN " + u + " ON t.k = u.k"), inner) << pair;
                EXPECT_EQ(rows(u + ", " + t + " WHERE t.k = u.k"), inner) << pair;
                EXPECT_EQ(rows(t + " LEFT JOIN " + u + " ON t.k = u.k"), left) << pair;
            }
}

TEST_P(TQLMKeyLookupTest, AVarcharFindsItsTextInANarrowerCharColumn) {
    Script("CREATE TABLE T (ID INTEGER, S VARCHAR(8)); INSERT INTO T VALUES (1, 'ab');"
           "CREATE TABLE U (ID INTEGER, C CHAR(4)); INSERT INTO U VALUES (1, 'ab')");
    EXPECT_EQ(Run("SELECT id FROM u WHERE c = 'ab'"), "1");
    for (const char* from : {"t LEFT JOIN u ON t.s = u.c", "t, u WHERE t.s = u.c",
                             "u, t WHERE t.s = u.c", "t JOIN u ON u.c = t.s"})
        EXPECT_EQ(BothWays(std::string("SELECT t.id, u.id FROM ") + from), "1|1") << from;
}

// A foreign key looks its parent up with the child's value and its children
// with the parent's, each read from a column of its own width.
TEST_P(TQLMKeyLookupTest, ForeignKeysBetweenTextColumnsOfOtherWidths) {
    Script("CREATE TABLE P4 (CODE VARCHAR(4) PRIMARY KEY);"
           "CREATE TABLE C8 (ID INTEGER, PCODE VARCHAR(8), FOREIGN KEY F8 (PCODE) REFERENCES P4);"
           "CREATE TABLE P8 (CODE VARCHAR(8) PRIMARY KEY);"
           "CREATE TABLE C4 (ID INTEGER, PCODE CHAR(4),"
           " FOREIGN KEY F4 (PCODE) REFERENCES P8 ON DELETE CASCADE);"
           "INSERT INTO P4 VALUES ('ab'); INSERT INTO P8 VALUES ('ab')");
    EXPECT_EQ(Exec("INSERT INTO C8 VALUES (1, 'ab')", Db()), "1") << "its parent is there";
    EXPECT_NE(Exec("INSERT INTO C8 VALUES (2, 'abc')", Db()).find("11420"), std::string::npos);
    Script("INSERT INTO C4 VALUES (1, 'ab'); DELETE FROM P8");
    EXPECT_EQ(Run("SELECT * FROM C4"), "") << "the delete cascades";
}

// T2 joined with U2 and a subquery that joins T2 with itself: the join
// tests the subquery's condition on each row of T2 while that subquery
// searches T2 on its own. T2X is T2 with indexes on the keys.
class TQLMKeyLookupSubqueryTest : public TQLMKeyLookupTest {
protected:
    TQLMKeyLookupSubqueryTest() {
        for (const std::string table : {"T2", "T2X"}) {
            Script("CREATE TABLE " + table +
                   " (ID INTEGER, K INTEGER, V INTEGER, F FLOAT, C CHAR(4), S VARCHAR(8))");
            Script("INSERT INTO " + table + " VALUES (1, 3, -1, 3.0, '3', '3')");
            Script("INSERT INTO " + table + " VALUES (2, 1, 3, 1.0, '1', '1')");
        }
        for (const std::string column : {"K", "F", "C", "S"})
            Script("CREATE INDEX BY" + column + " ON T2X (" + column + ")");
        Script("CREATE TABLE U2 (K INTEGER); INSERT INTO U2 VALUES (3); INSERT INTO U2 VALUES (1)");
    }
};

TEST_P(TQLMKeyLookupSubqueryTest, ASubquerySearchingTheTableAJoinReadsLeavesItsRowsAlone) {
    const std::string sub = "(SELECT x.k FROM t2 x, t2 y WHERE x.f = y.k)";
    EXPECT_EQ(BothWays("SELECT x.k FROM t2 x, t2 y WHERE x.f = y.k"), "3; 1");
    EXPECT_EQ(BothWays("SELECT p.id, p.v FROM t2 p, u2 q WHERE p.k = q.k AND p.v IN " + sub),
              "2|3");
    EXPECT_EQ(
        BothWays("SELECT p.id, q.k FROM t2 p LEFT JOIN u2 q ON p.k = q.k WHERE p.v IN " + sub),
        "2|1");
    EXPECT_EQ(BothWays("SELECT COUNT(*) FROM t2 p, u2 q WHERE p.k = q.k AND p.v IN " + sub), "1");
}

// Each subquery against the list of the values it gives, which involves no
// search of T2 while the join reads it.
TEST_P(TQLMKeyLookupSubqueryTest, SubqueriesOverTheJoinedTableGiveWhatTheirValuesGive) {
    // Key pairs the join searches per outer row (those of two types, and any
    // with hash joins off); a condition of its own has Y searched with hash
    // joins on as well.
    const char* const joins[] = {"x.f = y.k", "x.f = y.f", "x.c = y.s",
                                 "x.k = y.s", "x.k = y.k", "x.k = y.k AND y.v < 0"};
    for (const std::string table : {"T2", "T2X"})
        for (const char* join : joins) {
            const std::string sub =
                "SELECT x.k FROM " + table + " x, " + table + " y WHERE " + join;
            std::string values = BothWays(sub);
            for (size_t at = values.find(';'); at != std::string::npos; at = values.find(';'))
                values[at] = ',';
            ASSERT_FALSE(values.empty()) << sub;
            auto statements = [&](const std::string& set) {
                const std::string p = table + " p";
                return std::vector<std::string>{
                    "SELECT p.id, p.v FROM " + p + ", U2 q WHERE p.k = q.k AND p.v IN " + set +
                        " ORDER BY p.id",
                    "SELECT p.id, q.k FROM " + p + " LEFT JOIN U2 q ON p.k = q.k WHERE p.v IN " +
                        set + " ORDER BY p.id",
                    "SELECT COUNT(*) FROM " + p + ", U2 q WHERE p.k = q.k AND p.v NOT IN " + set};
            };
            const std::vector<std::string> subqueries = statements("(" + sub + ")");
            const std::vector<std::string> lists = statements("(" + values + ")");
            for (size_t i = 0; i < subqueries.size(); ++i)
                EXPECT_EQ(BothWays(subqueries[i]), BothWays(lists[i])) << subqueries[i];
        }
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMKeyLookupTest, ::testing::Values("MEMORY", "DISK"));
INSTANTIATE_TEST_SUITE_P(Databases, TQLMKeyLookupSubqueryTest, ::testing::Values("MEMORY", "DISK"));

} // namespace
