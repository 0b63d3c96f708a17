// A GROUP BY whose groups fit in memory while its rows do not: table W has
// 240,000 rows, ID 0 .. 239,999, in 30,000 groups of 8 rows, row i in group
// i mod 30,000, so that a group's rows lie 30,000 rows apart; K is a text of
// 220 characters (some 53 MB of texts). SQLite's K is TEXT COLLATE NOCASE.
// Run once at its own size. The line is the statement's thread CPU time,
// with the figures of the same run beside it (ProcessFigures.h):
// `.wchar_mb` is what it wrote, its temporary files, `.peak_growth_mb` how
// far its memory rose. The answer is checked after the measured part: a
// side that answers otherwise gets no figure.
#include "AnswerDigest.h"
#include "ProcessFigures.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

#include <cstdio>
#include <type_traits>

namespace bench {
namespace {

constexpr int64_t kRows = 240'000;
constexpr int64_t kGroups = 30'000;

// 220 characters, told apart by their last ones.
std::string KeyText(int64_t group) {
    char number[12];
    std::snprintf(number, sizeof number, "%010lld", static_cast<long long>(group));
    return LongText(group) + number + LongText(group + kGroups) + number;
}

template <class Db>
void LoadGroupsApart(Db& db) {
    const bool sqlite = std::is_same_v<Db, SqlTextSqlite>;
    LoadInBatches(db,
                  std::string("CREATE TABLE W (ID INTEGER PRIMARY KEY, K ") +
                      (sqlite ? "TEXT COLLATE NOCASE" : "VARCHAR(220)") + ")",
                  "W", kRows, [](int64_t i) -> std::vector<TVariant> {
                      return {i, KeyText(i % kGroups)};
                  });
}

// Each group: its key, its 8 rows, its first and last ID.
AnswerDigest Groups() {
    AnswerDigest answer;
    for (int64_t group = 0; group < kGroups; ++group)
        answer.Add({KeyText(group), "8", Text(group), Text(group + kRows - kGroups)});
    return answer;
}

template <class Db>
double GroupApart(Db& db) {
    typename Db::Result result(db, "SELECT K, COUNT(*), MIN(ID), MAX(ID) FROM W GROUP BY K");
    int64_t counted = 0;
    double seconds = SecondsWithFigures([&] { counted = result.Count(); });
    AnswerDigest got;
    result.Read([&](const RowTexts& row) { got.Add(row); });
    seconds += ThreadSecondsOf([&] { result.Close(); });
    Expect(counted, got.Rows(), "groups apart read again");
    ExpectAnswer(got, Groups(), "groups apart");
    return seconds;
}

const bool kRegistered = [] {
    Workload workload = MakeSqlWorkload(
        "sql_group_rows_apart", [](auto& db, int64_t) { LoadGroupsApart(db); },
        [](auto& db, int64_t) { return GroupApart(db); });
    workload.fixedRows = kRows;
    RegisterWorkload(std::move(workload));
    return true;
}();

} // namespace
} // namespace bench
