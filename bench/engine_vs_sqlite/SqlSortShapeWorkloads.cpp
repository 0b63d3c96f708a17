// Sorts and groups in the shapes that once fell off a cliff: long texts
// that outgrow what a sort keeps in memory, texts that repeat (twice, ten
// times, all equal) and texts that share long prefixes ("name" and a
// number), MEMO beside VARCHAR, integer keys each twice, and a GROUP BY of a
// MEMO or VARCHAR column with half as many groups as rows. Through SQL text
// on both sides; SQLite's text column is TEXT COLLATE NOCASE, the nearest to
// our order. Each line is thread CPU time, with the figures of the same run
// beside it: `.rchar_mb` and `.read_bytes_mb` (what the measured part read,
// MB), `.read_calls`, `.wchar_mb` (what it wrote, MB) and `.peak_growth_mb`
// (how far its peak resident memory rose, MB). The shapes past memory show
// at 1M rows (--large) and at larger sizes (--rows 5000000).
#include "ProcessFigures.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

#include <functional>

namespace bench {
namespace {

using TextOf = std::function<std::string(int64_t i, int64_t rows)>;

template <class Db>
void LoadShape(Db& db, const std::string& type, int64_t rows, const TextOf& text) {
    constexpr bool sqlite = std::is_same_v<Db, SqlTextSqlite>;
    TableData table{"X",
                    "CREATE TABLE X (ID INTEGER PRIMARY KEY, TXT " +
                        (sqlite ? std::string("TEXT COLLATE NOCASE") : type) + ", VAL INTEGER)",
                    {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, text(i, rows), i % 1000});
    Load(db, table);
}

// Each scattered number `repeat` times (all rows one text where repeat is
// the row count).
TextOf Repeated(int64_t repeat, std::string (*make)(int64_t)) {
    return [repeat, make](int64_t i, int64_t rows) {
        return make(Scattered(i, rows) / std::min(repeat, rows));
    };
}

void RegisterSort(const std::string& name, const std::string& type, TextOf text) {
    RegisterWorkload(MakeSqlWorkload(
        name, [=](auto& db, int64_t rows) { LoadShape(db, type, rows, text); },
        [](auto& db, int64_t rows) {
            return SecondsWithFigures([&] {
                Expect(db.Rows("SELECT ID, TXT FROM X ORDER BY TXT"), rows, "order by text");
            });
        }));
}

// An integer key, each value twice, in no order.
void RegisterIntegerSort(const std::string& name) {
    RegisterWorkload(MakeSqlWorkload(
        name,
        [](auto& db, int64_t rows) {
            TableData table{
                "X", "CREATE TABLE X (ID INTEGER PRIMARY KEY, K INTEGER, VAL INTEGER)", {}};
            table.rows.reserve(static_cast<size_t>(rows));
            for (int64_t i = 0; i < rows; ++i)
                table.rows.push_back({i, Scattered(i, rows) / 2, i % 1000});
            Load(db, table);
        },
        [](auto& db, int64_t rows) {
            return SecondsWithFigures([&] {
                Expect(db.Rows("SELECT ID, K FROM X ORDER BY K"), rows, "order by integer");
            });
        }));
}

void RegisterGroup(const std::string& name, const std::string& type, TextOf text, int64_t repeat) {
    RegisterWorkload(MakeSqlWorkload(
        name, [=](auto& db, int64_t rows) { LoadShape(db, type, rows, text); },
        [repeat](auto& db, int64_t rows) {
            return SecondsWithFigures([&] {
                Expect(db.Rows("SELECT TXT, COUNT(*), SUM(VAL) FROM X GROUP BY TXT"),
                       (rows + repeat - 1) / repeat, "group by text");
            });
        }));
}

const bool kRegistered = [] {
    RegisterSort("sql_shape_memo_100b_twice", "MEMO", Repeated(2, LongText));
    RegisterSort("sql_shape_memo_name_twice", "MEMO", Repeated(2, NameText));
    RegisterSort("sql_shape_memo_name_ten", "MEMO", Repeated(10, NameText));
    RegisterSort("sql_shape_memo_name_equal", "MEMO", Repeated(INT64_MAX, NameText));
    RegisterSort("sql_shape_varchar_name_twice", "VARCHAR(20)", Repeated(2, NameText));
    RegisterSort("sql_shape_varchar_name_distinct", "VARCHAR(20)", Repeated(1, NameText));
    RegisterSort("sql_shape_varchar_100b", "VARCHAR(120)", Repeated(1, LongText));
    RegisterSort("sql_shape_memo_word_twice", "MEMO", Repeated(2, WordText));
    RegisterIntegerSort("sql_shape_integer_twice");
    RegisterGroup("sql_shape_memo_group_twice", "MEMO", Repeated(2, NameText), 2);
    RegisterGroup("sql_shape_varchar_group_twice", "VARCHAR(20)", Repeated(2, NameText), 2);
    return true;
}();

} // namespace
} // namespace bench
