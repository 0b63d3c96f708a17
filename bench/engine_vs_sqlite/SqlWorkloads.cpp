// Workloads run through SQL text on both sides: each side parses and runs
// the same statements. The main table T has an integer key ID (0 .. n-1),
// GRP = ID mod 10, VAL = ID and a short text; its rows are loaded in the
// set-up, which is not measured.
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

// ---------------------------------------------------------------- loading

TableData MainTable(int64_t rows) {
    // Row i is {i, i % 10, i, "name" + i}; e.g. row 23 is {23, 3, 23, "name23"}, so IDs run 0 ..
    // rows - 1 with no gaps.
    TableData table{"T",
                    "CREATE TABLE T (ID INTEGER PRIMARY KEY, GRP INTEGER, VAL INTEGER, "
                    "NAME VARCHAR(20))",
                    {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, i % 10, i, "name" + Text(i)});
    return table;
}

// ---------------------------------------------------------------- workloads

constexpr int64_t kPointQueries = 200;
constexpr int64_t kRangeQueries = 20;

// Ids are i * 7919 mod rows, which keeps them inside the table, so each query finds exactly one
// row; e.g. with 1000 rows, i = 2 gives 15838 mod 1000 = 838. Needs rows > 0.
template <class Db>
double PointSelect(Db& db, int64_t rows) {
    return Seconds([&] {
        for (int64_t i = 0; i < kPointQueries; ++i) {
            const int64_t id = (i * 7919) % rows;
            Expect(db.Rows("SELECT ID, GRP, VAL, NAME FROM T WHERE ID = " + Text(id)), 1,
                   "point select");
        }
    });
}

template <class Db>
double RangeSelect(Db& db, int64_t rows) {
    // With 100,000 rows the width is 1,000, and every range is expected to return that many rows.
    const int64_t width = rows / 100;
    return Seconds([&] {
        for (int64_t i = 0; i < kRangeQueries; ++i) {
            // The start stays below rows - width, so [from, from + width) lies inside the IDs;
            // e.g. with 100,000 rows, i = 3 gives 23757 and the range 23757 .. 24756.
            const int64_t from = (i * 7919) % (rows - width);
            Expect(db.Rows("SELECT ID, VAL FROM T WHERE ID >= " + Text(from) + " AND ID < " +
                           Text(from + width)),
                   width, "range select");
        }
    });
}

template <class Db>
double Update(Db& db, int64_t rows) {
    // The band starts a third of the way in and covers a tenth of the rows; e.g. with 1,000,000
    // rows, IDs 333333 .. 433332 change, and Execute must report 100,000.
    const int64_t from = rows / 3;
    return Seconds([&] {
        Expect(db.Execute("UPDATE T SET VAL = VAL + 1 WHERE ID >= " + Text(from) + " AND ID < " +
                          Text(from + rows / 10)),
               rows / 10, "update");
    });
}

template <class Db>
double Delete(Db& db, int64_t rows) {
    // The same band as Update, so Execute must report rows / 10 deleted rows.
    const int64_t from = rows / 3;
    return Seconds([&] {
        Expect(db.Execute("DELETE FROM T WHERE ID >= " + Text(from) + " AND ID < " +
                          Text(from + rows / 10)),
               rows / 10, "delete");
    });
}

// GRP = ID mod 10 gives ten groups once the table has at least ten rows.
template <class Db>
double GroupBy(Db& db, int64_t) {
    return Seconds([&] {
        Expect(db.Rows("SELECT GRP, COUNT(*), SUM(VAL) FROM T GROUP BY GRP"), 10, "group by");
    });
}

// A table of 2,000 integer columns and a few rows, every column named in
// the select list.
constexpr int kWideColumns = 2000;
constexpr int kWideRows = 10;

// The create text reads "C1 INTEGER, C2 INTEGER, ..."; the value at row r, column c is r * 2000 +
// c, e.g. row 1, column 5 holds 2005.
TableData WideTable() {
    TableData table{"W", "CREATE TABLE W (", {}};
    for (int c = 1; c <= kWideColumns; ++c)
        table.create += (c > 1 ? ", C" : "C") + Text(c) + " INTEGER";
    table.create += ")";
    for (int r = 0; r < kWideRows; ++r) {
        std::vector<TVariant> row;
        for (int c = 1; c <= kWideColumns; ++c)
            row.emplace_back(r * kWideColumns + c);
        table.rows.push_back(std::move(row));
    }
    return table;
}

template <class Db>
double WideSelect(Db& db, int64_t) {
    // Every column is named rather than using *, so both sides parse a 2,000-name select list.
    std::string sql = "SELECT ";
    for (int c = 1; c <= kWideColumns; ++c)
        sql += (c > 1 ? ", C" : "C") + Text(c);
    sql += " FROM W";
    return Seconds([&] { Expect(db.Rows(sql), kWideRows, "wide select"); });
}

// 20 tables J1..J20 of 1,000 rows; J(k).NXT leads to a row of J(k+1). The
// chain is written with the FROM list in the order of the tables.
constexpr int kJoinTables = 20;
constexpr int kJoinRows = 1000;

// Since 7 is prime to 1000, i -> (7i + k) mod 1000 is a permutation: each NXT meets exactly one ID
// of the next table, and the chain keeps 1,000 rows. E.g. k = 1, i = 999 gives 994.
TableData JoinTable(int k) {
    TableData table{
        "J" + Text(k), "CREATE TABLE J" + Text(k) + " (ID INTEGER PRIMARY KEY, NXT INTEGER)", {}};
    for (int i = 0; i < kJoinRows; ++i)
        table.rows.push_back({i, (i * 7 + k) % kJoinRows});
    return table;
}

template <class Db>
double ChainJoin(Db& db, int64_t) {
    // Builds "J1, J2, ..., J20" and the 19 conditions "J1.NXT = J2.ID AND ... J19.NXT = J20.ID".
    std::string from;
    std::string where;
    for (int k = 1; k <= kJoinTables; ++k) {
        from += (k > 1 ? ", J" : "J") + Text(k);
        if (k < kJoinTables)
            where += (k > 1 ? " AND J" : "J") + Text(k) + ".NXT = J" + Text(k + 1) + ".ID";
    }
    const std::string sql =
        "SELECT J1.ID, J" + Text(kJoinTables) + ".ID FROM " + from + " WHERE " + where;
    return Seconds([&] { Expect(db.Rows(sql), kJoinRows, "chain join"); });
}

// ---------------------------------------------------------------- registration

const auto kMain = [](auto& db, int64_t rows) { Load(db, MainTable(rows)); };
const auto kWide = [](auto& db, int64_t) { Load(db, WideTable()); };
const auto kChain = [](auto& db, int64_t) {
    for (int k = 1; k <= kJoinTables; ++k)
        Load(db, JoinTable(k));
};

// A function template cannot be passed by name, so the macro wraps it in a generic lambda that is
// instantiated for each side's database type.
#define SQL_MEASURE(f) [](auto& db, int64_t rows) { return f(db, rows); }

// These registrars run at static initialization; through MakeSqlWorkload each side opens its own
// database on the run's folder, runs the set-up and then times the measured part.
const bench::WorkloadRegistrar kRegistrars[] = {
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_point_select", kMain, SQL_MEASURE(PointSelect))},
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_range_1pct", kMain, SQL_MEASURE(RangeSelect))},
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_update_10pct", kMain, SQL_MEASURE(Update))},
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_delete_10pct", kMain, SQL_MEASURE(Delete))},
    bench::WorkloadRegistrar{
        bench::MakeSqlWorkload("sql_group_by_10", kMain, SQL_MEASURE(GroupBy))},
    bench::WorkloadRegistrar{bench::MakeSqlWorkload("sql_wide", kWide, SQL_MEASURE(WideSelect))},
    bench::WorkloadRegistrar{bench::MakeSqlWorkload("sql_join20", kChain, SQL_MEASURE(ChainJoin))},
};

} // namespace
} // namespace bench
