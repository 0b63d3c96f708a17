// Sorts and groups by text columns without an index, MEMO beside VARCHAR,
// through SQL text on both sides. SQLite's columns are TEXT COLLATE NOCASE,
// the nearest to our order (texts compare by their capitals first). Both
// sides are timed in thread CPU time.
//
// `sql_text_memo_sort_100b` sorts texts of 100 bytes, whose keys outgrow
// what a result keeps of its texts for comparisons at about 300k rows; its
// `.peak_growth_mb` line gives, in the time columns, how much each side's
// peak resident memory grew in the measured part (MB).
#include "SqlWorkloadSupport.h"

#include <fstream>
#include <malloc.h>

namespace bench {
namespace {

constexpr int64_t kGroups = 50;
constexpr size_t kLongText = 100;

template <class Work>
double CpuSeconds(Work&& work) {
    return ThreadSecondsOf(work);
}

// Mixed-case words with a scattered number: distinct texts, in no order,
// that meet in their first characters and differ in case.
std::string ShortText(int64_t i, int64_t rows) {
    static const char* const kWords[] = {"alpha",   "Bravo", "charlie", "DELTA", "echo",
                                         "Foxtrot", "golf",  "HoTel",   "india", "Juliet"};
    const int64_t scattered = i * 7919 % rows;
    return std::string(kWords[scattered % 10]) + Text(scattered);
}

// 100 letters of both cases from a fixed sequence.
std::string LongText(int64_t i) {
    uint64_t state = static_cast<uint64_t>(i) * 6364136223846793005ull + 1442695040888963407ull;
    std::string text(kLongText, ' ');
    for (char& c : text) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto letter = static_cast<char>((state >> 33) % 26);
        c = static_cast<char>(((state >> 40) & 1) ? 'a' + letter : 'A' + letter);
    }
    return text;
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

// Resident and peak resident memory in kB, from /proc/self/status.
int64_t StatusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return 0;
}

// How far the peak resident memory rose above the resident memory before
// the measured part, in MB: the peak is reset first (clear_refs 5).
template <class Work>
double PeakGrowthMB(Work&& work) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = StatusKB("VmRSS");
    RunMeasuredPart(work);
    return static_cast<double>(StatusKB("VmHWM") - before) / 1024.0;
}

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
