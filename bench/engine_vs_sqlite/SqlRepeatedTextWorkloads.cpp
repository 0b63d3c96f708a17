// Sorts by text columns whose texts repeat: each text is there twice, in no
// order. Equal keys are what a sort compares in full (their prefixes tell
// them nothing), so these show what a sort reads for its comparisons, where
// the distinct texts of SqlTextKeyWorkloads.cpp do not. MEMO beside VARCHAR,
// through SQL text on both sides; SQLite's column is TEXT COLLATE NOCASE,
// the nearest to our order. Timed in thread CPU time.
//
// The `.rchar_mb` and `.read_bytes_mb` lines give, in the time columns, what
// each side read in the measured part (MB, from /proc/self/io): rchar counts
// every byte a read call returned (files in the system's memory too),
// read_bytes what came from the storage device.
#include "ProcessFigures.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

// The row's text: halved, each scattered number is there twice.
std::string TwiceText(int64_t i, int64_t rows) {
    return WordText(Scattered(i, rows) / 2);
}

template <class Db>
constexpr bool kSqlite = std::is_same_v<Db, SqlTextSqlite>;

template <class Db>
void LoadTwiceTexts(Db& db, const std::string& type, int64_t rows) {
    TableData table{"X",
                    std::string("CREATE TABLE X (ID INTEGER PRIMARY KEY, TXT ") +
                        (kSqlite<Db> ? "TEXT COLLATE NOCASE" : type) + ", VAL INTEGER)",
                    {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i)
        table.rows.push_back({i, TwiceText(i, rows), i % 1000});
    Load(db, table);
}

template <class Db>
void SortTwiceTexts(Db& db, int64_t rows) {
    Expect(db.Rows("SELECT ID, TXT FROM X ORDER BY TXT"), rows, "order by repeated text");
}

// The sort timed, and what it read by either counter, for a column type.
void RegisterTwiceTextSorts(const std::string& name, const std::string& type) {
    const auto load = [type](auto& db, int64_t rows) { LoadTwiceTexts(db, type, rows); };
    RegisterWorkload(MakeSqlWorkload(name, load, [](auto& db, int64_t rows) {
        return ThreadSecondsOf([&] { SortTwiceTexts(db, rows); });
    }));
    for (const std::string counter : {"rchar", "read_bytes"})
        RegisterWorkload(
            MakeSqlWorkload(name + "." + counter + "_mb", load, [counter](auto& db, int64_t rows) {
                return MegabytesRead(counter, [&] { SortTwiceTexts(db, rows); });
            }));
}

const bool kRegistered = [] {
    RegisterTwiceTextSorts("sql_text_memo_order_by_twice", "MEMO");
    RegisterTwiceTextSorts("sql_text_varchar_order_by_twice", "VARCHAR(20)");
    return true;
}();

} // namespace
} // namespace bench
