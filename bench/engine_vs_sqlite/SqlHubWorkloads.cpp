// FROM lists of k aliases of a spoke table S of 4 rows, each linked only to
// a hub table H written last, so that the list as written pairs the spokes
// with each other before H links them. S(ID, F, C) holds ID 0 .. 3, F = ID as
// a FLOAT and C = 'c' ID as a CHAR(4); H(ID, K, KV) holds 8 rows, K = ID mod
// 4 and KV = 'c' K as a VARCHAR(4). Each row of H finds one row of every
// spoke: 8 rows in all.
//
// The shapes: every link an integer equality S.ID = H.K; one link FLOAT =
// INTEGER (S1.F = H.K); one link CHAR = VARCHAR (S1.C = H.KV); a non-unique
// index on H.K; a comparison across two spokes (S1.ID <= S2.ID + 1); the
// last spoke a LEFT JOIN item (S Sk LEFT JOIN S X ON Sk.ID = X.ID); and 64
// and 65 tables. SQLite joins at most 64 tables: beyond, its figure is -1.
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

constexpr int kSpokeRows = 4;
constexpr int kHubRows = 8;
constexpr int kSqliteMostTables = 64;

enum class THubShape { Plain, FloatLink, CharLink, HubIndex, CrossCondition, LeftJoinItem };

void LoadHub(auto& db, THubShape shape) {
    TableData spokes{"S", "CREATE TABLE S (ID INTEGER, F FLOAT, C CHAR(4))", {}};
    for (int i = 0; i < kSpokeRows; ++i)
        spokes.rows.push_back({i, static_cast<double>(i), "c" + Text(i)});
    Load(db, spokes);
    TableData hub{"H", "CREATE TABLE H (ID INTEGER, K INTEGER, KV VARCHAR(4))", {}};
    for (int i = 0; i < kHubRows; ++i)
        hub.rows.push_back({i, i % kSpokeRows, "c" + Text(i % kSpokeRows)});
    Load(db, hub);
    if (shape == THubShape::HubIndex)
        db.Execute("CREATE INDEX HBYK ON H (K)");
}

// `tables` table references: tables - 1 spokes, then the hub.
std::string HubQuery(int tables, THubShape shape) {
    const int spokes = tables - 1;
    std::string sql = "SELECT S1.ID, S" + Text(spokes) + ".ID, H.ID FROM ";
    for (int k = 1; k <= spokes; ++k) {
        sql += (k > 1 ? ", S S" : "S S") + Text(k);
        if (k == spokes && shape == THubShape::LeftJoinItem)
            sql += " LEFT JOIN S X ON S" + Text(k) + ".ID = X.ID";
    }
    sql += ", H WHERE ";
    for (int k = 1; k <= spokes; ++k) {
        std::string link = "S" + Text(k) + ".ID = H.K";
        if (k == 1 && shape == THubShape::FloatLink)
            link = "S1.F = H.K";
        if (k == 1 && shape == THubShape::CharLink)
            link = "S1.C = H.KV";
        sql += (k > 1 ? " AND " : "") + link;
    }
    if (shape == THubShape::CrossCondition)
        sql += " AND S1.ID <= S2.ID + 1";
    return sql;
}

bench::Workload HubWorkload(const std::string& name, int tables, THubShape shape) {
    bench::Workload workload = bench::MakeSqlWorkload(
        name, [shape](auto& db, int64_t) { LoadHub(db, shape); },
        [tables, shape](auto& db, int64_t) {
            const std::string sql = HubQuery(tables, shape);
            return Seconds([&] { Expect(db.Rows(sql), kHubRows, "hub FROM list"); });
        });
    workload.fixedRows = static_cast<size_t>(tables);
    if (tables > kSqliteMostTables)
        workload.sqlite = [](const bench::WorkloadRun&) { return -1.0; };
    return workload;
}

const bench::WorkloadRegistrar kRegistrars[] = {
    bench::WorkloadRegistrar{HubWorkload("sql_hub12", 12, THubShape::Plain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_float", 12, THubShape::FloatLink)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_char", 12, THubShape::CharLink)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_index", 12, THubShape::HubIndex)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_cross", 12, THubShape::CrossCondition)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_left", 12, THubShape::LeftJoinItem)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub64", 64, THubShape::Plain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub65", 65, THubShape::Plain)},
};

} // namespace
} // namespace bench
