// Groupings and sorts that must stay within memory at millions of rows: a
// GROUP BY of many groups behind a WHERE condition, over a join, with an IN
// subquery and by two columns; TOP 100 of a sort; SELECT DISTINCT of a MEMO
// column; sorting and grouping by compressed MEMO texts; TOP of a tenth,
// three tenths, six tenths and all of the rows sorted by a MEMO column, beside
// the same ORDER BY without TOP (`sql_top_*pct_memo`, `sql_order_all_memo`),
// which TOP must never cost more than.
//
// Table X has n rows, ID 0 .. n-1. S holds each text twice, in no order
// (n/2 groups): "name" and an eight-digit number, which either side's
// collation orders as the numbers. C is 'none' for every fourth row and a
// colour for the others. G = ID mod 50 pairs each row with one row of Y (50
// rows, indexed on G). Each shape runs with S a VARCHAR(20) (`_varchar`) and
// a MEMO (`_memo`); the compressed ones hold 96-byte texts in a MEMO
// compressed with ZLIB, mode 6. SQLite's S is TEXT COLLATE NOCASE.
//
// The sizes are the options': 10k and 100k rows, 1M with --large, and
// --rows N for the shapes' own sizes, one workload at a time with --only
// (2M rows for the groupings, 5M for TOP, 1M for the compressed keys). Each
// line is the statement's thread CPU time, with the figures of the same run
// beside it: `.rchar_mb` and `.read_bytes_mb` (what it read, MB),
// `.read_calls`, `.wchar_mb` (what it wrote, MB) and `.peak_growth_mb` (how
// far its peak resident memory rose, MB). After the measured part each
// side's answer is read again and checked against the answer worked out from
// the rows loaded: a side that answers otherwise gets no figure.
#include "AnswerDigest.h"
#include "ProcessFigures.h"
#include "SqlTexts.h"
#include "SqlWorkloadSupport.h"

#include <array>
#include <cstdio>
#include <functional>
#include <type_traits>

namespace bench {
namespace {

constexpr int64_t kJoinRows = 50;
const std::array<const char*, 4> kColours{"none", "red", "green", "blue"};

// The group of row i: each number below rows / 2 (rounded up) twice.
int64_t KeyOf(int64_t i, int64_t rows) {
    return Scattered(i, rows) / 2;
}

std::string ShortKeyText(int64_t key) {
    char text[24];
    std::snprintf(text, sizeof text, "name%08lld", static_cast<long long>(key));
    return text;
}

// 96 bytes that a compression shrinks; the key's text leads.
std::string LongKeyText(int64_t key) {
    std::string text = ShortKeyText(key);
    for (int i = 0; i < 6; ++i)
        text += " sprayed strip";
    return text;
}

struct Column {
    std::string type;
    std::string (*text)(int64_t key);
};

const Column kVarchar{"VARCHAR(20)", ShortKeyText};
const Column kMemo{"MEMO", ShortKeyText};
const Column kZlibMemo{"MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6", LongKeyText};

using AnswerOf = std::function<AnswerDigest(int64_t rows, const Column& column)>;

struct Shape {
    std::string name;
    std::string sql;
    AnswerOf answer;
    int orderColumn = -1;
    // SQLite's words where ours differ (LIMIT for TOP).
    std::string sqliteSql = {};
    // With a share (in tenths of the rows, 10 for all), TOP of that many
    // rows of `sql` (LIMIT on SQLite's side).
    int64_t topTenths = 0;
};

template <class Db>
void LoadTables(Db& db, const Column& column, int64_t rows) {
    const bool sqlite = std::is_same_v<Db, SqlTextSqlite>;
    LoadInBatches(db,
                  "CREATE TABLE X (ID INTEGER PRIMARY KEY, S " +
                      (sqlite ? std::string("TEXT COLLATE NOCASE") : column.type) +
                      ", C VARCHAR(10), G INTEGER)",
                  "X", rows, [&](int64_t i) -> std::vector<TVariant> {
                      return {i, column.text(KeyOf(i, rows)), kColours[i % 4], i % kJoinRows};
                  });
    LoadInBatches(db, "CREATE TABLE Y (G INTEGER, NAME VARCHAR(20))", "Y", kJoinRows,
                  [](int64_t g) -> std::vector<TVariant> {
                      return {g, "row" + Text(g)};
                  });
    db.Execute("CREATE INDEX YG ON Y (G)");
}

// ---------------------------------------------------------------- answers

struct Grouping {
    bool coloured = false; // only the rows whose C is not 'none'
    bool byColour = false; // grouped by C, then S
    bool counted = true;   // with the group's row count
};

// The groups of the rows that pass, each as the texts of its key columns
// and its row count, in no order.
AnswerDigest GroupsOf(int64_t rows, const Column& column, Grouping grouping) {
    const int64_t keys = rows / 2 + 1;
    std::vector<int32_t> counts(static_cast<size_t>(keys * (grouping.byColour ? 4 : 1)));
    for (int64_t i = 0; i < rows; ++i)
        if (!grouping.coloured || i % 4 != 0)
            ++counts[static_cast<size_t>((grouping.byColour ? i % 4 * keys : 0) + KeyOf(i, rows))];
    AnswerDigest answer;
    for (size_t group = 0; group < counts.size(); ++group) {
        if (counts[group] == 0)
            continue;
        RowTexts row;
        if (grouping.byColour)
            row.push_back(kColours[group / static_cast<size_t>(keys)]);
        row.push_back(column.text(static_cast<int64_t>(group) % keys));
        if (grouping.counted)
            row.push_back(Text(counts[group]));
        answer.Add(row);
    }
    return answer;
}

// The first `top` rows of ID and S ordered by S: key k's two rows at 2k and
// 2k + 1.
AnswerDigest SortedOf(int64_t rows, const Column& column, int64_t top) {
    const int64_t shown = std::min(rows, top);
    std::vector<int64_t> ids(static_cast<size_t>(shown), -1);
    for (int64_t i = 0; i < rows; ++i) {
        // The key's second row falls past an odd count's last place.
        const int64_t key = 2 * KeyOf(i, rows);
        const int64_t place = key < shown && ids[static_cast<size_t>(key)] >= 0 ? key + 1 : key;
        if (place < shown)
            ids[static_cast<size_t>(place)] = i;
    }
    AnswerDigest answer(1);
    for (int64_t place = 0; place < shown; ++place)
        answer.Add({Text(ids[static_cast<size_t>(place)]), column.text(place / 2)});
    return answer;
}

AnswerOf Groups(Grouping grouping) {
    return
        [grouping](int64_t rows, const Column& column) { return GroupsOf(rows, column, grouping); };
}

AnswerOf Sorted(int64_t top) {
    return [top](int64_t rows, const Column& column) { return SortedOf(rows, column, top); };
}

// ---------------------------------------------------------------- running

// The statement a side runs: TOP of the shape's share of the rows as its
// words have it.
std::string SqlOf(const Shape& shape, int64_t rows, bool sqlite) {
    if (shape.topTenths == 0)
        return sqlite && !shape.sqliteSql.empty() ? shape.sqliteSql : shape.sql;
    const std::string top = Text(rows * shape.topTenths / 10);
    return sqlite ? shape.sql + " LIMIT " + top : "SELECT TOP " + top + shape.sql.substr(6);
}

template <class Db>
double RunShape(Db& db, int64_t rows, const Shape& shape, const Column& column) {
    const bool sqlite = std::is_same_v<Db, SqlTextSqlite>;
    typename Db::Result result(db, SqlOf(shape, rows, sqlite));
    int64_t counted = 0;
    double seconds = SecondsWithFigures([&] { counted = result.Count(); });
    AnswerDigest got(shape.orderColumn);
    result.Read([&](const RowTexts& row) { got.Add(row); });
    seconds += ThreadSecondsOf([&] { result.Close(); });
    Expect(counted, got.Rows(), shape.name + " read again");
    ExpectAnswer(got, shape.answer(rows, column), shape.name);
    return seconds;
}

void RegisterShape(const Shape& shape, const std::string& suffix, const Column& column) {
    RegisterWorkload(MakeSqlWorkload(
        shape.name + suffix, [column](auto& db, int64_t rows) { LoadTables(db, column, rows); },
        [shape, column](auto& db, int64_t rows) { return RunShape(db, rows, shape, column); }));
}

const std::string kCountGroups = "SELECT S, COUNT(*) FROM X ";

const bool kRegistered = [] {
    const Shape shapes[] = {
        {.name = "sql_groups_where",
         .sql = kCountGroups + "WHERE C <> 'none' GROUP BY S",
         .answer = Groups({.coloured = true})},
        {.name = "sql_groups_join",
         .sql = "SELECT X.S, COUNT(*) FROM X, Y WHERE X.G = Y.G GROUP BY X.S",
         .answer = Groups({})},
        {.name = "sql_groups_in",
         .sql = kCountGroups + "WHERE ID IN (SELECT ID FROM X WHERE C <> 'none') GROUP BY S",
         .answer = Groups({.coloured = true})},
        {.name = "sql_groups_two",
         .sql = "SELECT C, S, COUNT(*) FROM X GROUP BY C, S",
         .answer = Groups({.byColour = true})},
        {.name = "sql_top100",
         .sql = "SELECT TOP 100 ID, S FROM X ORDER BY S",
         .answer = Sorted(100),
         .orderColumn = 1,
         .sqliteSql = "SELECT ID, S FROM X ORDER BY S LIMIT 100"},
    };
    for (const Shape& shape : shapes) {
        RegisterShape(shape, "_varchar", kVarchar);
        RegisterShape(shape, "_memo", kMemo);
    }
    RegisterShape({.name = "sql_zlib_memo_order_twice",
                   .sql = "SELECT ID, S FROM X ORDER BY S",
                   .answer = Sorted(INT64_MAX),
                   .orderColumn = 1},
                  "", kZlibMemo);
    RegisterShape({.name = "sql_zlib_memo_group_twice",
                   .sql = kCountGroups + "GROUP BY S",
                   .answer = Groups({})},
                  "", kZlibMemo);
    RegisterShape({.name = "sql_distinct_memo",
                   .sql = "SELECT DISTINCT S FROM X",
                   .answer = Groups({.counted = false})},
                  "", kMemo);
    const std::string sortedBoth = "SELECT ID, S FROM X ORDER BY S, ID";
    RegisterShape({.name = "sql_order_all_memo",
                   .sql = sortedBoth,
                   .answer = Sorted(INT64_MAX),
                   .orderColumn = 1},
                  "", kMemo);
    for (const int64_t tenths : {1, 3, 6, 10})
        RegisterShape({.name = "sql_top_" + Text(tenths * 10) + "pct_memo",
                       .sql = sortedBoth,
                       .answer =
                           [tenths](int64_t rows, const Column& column) {
                               return SortedOf(rows, column, rows * tenths / 10);
                           },
                       .orderColumn = 1,
                       .topTenths = tenths},
                      "", kMemo);
    return true;
}();

} // namespace
} // namespace bench
