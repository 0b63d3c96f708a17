// Statements nested past the nesting limit, through any kind of nesting, are
// refused with 30072 instead of running out of call stack; within the limit
// they run.

#include "tests/dbengine/sql/SqlRunTestSupport.h"

namespace {

using sqlrun::TSqlRunTest;

class TQLMStatementNestingTest : public TSqlRunTest {
protected:
    TQLMStatementNestingTest() { MakeTable("MEMORY", "T", {{"ID", ftInteger}}, {{1}, {2}, {3}}); }
};

std::string Repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// "SELECT id FROM t WHERE id IN (" ... ")": the statement `depth` subqueries deep.
std::string Nested(const std::string& open, const std::string& innermost, int depth) {
    return Repeated(open, depth) + innermost + std::string(static_cast<size_t>(depth), ')');
}

struct TNesting {
    const char* what;
    std::string (*sql)(int depth);
    const char* rows; // of the statement 30 levels deep
};

const TNesting kNestings[] = {
    {"IN subqueries",
     [](int d) {
         return "SELECT id FROM t WHERE " + Nested("id IN (SELECT id FROM t WHERE ", "id = 1", d);
     },
     "1"},
    {"EXISTS subqueries",
     [](int d) {
         return "SELECT id FROM t WHERE " + Nested("EXISTS (SELECT id FROM t WHERE ", "id = 1", d);
     },
     "1; 2; 3"},
    {"scalar subqueries",
     [](int d) {
         return "SELECT id FROM t WHERE id = " + Nested("(SELECT id FROM t WHERE id = ", "1", d);
     },
     "1"},
    {"bracketed tables", [](int d) { return "SELECT id FROM " + Nested("(", "t", d); }, "1; 2; 3"},
    {"joins",
     [](int d) {
         std::string sql = "SELECT t.id FROM t";
         for (int i = 0; i < d; ++i)
             sql += " JOIN t t" + std::to_string(i) + " ON t" + std::to_string(i) + ".id = t.id";
         return sql;
     },
     "1; 2; 3"},
    {"tables listed",
     [](int d) {
         std::string sql = "SELECT t.id FROM t";
         std::string where = " WHERE t.id > 0";
         for (int i = 0; i < d; ++i) {
             sql += ", t t" + std::to_string(i);
             where += " AND t" + std::to_string(i) + ".id = t.id";
         }
         return sql + where;
     },
     "1; 2; 3"},
    {"bracketed queries", [](int d) { return Nested("(", "SELECT id FROM t", d); }, "1; 2; 3"},
    {"unions", [](int d) { return "SELECT id FROM t" + Repeated(" UNION SELECT id FROM t", d); },
     "1; 2; 3"},
};

// 2,000 levels of any kind are refused before the stack runs out; 30 run.
TEST_F(TQLMStatementNestingTest, DeepNestingOfEveryKindIsRefused) {
    for (const TNesting& nesting : kNestings) {
        EXPECT_EQ(Rows(nesting.sql(30)), nesting.rows) << nesting.what;
        EXPECT_EQ(Rows(nesting.sql(2000)), "#30072") << nesting.what;
    }
}

} // namespace
