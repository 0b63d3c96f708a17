// A grouping inside an IN subquery over a MEMO column: the subquery's groups
// (each text twice, those seen twice kept by HAVING) are looked up once for
// every row of the table. Table X as in the large shapes: n rows, S each
// text twice ("name" and eight digits), a VARCHAR(20) or a MEMO; SQLite's S
// is TEXT COLLATE NOCASE. 120k rows is the size that once ran for minutes
// (--rows 120000). Each line is the statement's thread CPU time with the
// figures of the same run beside it (see SqlLargeShapeWorkloads.cpp); the
// count is checked on both sides.
#include "ProcessFigures.h"
#include "RowTexts.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

#include <cstdio>
#include <type_traits>

namespace bench {
namespace {

std::string KeyText(int64_t key) {
    char text[24];
    std::snprintf(text, sizeof text, "name%08lld", static_cast<long long>(key));
    return text;
}

void RegisterGroupedIn(const std::string& name, const std::string& type) {
    RegisterWorkload(MakeSqlWorkload(
        name,
        [type](auto& db, int64_t rows) {
            const bool sqlite = std::is_same_v<std::decay_t<decltype(db)>, SqlTextSqlite>;
            LoadInBatches(db,
                          "CREATE TABLE X (ID INTEGER PRIMARY KEY, S " +
                              (sqlite ? std::string("TEXT COLLATE NOCASE") : type) + ")",
                          "X", rows, [rows](int64_t i) -> std::vector<TVariant> {
                              return {i, KeyText(Scattered(i, rows) / 2)};
                          });
        },
        [](auto& db, int64_t rows) {
            typename std::decay_t<decltype(db)>::Result result(
                db, "SELECT COUNT(*) FROM X WHERE S IN "
                    "(SELECT S FROM X GROUP BY S HAVING COUNT(*) > 1)");
            const double seconds = SecondsWithFigures([&] { result.Count(); });
            std::string counted;
            result.Read([&](const RowTexts& row) { counted = row.at(0); });
            result.Close();
            // Every text is there twice but the last row's where the count
            // is odd.
            Expect(std::stoll(counted), rows - rows % 2, "grouped IN");
            return seconds;
        }));
}

const bool kRegistered = [] {
    RegisterGroupedIn("sql_group_in_subquery_varchar", "VARCHAR(20)");
    RegisterGroupedIn("sql_group_in_subquery_memo", "MEMO");
    return true;
}();

} // namespace
} // namespace bench
