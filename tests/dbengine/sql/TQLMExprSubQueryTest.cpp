// Scalar, IN and EXISTS subqueries inside statements run end to end.

#include "dbengine/sql/TQLMExprNodeSubQueryExists.h"
#include "dbengine/sql/TQLMExprNodeSubQueryIN.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <limits>
#include <string>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;

// Each test gets two in-memory tables. In T, row 2 has a null N and the name It's, which contains
// a quote. In U, the TID values 1, 1, 3 and 9 meet the ids of T at 1 and 3 only. Statements name
// both tables in lower case and still find them.
class TQLMExprSubQueryTest : public TSqlRunTest {
protected:
    TQLMExprSubQueryTest() {
        MakeTable("MEMORY", "T", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"N", ftInteger}},
                  {{1, "Anna", 10}, {2, "It's", TVariant()}, {3, "Carl", 30}, {4, "Dora", 40}},
                  true);
        MakeTable("MEMORY", "U", {{"TID", ftInteger}, {"V", ftString, 5}},
                  {{1, "a"}, {1, "b"}, {3, "c"}, {9, "d"}});
    }
};

TEST_F(TQLMExprSubQueryTest, SubqueriesInConditionsAndSelectLists) {
    // Each case pairs a statement with its expected rows: rows are joined by "; ", columns by "|",
    // no rows is empty text, and a failure is "#" plus a native code. Worked example: NOT IN
    // against TID {1, 1, 3, 9} leaves ids 2 and 4, and the duplicate 1 changes nothing.
    // LOWER(name) finds nothing, because 'anna' differs in case from 'Anna'. n * 1.0 still finds
    // 10.0 as 10. NOT IN (SELECT n FROM t) keeps all four ids even though the list {10, NULL, 30,
    // 40} holds a null.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT name FROM t WHERE n = (SELECT MAX(n) FROM t)", "Dora"},
        {"SELECT id, (SELECT COUNT(*) FROM u) AS c FROM t WHERE id < 3", "1|4; 2|4"},
        {"SELECT id FROM t WHERE id IN (SELECT tid FROM u)", "1; 3"},
        {"SELECT id FROM t WHERE id NOT IN (SELECT tid FROM u)", "2; 4"},
        {"SELECT id FROM t WHERE name IN (SELECT name FROM t WHERE name = 'It''s')", "2"},
        // A null operand finds a null value.
        {"SELECT id FROM t WHERE n IN (SELECT n FROM t WHERE id = 2)", "2"},
        {"SELECT id FROM t WHERE id IN (SELECT tid FROM u WHERE tid > 100)", ""},
        // Exact text (case counts), NULLs in the result, other types.
        {"SELECT id FROM t WHERE LOWER(name) IN (SELECT name FROM t)", ""},
        {"SELECT id FROM t WHERE id NOT IN (SELECT n FROM t)", "1; 2; 3; 4"},
        {"SELECT id FROM t WHERE n IN (SELECT n FROM t WHERE id < 3)", "1; 2"},
        {"SELECT id FROM t WHERE n * 1.0 IN (SELECT n FROM t)", "1; 2; 3; 4"},
        {"SELECT id FROM t WHERE id + 0 IN (SELECT tid FROM u)", "1; 3"},
        {"SELECT id FROM t WHERE EXISTS (SELECT * FROM u WHERE v = 'd')", "1; 2; 3; 4"},
        {"SELECT id FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE v = 'd')", ""},
        {"SELECT id FROM t WHERE id > 2 AND NOT EXISTS (SELECT * FROM u WHERE v = 'x')", "3; 4"},
        // Errors of the subquery and of its own statement.
        {"SELECT id FROM t WHERE n = (SELECT n FROM t)", "#10849"},
        {"SELECT id FROM t WHERE n = (SELECT n FROM t WHERE id > 9)", "#10848"},
        {"SELECT id FROM t WHERE id IN (SELECT nosuch FROM u)", "#10305"},
    };
    // Streaming sql into the expectation names the failing statement in the report.
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Rows(sql), rows) << sql;
}

// Integer results close together, far apart and at the ends of the 64-bit
// range; the operands fall inside, on and just beyond each result's bounds
// and word edges.
TEST_F(TQLMExprSubQueryTest, IntegerResultsFindExactlyTheirValues) {
    // These are the 64-bit extremes, used both as stored values in W and as probe values in P.
    const int64_t least = std::numeric_limits<int64_t>::min();
    const int64_t greatest = std::numeric_limits<int64_t>::max();
    // Ids 1 to 5 hold small values, 6 and 7 the extremes and 8 a null, so a WHERE on id picks
    // which of them form the subquery result.
    MakeTable("MEMORY", "W", {{"ID", ftInteger}, {"L", ftLargeint}},
              {{1, int64_t{-2}},
               {2, int64_t{0}},
               {3, int64_t{63}},
               {4, int64_t{64}},
               {5, int64_t{128}},
               {6, least},
               {7, greatest},
               {8, TVariant()}});
    // P gets one row per probe, in the order the expected texts print them, plus a final null row.
    std::vector<std::vector<TVariant>> operands;
    for (const int64_t x : {least, int64_t{-3}, int64_t{-2}, int64_t{0}, int64_t{63}, int64_t{64},
                            int64_t{65}, int64_t{127}, int64_t{128}, greatest})
        operands.push_back({x});
    operands.push_back({TVariant()});
    MakeTable("MEMORY", "P", {{"X", ftLargeint}}, operands);
    // The extremes are spelled with std::to_string so the expected texts carry their full digits.
    const std::string min = std::to_string(least);
    const std::string max = std::to_string(greatest);
    // Worked example: id >= 5 gives {128, least, greatest, NULL}, so the probes least, 128 and
    // greatest pass, and the null row passes by matching the null. id - 3 over ids 1 to 8 gives -2
    // to 5, and only -2 and 0 of these are probes. NOT IN over ids 1 to 5 keeps every probe
    // outside {-2, 0, 63, 64, 128}, the null row included.
    const std::pair<std::string, std::string> cases[] = {
        {"x IN (SELECT l FROM w WHERE id <= 5)", "-2; 0; 63; 64; 128"},
        {"x NOT IN (SELECT l FROM w WHERE id <= 5)", min + "; -3; 65; 127; " + max + "; NULL"},
        {"x IN (SELECT l FROM w WHERE id = 2 OR id = 4)", "0; 64"},
        {"x IN (SELECT l FROM w WHERE id = 6)", min},
        {"x IN (SELECT l FROM w WHERE id = 7)", max},
        {"x IN (SELECT l FROM w WHERE id >= 5)", min + "; 128; " + max + "; NULL"},
        {"x IN (SELECT l FROM w WHERE id = 2 OR id = 6)", min + "; 0"},
        {"x IN (SELECT id - 3 FROM w)", "-2; 0"},
    };
    for (const auto& [condition, rows] : cases)
        EXPECT_EQ(Rows("SELECT x FROM p WHERE " + condition), rows) << condition;
}

// Parameters are set before Open. :v inside the subquery picks TID 3 through v = 'c', and :id in
// the outer condition adds id 4.
TEST_F(TQLMExprSubQueryTest, StatementParametersReachTheSubquery) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SetSQLText("SELECT id FROM t WHERE id IN (SELECT tid FROM u WHERE v = :v) OR id = :id");
    query.ParamByName("v").SetValue("c");
    query.ParamByName("id").SetValue(4);
    query.Open();
    EXPECT_EQ(RowsOf(query), "3; 4");
}

// Only the parse runs here. The IN and EXISTS nodes keep their subquery as text for a statement of
// its own, rebuilt from the tokens with the brackets around v and the doubled quote kept.
TEST_F(TQLMExprSubQueryTest, SubqueryTextIsRebuiltForItsOwnStatement) {
    TQLMLexer lexer(
        "x NOT IN (SELECT [v] FROM u WHERE v <> 'It''s') AND EXISTS (SELECT u.v FROM u)", nullptr);
    lexer.NextCommand();
    TQLMExpression expression;
    expression.DatabaseName = "MEMORY";
    expression.ParseBooleanExpression(lexer);
    // The AND puts IN as the root's first child and EXISTS as its second.
    auto* in = dynamic_cast<TQLMExprNodeSubQueryIN*>(expression.Root()->Child(0));
    auto* exists = dynamic_cast<TQLMExprNodeSubQueryExists*>(expression.Root()->Child(1));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(exists, nullptr);
    EXPECT_EQ(in->Text(), "SELECT [v] FROM u WHERE v <> 'It''s'");
    EXPECT_TRUE(in->Negated());
    // The IN node's single child is its left operand x, and the NOT before IN is what sets
    // Negated.
    EXPECT_EQ(in->ChildCount(), 1);
    EXPECT_EQ(exists->Text(), "SELECT u.v FROM u");
    EXPECT_FALSE(exists->Negated());
}

} // namespace
