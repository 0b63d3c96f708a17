// Grouping and sorting on columns without an index, through SQL text on both
// sides. Table G has 50 text categories spread over its rows; table S has a
// scattered integer key with every value twice, so that the sort meets ties.
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

constexpr int64_t kCategories = 50;

TableData CategoryTable(int64_t rows) {
    TableData table{
        "G", "CREATE TABLE G (ID INTEGER PRIMARY KEY, CAT VARCHAR(20), VAL INTEGER)", {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, "category" + Text(i * 7 % kCategories), i % 1000});
    return table;
}

TableData ScatteredTable(int64_t rows) {
    TableData table{
        "S", "CREATE TABLE S (ID INTEGER PRIMARY KEY, K INTEGER, NAME VARCHAR(20))", {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, i * 7919 % (rows / 2), "name" + Text(i)});
    return table;
}

template <class Db>
double GroupByText(Db& db, int64_t) {
    return Seconds([&] {
        Expect(db.Rows("SELECT CAT, COUNT(*), SUM(VAL), AVG(VAL) FROM G GROUP BY CAT"), kCategories,
               "group by text");
    });
}

template <class Db>
double OrderByNoIndex(Db& db, int64_t rows) {
    return Seconds(
        [&] { Expect(db.Rows("SELECT ID, K, NAME FROM S ORDER BY K"), rows, "order by"); });
}

const auto kCategoryTable = [](auto& db, int64_t rows) { Load(db, CategoryTable(rows)); };
const auto kScatteredTable = [](auto& db, int64_t rows) { Load(db, ScatteredTable(rows)); };

const WorkloadRegistrar kRegistrars[] = {
    WorkloadRegistrar{
        MakeSqlWorkload("sql_group_by_text", kCategoryTable,
                        [](auto& db, int64_t rows) { return GroupByText(db, rows); })},
    WorkloadRegistrar{
        MakeSqlWorkload("sql_order_by_noindex", kScatteredTable,
                        [](auto& db, int64_t rows) { return OrderByNoIndex(db, rows); })},
};

} // namespace
} // namespace bench
