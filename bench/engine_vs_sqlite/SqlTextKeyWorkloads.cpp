// Sorts and groups by text columns without an index, MEMO beside VARCHAR,
// through SQL text on both sides. SQLite's columns are TEXT COLLATE NOCASE,
// the nearest to our order (texts compare by their capitals first). Both
// sides are timed in thread CPU time.
//
// `sql_text_memo_sort_100b` sorts texts of 100 bytes, whose keys outgrow
// what a result keeps of its texts for comparisons at about 300k rows; its
// `.peak_growth_mb` line gives, in the time columns, how much each side's
// peak resident memory grew in the measured part (MB).
#include "ProcessFigures.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

constexpr int64_t kGroups = 50;

template <class Work>
double CpuSeconds(Work&& work) {
    return ThreadSecondsOf(work);
}

// Mixed-case words with a scattered number: distinct texts, in no order,
// that meet in their first characters and differ in case.
std::string ShortText(int64_t i, int64_t rows) {
    return WordText(Scattered(i, rows));
}

// Our type for the text column; SQLite's side takes TEXT COLLATE NOCASE.
std::string Create(const std::string& table, const std::string& type, bool sqlite) {
    return "CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, TXT " +
           (sqlite ? std::string("TEXT COLLATE NOCASE") : type) + ", VAL INTEGER)";
}

template <class Db>
constexpr bool kSqlite = std::is_same_v<Db, SqlTextSqlite>;

template <class Db, class MakeText>
void LoadTexts(Db& db, const std::string& type, int64_t rows, MakeText text) {
    TableData table{"X", Create("X", type, kSqlite<Db>), {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, text(i, rows), i % 1000});
    Load(db, table);
}

template <class Db>
double OrderByText(Db& db, int64_t rows) {
    return CpuSeconds(
        [&] { Expect(db.Rows("SELECT ID, TXT FROM X ORDER BY TXT"), rows, "order by text"); });
}

template <class Db>
double GroupByText(Db& db, int64_t) {
    return CpuSeconds([&] {
        Expect(db.Rows("SELECT TXT, COUNT(*), SUM(VAL) FROM X GROUP BY TXT"), kGroups,
               "group by text");
    });
}

// ---------------------------------------------------------------- memory

template <class Db>
double SortGrowth(Db& db, int64_t rows) {
    return PeakGrowthMB(
        [&] { Expect(db.Rows("SELECT ID, TXT FROM X ORDER BY TXT"), rows, "order by text"); });
}

// ---------------------------------------------------------------- registration

template <class Db>
void ShortTexts(Db& db, const std::string& type, int64_t rows) {
    LoadTexts(db, type, rows, ShortText);
}

template <class Db>
void Categories(Db& db, int64_t rows) {
    LoadTexts(db, "MEMO", rows,
              [](int64_t i, int64_t) { return "category" + Text(i * 7 % kGroups); });
}

template <class Db>
void LongTexts(Db& db, int64_t rows) {
    LoadTexts(db, "MEMO", rows, [](int64_t i, int64_t) { return LongText(i); });
}

const WorkloadRegistrar kRegistrars[] = {
    WorkloadRegistrar{MakeSqlWorkload(
        "sql_text_memo_order_by", [](auto& db, int64_t rows) { ShortTexts(db, "MEMO", rows); },
        [](auto& db, int64_t rows) { return OrderByText(db, rows); })},
    WorkloadRegistrar{MakeSqlWorkload(
        "sql_text_varchar_order_by",
        [](auto& db, int64_t rows) { ShortTexts(db, "VARCHAR(20)", rows); },
        [](auto& db, int64_t rows) { return OrderByText(db, rows); })},
    WorkloadRegistrar{MakeSqlWorkload(
        "sql_text_memo_group_by", [](auto& db, int64_t rows) { Categories(db, rows); },
        [](auto& db, int64_t rows) { return GroupByText(db, rows); })},
    WorkloadRegistrar{MakeSqlWorkload(
        "sql_text_memo_sort_100b", [](auto& db, int64_t rows) { LongTexts(db, rows); },
        [](auto& db, int64_t rows) { return OrderByText(db, rows); })},
    WorkloadRegistrar{MakeSqlWorkload(
        "sql_text_memo_sort_100b.peak_growth_mb",
        [](auto& db, int64_t rows) { LongTexts(db, rows); },
        [](auto& db, int64_t rows) { return SortGrowth(db, rows); })},
};

} // namespace
} // namespace bench
