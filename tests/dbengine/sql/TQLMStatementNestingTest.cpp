// Statements nested past the nesting limit, through any kind of nesting, are
// refused with 30072 instead of running out of call stack; within the limit
// they run.

#include "dbengine/sql/TQLMNestingLevel.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"
#include "tests/dbengine/base/support/QLMTestSanitizer.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sqlrun::TSqlRunTest;

class TQLMStatementNestingTest : public TSqlRunTest {
protected:
    TQLMStatementNestingTest() { MakeTable("MEMORY", "T", {{"ID", ftInteger}}, {{1}, {2}, {3}}); }

    // Rows of `sql` in a child process that may map no more than `megabytes`
    // beyond what it has; "out of memory" when that is not enough.
    std::string RowsWithin(const std::string& sql, long megabytes) {
        int answer[2];
        if (pipe(answer) != 0)
            return "no pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(answer[0]);
            CapAddressSpace(megabytes);
            std::string rows;
            try {
                rows = Rows(sql);
            } catch (const std::bad_alloc&) {
                rows = "out of memory";
            }
            _exit(write(answer[1], rows.data(), rows.size()) < 0 ? 1 : 0);
        }
        close(answer[1]);
        std::string rows;
        char buffer[256];
        for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;)
            rows.append(buffer, static_cast<size_t>(got));
        close(answer[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rows : "child failed: " + rows;
    }

    static void CapAddressSpace(long megabytes) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur =
            static_cast<rlim_t>((pages * sysconf(_SC_PAGESIZE)) + megabytes * 1024 * 1024);
        setrlimit(RLIMIT_AS, &cap);
    }
};

std::string RepeatedText(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// "SELECT id FROM t WHERE id IN (" ... ")": the statement `depth` subqueries
// deep, each level closing the brackets that `open` opens.
std::string Nested(const std::string& open, const std::string& innermost, int depth) {
    const auto brackets = static_cast<int>(std::count(open.begin(), open.end(), '('));
    return RepeatedText(open, depth) + innermost +
           std::string(static_cast<size_t>(depth * brackets), ')');
}

struct TNesting {
    const char* what;
    std::string (*sql)(int depth);
    const char* rows; // of the statement 30 levels deep
};

// Each subquery is a statement of its own, parsed and run within the one
// around it.
const TNesting kSubqueryNestings[] = {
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
    {"subqueries over joins",
     [](int d) {
         return "SELECT t.id FROM t WHERE " +
                Nested("t.id IN (SELECT t.id FROM t JOIN t u ON u.id = t.id WHERE ", "t.id = 2", d);
     },
     "2"},
    {"subqueries in brackets",
     [](int d) {
         return "SELECT id FROM t WHERE " + Nested("(id IN ((SELECT id FROM t WHERE ", "id = 3", d);
     },
     "3"},
    {"subqueries over unions",
     [](int d) {
         return "SELECT id FROM t WHERE " +
                Nested("id IN (SELECT id FROM t WHERE id = 0 UNION (SELECT id FROM t WHERE ",
                       "id = 2", d);
     },
     "2"},
};

const TNesting kOtherNestings[] = {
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
    {"unions",
     [](int d) { return "SELECT id FROM t" + RepeatedText(" UNION SELECT id FROM t", d); },
     "1; 2; 3"},
};

// 2,000 levels of any kind are refused before the stack runs out; 30 run.
TEST_F(TQLMStatementNestingTest, DeepNestingOfEveryKindIsRefused) {
    for (std::span<const TNesting> nestings :
         {std::span<const TNesting>(kSubqueryNestings), std::span<const TNesting>(kOtherNestings)})
        for (const TNesting& nesting : nestings) {
            EXPECT_EQ(Rows(nesting.sql(30)), nesting.rows) << nesting.what;
            EXPECT_EQ(Rows(nesting.sql(2000)), "#30072") << nesting.what;
        }
}

// Subqueries nest 99 deep: the hundredth would take all the levels there
// are, with none left for its own statement.
constexpr int kDeepestSubquery =
    TQLMNestingLevel::kMaxNesting / TQLMNestingLevel::kSubqueryLevels - 1;

TEST_F(TQLMStatementNestingTest, SubqueriesNestUpToTheLimit) {
    for (const TNesting& nesting : kSubqueryNestings) {
        EXPECT_EQ(Rows(nesting.sql(kDeepestSubquery)), nesting.rows) << nesting.what;
        EXPECT_EQ(Rows(nesting.sql(kDeepestSubquery + 1)), "#30072") << nesting.what;
    }
}

// The statement is refused as it is read, at the bracket of the subquery
// that passes the limit in the statement's own text, whether or not a row
// would ever reach that subquery.
TEST_F(TQLMStatementNestingTest, SubqueriesPastTheLimitAreRefusedWhereTheyAreRead) {
    const std::string condition = "SELECT id FROM t WHERE id = 0 AND ";
    const std::string open = "id IN (SELECT id FROM t WHERE ";
    const size_t column = condition.size() + open.size() * kDeepestSubquery + open.find('(') + 1;
    TQLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SetSQLText(condition + Nested(open, "id = 1", 150));
    EXPECT_EQ(MessageOf([&] { query.Open(); }),
              "Expression nested too deeply at line 1, column " + std::to_string(column) +
                  " - more than 1000 levels - Native error: 30072");
}

// A megabyte of nested subqueries is refused before the statement's memory
// grows with its depth: each runs in a child that may map no more than
// 100 MB beyond what it has.
TEST_F(TQLMStatementNestingTest, MegabyteOfNestedSubqueriesIsRefusedInLittleMemory) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer maps its shadow memory up front: no cap of the "
                        "address space can hold";
    for (const TNesting& nesting : kSubqueryNestings) {
        const size_t level = nesting.sql(2).size() - nesting.sql(1).size();
        const int depth = static_cast<int>(1024 * 1024 / level) + 1;
        EXPECT_EQ(RowsWithin(nesting.sql(depth), 100), "#30072") << nesting.what;
    }
}

} // namespace
