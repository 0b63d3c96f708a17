// Scalar, IN and EXISTS subqueries inside statements run end to end.

#include "dbengine/sql/TQLMExprNodeSubQueryExists.h"
#include "dbengine/sql/TQLMExprNodeSubQueryIN.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

namespace {

using sqlrun::TSqlRunTest;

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
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(Rows(sql), rows) << sql;
}

TEST_F(TQLMExprSubQueryTest, StatementParametersReachTheSubquery) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SetSQLText("SELECT id FROM t WHERE id IN (SELECT tid FROM u WHERE v = :v) OR id = :id");
    query.ParamByName("v").SetValue("c");
    query.ParamByName("id").SetValue(4);
    query.Open();
    EXPECT_EQ(RowsOf(query), "3; 4");
}

TEST_F(TQLMExprSubQueryTest, SubqueryTextIsRebuiltForItsOwnStatement) {
    TQLMLexer lexer(
        "x NOT IN (SELECT [v] FROM u WHERE v <> 'It''s') AND EXISTS (SELECT u.v FROM u)", nullptr);
    lexer.NextCommand();
    TQLMExpression expression;
    expression.DatabaseName = "MEMORY";
    expression.ParseBooleanExpression(lexer);
    auto* in = dynamic_cast<TQLMExprNodeSubQueryIN*>(expression.Root()->Child(0));
    auto* exists = dynamic_cast<TQLMExprNodeSubQueryExists*>(expression.Root()->Child(1));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(exists, nullptr);
    EXPECT_EQ(in->Text(), "SELECT [v] FROM u WHERE v <> 'It''s'");
    EXPECT_TRUE(in->Negated());
    EXPECT_EQ(in->ChildCount(), 1);
    EXPECT_EQ(exists->Text(), "SELECT u.v FROM u");
    EXPECT_FALSE(exists->Negated());
}

} // namespace
