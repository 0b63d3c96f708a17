// A statement stopped from outside (TQLMInterrupt, as a tool's Ctrl-C sets
// it) ends with 11642 at the next row it computes, whatever it is doing: a
// join, rows a condition drops, a grouping, a sort, the SELECT part of an
// INSERT. What it leaves behind lets the same statement run whole after.

#include "dbengine/base/TQLMInterrupt.h"

#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <atomic>

namespace {

class TQLMInterruptTest : public sqlrun::TSqlRunTest {
protected:
    TQLMInterruptTest() {
        for (const char* database : {"MEMORY", "DISK"}) {
            std::vector<std::vector<TVariant>> rows;
            for (int n = 1; n <= 40; ++n)
                rows.push_back({n, n % 7});
            MakeTable(database, "A", {{"N", ftInteger}, {"G", ftInteger}}, rows);
            MakeTable(database, "T", {{"N", ftInteger}});
        }
    }
};

} // namespace

TEST_F(TQLMInterruptTest, AStatementStopsAtItsNextRowWhereverItIs) {
    struct Case {
        const char* sql;
        std::string whole; // the statement's rows (or rows affected) run whole
    } cases[] = {
        {"SELECT COUNT(*) FROM A, A B WHERE A.N >= B.N", "820"},
        {"SELECT COUNT(*) FROM A, A B WHERE A.N + B.N = 2", "1"},
        {"SELECT G, COUNT(*) FROM A GROUP BY G ORDER BY G DESC",
         "6|5; 5|6; 4|6; 3|6; 2|6; 1|6; 0|5"},
        {"SELECT A.N FROM A, A B WHERE A.N = B.N ORDER BY A.N DESC", ""},
        {"INSERT INTO T SELECT A.N FROM A, A B WHERE B.N <= 2", "80"},
    };
    std::atomic<bool> stop{true};
    for (const char* database : {"MEMORY", "DISK"}) {
        for (const Case& c : cases) {
            const std::string sql = c.sql;
            const bool insert = sql.rfind("INSERT", 0) == 0;
            const auto run = [&] { return insert ? Exec(sql, database) : Rows(sql, database); };
            {
                const TQLMInterrupt interrupt(stop);
                EXPECT_EQ(run(), "#11642") << database << ": " << sql;
            }
            if (insert) {
                EXPECT_EQ(TableRows(database, "T"), "") << database << ": the SELECT part stopped";
            }
            const std::string whole = run();
            EXPECT_EQ(c.whole.empty() ? whole.substr(0, 9) : whole,
                      c.whole.empty() ? "40; 39; 3" : c.whole)
                << database << ": " << sql;
        }
    }
}

// The sort's own loop: the rows of a table put in order by a new index.
TEST_F(TQLMInterruptTest, ASortStopsAtItsNextRowAndTheTableStaysWhole) {
    std::atomic<bool> stop{true};
    TQLMTable& table = Table("MEMORY", "A");
    table.Open();
    {
        const TQLMInterrupt interrupt(stop);
        EXPECT_EQ(CodeOf([&] { table.AddIndex("ByG", "G", 0); }), 11642);
    }
    table.AddIndex("ByG", "G", 0);
    table.SetIndexName("ByG");
    EXPECT_EQ(Column(table, "G").front(), "0");
    EXPECT_EQ(table.RecordCount(), 40);
    table.Close();
}

// Only a set flag stops a statement; the innermost interrupt is the one
// looked at, and the one around it again once it is gone.
TEST_F(TQLMInterruptTest, OnlyTheInnermostFlagCounts) {
    std::atomic<bool> set{true};
    std::atomic<bool> unset{false};
    const std::string sql = "SELECT COUNT(*) FROM A, A B WHERE A.N >= B.N";
    const TQLMInterrupt outer(unset);
    EXPECT_EQ(Rows(sql), "820");
    {
        const TQLMInterrupt inner(set);
        EXPECT_EQ(Rows(sql), "#11642");
    }
    EXPECT_EQ(Rows(sql), "820");
}
