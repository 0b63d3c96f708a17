// Joins that find their rows other than row by row as written (inner rows
// grouped by key, FROM lists joined along their equalities) must give the
// rows, in the order, of the written joins searching per outer row.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/base/support/QLMTestShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <random>

namespace {

using sqlrun::TSqlRunTest;

using QLMShortcuts::TShortcut;

class TQLMJoinOrderTest : public TSqlRunTest {
protected:
    TQLMJoinOrderTest() {
        const TVariant null;
        // Rows out of key order, so that the primary index's order differs
        // from the order of storage.
        MakeTable(
            "MEMORY", "A",
            {{"ID", ftInteger}, {"K", ftInteger}, {"S", ftString, 10}, {"W", ftWideString, 10}},
            {{5, 2, "x", "x"},
             {1, 1, "X", "X"},
             {4, null, "y", null},
             {2, 2, null, "y"},
             {7, 9, "z", "z"},
             {3, 1, "x", "x"}},
            true);
        MakeTable("MEMORY", "B",
                  {{"ID", ftInteger}, {"K", ftSmallint}, {"S", ftString, 10}, {"N", ftString, 10}},
                  {{10, 1, "x", "1"},
                   {11, 2, "X", "2"},
                   {12, null, "y", null},
                   {13, 1, "x", "1"},
                   {14, 3, null, "3"},
                   {15, 2, "z", "02"},
                   {16, 1, "q", "x"},
                   {17, 2, "x", "2"}});
        MakeTable("MEMORY", "C", {{"ID", ftInteger}, {"K", ftInteger}},
                  {{20, 2}, {21, 1}, {22, 2}});
        MakeTable("MEMORY", "E", {{"ID", ftInteger}, {"K", ftInteger}}, {{30, 100}, {31, 101}});
    }

    // SELECT `columns` FROM P1, ..., Pn: the tables linked in a shuffled
    // chain (P.NXT = next P.ID), the equalities and `conditions` written
    // in a shuffled order.
    static std::string ChainedFromList(const std::string& prefix, int tables,
                                       const std::string& columns,
                                       std::vector<std::string> conditions, unsigned seed) {
        std::vector<int> chain(static_cast<size_t>(tables));
        for (int k = 0; k < tables; ++k)
            chain[static_cast<size_t>(k)] = k + 1;
        std::mt19937 random(seed);
        std::shuffle(chain.begin(), chain.end(), random);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            conditions.push_back(prefix + std::to_string(chain[i]) + ".NXT = " + prefix +
                                 std::to_string(chain[i + 1]) + ".ID");
        std::shuffle(conditions.begin(), conditions.end(), random);
        std::string sql = "SELECT " + columns + " FROM ";
        for (int k = 1; k <= tables; ++k)
            sql += (k > 1 ? ", " : "") + prefix + std::to_string(k);
        for (size_t i = 0; i < conditions.size(); ++i)
            sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
        return sql;
    }

    void ExpectSameRows(const char* sql) {
        const std::string hashed = Rows(sql);
        std::string searched;
        {
            // Without hash joins every join searches its inner table per
            // outer row.
            const TShortcutOff rowByRow(TShortcut::HashJoins);
            searched = Rows(sql);
        }
        EXPECT_EQ(hashed, searched) << sql;
        EXPECT_EQ(hashed.find('#'), std::string::npos) << sql << ": " << hashed;
        // Hashed with every inner value read from its row, and with each
        // outer key looked up when its row is read.
        for (const TShortcut shortcut : {TShortcut::HashRowCopies, TShortcut::ProbesAhead}) {
            const TShortcutOff off(shortcut);
            EXPECT_EQ(Rows(sql), searched)
                << sql << " without shortcut " << static_cast<int>(shortcut);
        }
    }
};

TEST_F(TQLMJoinOrderTest, SameRowsInSameOrderAsSearchingPerOuterRow) {
    const char* const cases[] = {
        // Repeated keys and NULLs on both sides, each side outer in turn.
        "SELECT a.id, b.id FROM a, b WHERE a.k = b.k",
        "SELECT a.id, b.id FROM b, a WHERE b.k = a.k",
        "SELECT a.id, c.id FROM a, c WHERE a.k = c.k",
        "SELECT c.id, a.id FROM c, a WHERE c.k = a.k",
        // Texts: case counts, NULL matches nothing.
        "SELECT a.id, b.id FROM a, b WHERE a.s = b.s",
        "SELECT a.id, b.id FROM a JOIN b ON a.s = b.s AND a.k = b.k",
        // Types compared through a conversion: text with integer, wide with
        // 8-bit text.
        "SELECT a.id, b.id FROM a, b WHERE a.k = b.n",
        "SELECT a.id, b.id FROM a, b WHERE a.w = b.s",
        // No row matches.
        "SELECT a.id, e.id FROM a, e WHERE a.k = e.k",
        "SELECT a.id, e.id FROM a LEFT JOIN e ON a.k = e.k",
        // Outer joins.
        "SELECT a.id, b.id FROM a LEFT JOIN b ON a.k = b.k",
        "SELECT a.id, b.id FROM a RIGHT JOIN b ON a.k = b.k",
        "SELECT a.id, b.id FROM a FULL JOIN b ON a.k = b.k",
        "SELECT a.id, b.id FROM b FULL JOIN a ON a.s = b.s",
        // Conditions on the inner table, and a third table.
        "SELECT a.id, b.id FROM a, b WHERE a.k = b.k AND b.id > 11 AND a.id <> 3",
        "SELECT a.id, b.id, c.id FROM a, b, c WHERE a.k = b.k AND b.k = c.k",
        "SELECT COUNT(*), SUM(b.id) FROM a, b WHERE a.k = b.k",
        // FROM lists that pair unlinked tables: the rows so far as many as
        // the next table's, more, and fewer.
        "SELECT e.id, c.id, a.id FROM e, c, a WHERE c.k = a.k",
        "SELECT a.id, e.id, c.id FROM a, e, c WHERE c.k = a.k",
        "SELECT a.id, c.id, b.id, e.id FROM a, c, e, b WHERE b.s = a.s AND e.k = c.id",
        "SELECT a.id, c.id, b.id FROM a, c, b WHERE b.k = a.k AND c.k = b.k AND a.id > 1",
        // Two equalities between the same two tables, NULLs in either.
        "SELECT a.id, e.id, b.id FROM a, e, b WHERE b.s = a.s AND b.k = a.k",
        "SELECT b.id, e.id, a.id FROM b, e, a WHERE a.k = b.k AND a.s = b.s",
        // FROM lists through A's primary index, whose order is not A's: the
        // written join searches it per row, on either side of a step.
        "SELECT b.id, a.id, c.id FROM b, a, c WHERE b.k = a.id AND c.k = a.k",
        "SELECT a.id, b.id, c.id FROM a, b, c WHERE a.id = b.k AND b.k = c.k",
        "SELECT c.id, b.id, a.id FROM c, b, a WHERE a.id = b.k AND c.id > 20",
        "SELECT b.id + a.k, c.id FROM b, a, c WHERE b.k = a.id AND c.k = a.k AND b.id + c.id > 31",
    };
    for (const char* sql : cases)
        ExpectSameRows(sql);
    EXPECT_EQ(Rows("SELECT a.id, b.id FROM a, b WHERE a.s = b.s"),
              "1|11; 3|10; 3|13; 3|17; 4|12; 5|10; 5|13; 5|17; 7|15");
}

// Inner columns of every kind: numbers, texts short and long, a BLOB; the
// grouped rows keep the short ones, the others are read from the row.
TEST_F(TQLMJoinOrderTest, InnerColumnsKeptOrReadFromTheRowGiveTheSameRows) {
    const TVariant null;
    const std::string longText(70, 'l');
    MakeTable("MEMORY", "D",
              {{"ID", ftInteger},
               {"K", ftInteger},
               {"F", ftFloat},
               {"S", ftString, 10},
               {"L", ftString, 200},
               {"M", ftMemo}},
              {{40, 2, 1.5, "p", longText + "1", std::string(3000, 'm')},
               {41, 1, null, null, null, null},
               {42, null, 2.5, "q", "short", "memo"},
               {43, 2, -0.25, "", longText + "2", ""},
               {44, 9, 3.0, "r", null, "9"},
               {45, 1, 4.0, "s", "x", null},
               {46, 5, 5.0, "t", "y", "z"}});
    const char* const cases[] = {
        "SELECT a.id, d.id, d.f, d.s, d.l, d.m FROM a, d WHERE a.k = d.k",
        "SELECT d.m, d.s, a.s, d.f FROM d, a WHERE d.k = a.k",
        "SELECT * FROM a, d WHERE a.k = d.k",
        "SELECT a.id, d.l, d.f FROM a LEFT JOIN d ON a.k = d.k",
        "SELECT a.id, d.s, d.m FROM a FULL JOIN d ON a.k = d.k",
        "SELECT a.id, d.f * 2, UPPER(d.s) FROM a, d WHERE a.k = d.k AND d.f > 1",
        "SELECT DISTINCT d.s, d.l FROM a, d WHERE a.k = d.k",
        "SELECT COUNT(*), SUM(d.f), MAX(d.s) FROM a, d WHERE a.k = d.k",
        // A kept column is the next join's key.
        "SELECT a.id, d.s, c.id FROM a, d, c WHERE a.k = d.k AND d.k = c.k",
    };
    for (const char* sql : cases)
        ExpectSameRows(sql);
}

// 20 tables of four rows; equalities link them along one chain in a
// shuffled order, so that the written list pairs unlinked tables. IDs repeat,
// some NXT are NULL or match nothing; V tells the rows apart.
TEST_F(TQLMJoinOrderTest, FromListOfTwentyTablesGivesTheWrittenOrder) {
    constexpr int kTables = 20;
    const TVariant null;
    for (int k = 1; k <= kTables; ++k)
        MakeTable("MEMORY", "F" + std::to_string(k),
                  {{"ID", ftInteger}, {"NXT", ftInteger}, {"V", ftInteger}},
                  {{0, k % 3, 0},
                   {1, k % 9 == 0 ? null : TVariant((k + 1) % 3), 1},
                   {2, k % 6 == 0 ? 5 : (k + 2) % 3, 2},
                   {0, (k + 1) % 3, 3}});
    std::string columns;
    for (int k = 1; k <= kTables; ++k)
        columns += (k > 1 ? ", F" : "F") + std::to_string(k) + ".V";
    const std::string sql =
        ChainedFromList("F", kTables, columns, {"F5.V <> 1", "F12.V > 0", "F17.ID = 0"}, 14);
    ExpectSameRows(sql.c_str());
    const std::string rows = Rows(sql);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ';') + 1, 35) << rows;
}

// Comparisons across tables that no equality decides filter the plan's rows
// as the written joins filter theirs: NULLs, shuffled lists, conditions that
// pair otherwise unlinked groups, NOT and OR.
TEST_F(TQLMJoinOrderTest, FromListsWithComparisonsAcrossTablesGiveTheWrittenRows) {
    for (const char* sql :
         {"SELECT A.ID, B.ID, C.ID FROM A, B, C WHERE A.K < B.K AND B.K = C.K",
          "SELECT C.ID, A.ID, E.ID, B.ID FROM C, A, E, B WHERE B.K = C.K AND A.ID > C.K AND "
          "E.K <> A.K",
          "SELECT A.ID, B.ID, C.ID, E.ID FROM A, B, C, E WHERE A.K = B.K AND C.K < A.ID AND "
          "B.S <> 'q'",
          "SELECT B.ID, C.ID, A.ID FROM B, C, A WHERE A.ID = B.K AND (NOT (A.K >= C.K) OR A.K IS "
          "NULL)",
          "SELECT A.ID, C.ID, B.ID, E.ID FROM A, C, B, E WHERE A.K = C.K AND B.ID - 10 = E.ID - 30 "
          "AND C.ID > B.K",
          "SELECT E.ID, A.ID, B.ID, C.ID FROM E, A, B, C WHERE C.K = A.K AND B.S = A.S AND "
          "B.ID > C.ID"})
        ExpectSameRows(sql);
}

// A condition that can fail for some rows is tested on the rows the written
// joins test, so the same error is raised.
TEST_F(TQLMJoinOrderTest, FromListConditionsThatCanFailKeepTheWrittenOrder) {
    const char* sql = "SELECT A.ID, B.ID, C.ID FROM A, B, C WHERE B.N < A.ID AND C.K = A.K";
    const std::string hashed = Rows(sql);
    const TShortcutOff rowByRow(TShortcut::HashJoins);
    EXPECT_EQ(hashed, Rows(sql));
}

// Fifteen tables of ten rows linked in a shuffled chain, with comparisons
// across tables and a NULL: the written order pairs unlinked tables.
TEST_F(TQLMJoinOrderTest, FromListOfFifteenTablesWithComparisonsIsJoinedAlongItsLinks) {
    constexpr int kTables = 15;
    for (int k = 1; k <= kTables; ++k) {
        std::vector<std::vector<TVariant>> rows;
        for (int id = 0; id < 10; ++id)
            rows.push_back({id, id, k == 6 && id == 5 ? TVariant() : TVariant(id * k)});
        MakeTable("MEMORY", "G" + std::to_string(k),
                  {{"ID", ftInteger}, {"NXT", ftInteger}, {"V", ftInteger}}, rows);
    }
    const std::string sql = ChainedFromList("G", kTables, "G1.ID",
                                            {"G2.V < G9.V", "G13.V > G6.V", "G7.V <> G14.V"}, 15);
    ExpectSameRows(sql.c_str());
    EXPECT_EQ(Rows(sql), "1; 2; 3; 4; 6; 7; 8; 9") << sql;
}

} // namespace
