// Joins and subqueries through SQL text on both sides, over tables without
// an index on the columns they are joined on.
//
// T(A, X), U(B, C), V(D, Y) hold n rows each: A and C are permutations of
// 0 .. n-1, B and D are 0 .. n-1, so T.A = U.B AND U.C = V.D pairs every row
// once. The FROM lists join k tables of 10 rows along one chain whose links
// are written in WHERE in a shuffled order; the JOIN ... ON chains join one
// such table with itself k times.
#include "SqlWorkloadSupport.h"

#include <algorithm>
#include <random>

namespace bench {
namespace {

TableData PairTable(const std::string& name, const std::string& first, const std::string& second,
                    int64_t rows, int64_t firstStep, int64_t secondStep) {
    TableData table{
        name, "CREATE TABLE " + name + " (" + first + " INTEGER, " + second + " INTEGER)", {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({(i * firstStep) % rows, (i * secondStep) % rows});
    return table;
}

// 7919 and 104729 are primes, so their multiples run through every row.
const auto kChainTables = [](auto& db, int64_t rows) {
    Load(db, PairTable("T", "A", "X", rows, 7919, 1));
    Load(db, PairTable("U", "B", "C", rows, 1, 104729));
    Load(db, PairTable("V", "D", "Y", rows, 1, 1));
};

template <class Db>
double JoinWithoutIndex(Db& db, int64_t rows) {
    return Seconds([&] {
        Expect(db.Rows("SELECT T.X, V.Y FROM T, U, V WHERE T.A = U.B AND U.C = V.D"), rows,
               "join without index");
    });
}

template <class Db>
double InSubquery(Db& db, int64_t rows) {
    const std::string sql =
        "SELECT COUNT(*) FROM T WHERE A IN (SELECT B FROM U WHERE C < " + Text(rows / 2) + ")";
    return Seconds([&] { Expect(db.Rows(sql), 1, "in subquery"); });
}

// ---------------------------------------------------------------- FROM lists

constexpr int kListRows = 10;

// Table F(k): ID 0..9, NXT leading to a row of the next table of the chain,
// V = ID.
TableData ListTable(int k) {
    TableData table{
        "F" + Text(k), "CREATE TABLE F" + Text(k) + " (ID INTEGER, NXT INTEGER, V INTEGER)", {}};
    for (int i = 0; i < kListRows; ++i)
        table.rows.push_back({i, (i * 3 + k) % kListRows, i});
    return table;
}

struct FromList {
    std::string sql;
    int64_t rows = 0;
};

// The chain visits the tables in a shuffled order; every fifth table keeps
// only rows with V < 8. Each row of the chain's first table leads to one
// row of each further table, so the expected rows are counted by walking.
FromList MakeFromList(int tables) {
    std::vector<int> chain(static_cast<size_t>(tables));
    for (int k = 0; k < tables; ++k)
        chain[static_cast<size_t>(k)] = k + 1;
    std::mt19937 random(20261213);
    std::shuffle(chain.begin(), chain.end(), random);
    std::vector<std::string> conditions;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        conditions.push_back("F" + Text(chain[i]) + ".NXT = F" + Text(chain[i + 1]) + ".ID");
    const auto filtered = [](int k) { return k % 5 == 0; };
    for (int k = 1; k <= tables; ++k)
        if (filtered(k))
            conditions.push_back("F" + Text(k) + ".V < 8");
    std::shuffle(conditions.begin(), conditions.end(), random);
    FromList list;
    list.sql = "SELECT F" + Text(chain.front()) + ".ID, F" + Text(chain.back()) + ".ID FROM ";
    for (int k = 1; k <= tables; ++k)
        list.sql += (k > 1 ? ", F" : "F") + Text(k);
    for (size_t i = 0; i < conditions.size(); ++i)
        list.sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    for (int start = 0; start < kListRows; ++start) {
        int id = start;
        bool passes = true;
        for (size_t i = 0; i < chain.size() && passes; ++i) {
            passes = !filtered(chain[i]) || id < 8;
            id = (id * 3 + chain[i]) % kListRows;
        }
        list.rows += passes ? 1 : 0;
    }
    return list;
}

template <int Tables>
double FromListJoin(auto& db, int64_t) {
    const FromList list = MakeFromList(Tables);
    return Seconds([&] { Expect(db.Rows(list.sql), list.rows, "FROM list"); });
}

template <int Tables>
bench::Workload FromListWorkload(const std::string& name) {
    bench::Workload workload = bench::MakeSqlWorkload(
        name,
        [](auto& db, int64_t) {
            for (int k = 1; k <= Tables; ++k)
                Load(db, ListTable(k));
        },
        [](auto& db, int64_t rows) { return FromListJoin<Tables>(db, rows); });
    workload.fixedRows = Tables;
    return workload;
}

// ---------------------------------------------------------------- JOIN ... ON chains

// One table C of 10 rows (ID = NXT = 0 .. 9) joined with itself along a
// chain of JOIN ... ON steps to k aliases in all; every row of the first
// alias leads to one row of each further one. The aliases share the two
// column names, so each join makes its names unique again. The rows field is
// the number of aliases. SQLite joins at most 64 tables: beyond, only our
// engine runs and SQLite's figure is -1.
constexpr int kSqliteMostTables = 64;

template <int Tables>
bench::Workload JoinChainWorkload(const std::string& name) {
    bench::Workload workload = bench::MakeSqlWorkload(
        name,
        [](auto& db, int64_t) {
            TableData table{"C", "CREATE TABLE C (ID INTEGER, NXT INTEGER)", {}};
            for (int i = 0; i < kListRows; ++i)
                table.rows.push_back({i, i});
            Load(db, table);
        },
        [](auto& db, int64_t) {
            std::string sql = "SELECT C0.ID, C" + Text(Tables - 1) + ".ID FROM C C0";
            for (int k = 1; k < Tables; ++k)
                sql += " JOIN C C" + Text(k) + " ON C" + Text(k - 1) + ".NXT = C" + Text(k) + ".ID";
            return Seconds([&] { Expect(db.Rows(sql), kListRows, "JOIN chain"); });
        });
    workload.fixedRows = Tables;
    if (Tables > kSqliteMostTables)
        workload.sqlite = [](const bench::WorkloadRun&) { return -1.0; };
    return workload;
}

#define SQL_MEASURE(f) [](auto& db, int64_t rows) { return f(db, rows); }

const bench::WorkloadRegistrar kRegistrars[] = {
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_join_noindex", kChainTables, SQL_MEASURE(JoinWithoutIndex))},
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_in_subquery", kChainTables, SQL_MEASURE(InSubquery))},
    bench::WorkloadRegistrar{FromListWorkload<15>("sql_from_list15")},
    bench::WorkloadRegistrar{FromListWorkload<40>("sql_from_list40")},
    bench::WorkloadRegistrar{JoinChainWorkload<60>("sql_join_on60")},
    bench::WorkloadRegistrar{JoinChainWorkload<200>("sql_join_on200")},
    bench::WorkloadRegistrar{JoinChainWorkload<400>("sql_join_on400")},
};

} // namespace
} // namespace bench
