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
// Both sides are timed in thread CPU time: the set-up of a long list takes
// tens of milliseconds, which a loaded machine's wall time would swamp.
//
// At 16 tables, the shapes whose written joins would pair all spokes: the
// FLOAT and the CHAR link to H with an index on H.K and with one on H.ID
// only; a comparison across spokes holding a division, a CAST or UPPER; a
// chain of comparisons from each spoke to the next; and the list inside a
// subquery (6 aliases of a 30-row table T with a FLOAT link to an indexed
// hub). Our side also checks its rows in their order against the written
// joins' (every shortcut off) over the same shape at 5 tables: each row of H
// gives one row, so the order of H's rows is the same at any size (the
// chains below are compared at 5 tables both). Then a planned list of 100
// tables, each spoke linked to H.
//
// At 14 (the first figure worth reading), 16, 32 and 64 tables, two chains
// from each spoke to the next: every spoke linked to H by value, FLOAT =
// INTEGER and CHAR = VARCHAR in turn, with Sk.ID <= Sk+1.ID + 1; and every
// spoke linked by key with Sk+1.ID / (Sk.ID + 1) < 1 (Sk+1.ID at most
// Sk.ID), a division, which may fail for a row.
#include "SqlWorkloadSupport.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/QLMShortcuts.h"

#include <memory>
#include <type_traits>

namespace bench {
namespace {

constexpr int kSpokeRows = 4;
constexpr int kHubRows = 8;
constexpr int kSqliteMostTables = 64;

enum class THubShape {
    Plain,
    FloatLink,
    CharLink,
    HubIndex,
    CrossCondition,
    LeftJoinItem,
    FloatLinkIndexed,
    CharLinkIndexed,
    FloatLinkOtherIndex,
    CharLinkOtherIndex,
    DivisionCondition,
    CastCondition,
    UpperCondition,
    ConditionChain,
    ValueLinkChain,
    DivisionChain
};

bool FloatLinked(THubShape shape) {
    return shape == THubShape::FloatLink || shape == THubShape::FloatLinkIndexed ||
           shape == THubShape::FloatLinkOtherIndex;
}

bool CharLinked(THubShape shape) {
    return shape == THubShape::CharLink || shape == THubShape::CharLinkIndexed ||
           shape == THubShape::CharLinkOtherIndex;
}

void LoadHub(auto& db, THubShape shape) {
    TableData spokes{"S", "CREATE TABLE S (ID INTEGER, F FLOAT, C CHAR(4))", {}};
    for (int i = 0; i < kSpokeRows; ++i)
        spokes.rows.push_back({i, static_cast<double>(i), "c" + Text(i)});
    Load(db, spokes);
    TableData hub{"H", "CREATE TABLE H (ID INTEGER, K INTEGER, KV VARCHAR(4))", {}};
    for (int i = 0; i < kHubRows; ++i)
        hub.rows.push_back({i, i % kSpokeRows, "c" + Text(i % kSpokeRows)});
    Load(db, hub);
    if (shape == THubShape::HubIndex || shape == THubShape::FloatLinkIndexed ||
        shape == THubShape::CharLinkIndexed)
        db.Execute("CREATE INDEX HBYK ON H (K)");
    if (shape == THubShape::FloatLinkOtherIndex || shape == THubShape::CharLinkOtherIndex)
        db.Execute("CREATE INDEX HBYID ON H (ID)");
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
        if (k == 1 && FloatLinked(shape))
            link = "S1.F = H.K";
        if (k == 1 && CharLinked(shape))
            link = "S1.C = H.KV";
        if (shape == THubShape::ValueLinkChain)
            link = k % 2 == 1 ? "S" + Text(k) + ".F = H.K" : "S" + Text(k) + ".C = H.KV";
        sql += (k > 1 ? " AND " : "") + link;
    }
    // Each holds for every row of the answer, where all spokes have one ID.
    if (shape == THubShape::CrossCondition)
        sql += " AND S1.ID <= S2.ID + 1";
    if (shape == THubShape::DivisionCondition)
        sql += " AND S1.ID / (S2.ID + 1) < 1";
    if (shape == THubShape::CastCondition)
        sql += " AND CAST(S1.F AS INTEGER) = S2.ID";
    if (shape == THubShape::UpperCondition)
        sql += " AND UPPER(S1.C) = UPPER(S2.C)";
    for (int k = 1;
         (shape == THubShape::ConditionChain || shape == THubShape::ValueLinkChain) && k < spokes;
         ++k)
        sql += " AND S" + Text(k) + ".ID <= S" + Text(k + 1) + ".ID + 1";
    for (int k = 1; shape == THubShape::DivisionChain && k < spokes; ++k)
        sql += " AND S" + Text(k + 1) + ".ID / (S" + Text(k) + ".ID + 1) < 1";
    return sql;
}

// Our side: the value of H.ID in each row of the hub list, in order.
std::vector<int64_t> HubOrder(SqlTextEngine& db, const std::string& sql) {
    const std::unique_ptr<TQLMQuery> query = db.Prepare(sql);
    query->Open();
    std::vector<int64_t> order;
    for (query->First(); !query->Eof(); query->Next())
        order.push_back(query->Fields(query->FieldCount() - 1).AsInteger());
    query->Close();
    return order;
}

// The rows in the order the written joins give over the shape at 5 tables.
void ExpectWrittenOrder(auto& db, int tables, THubShape shape) {
    if constexpr (std::is_same_v<std::decay_t<decltype(db)>, SqlTextEngine>) {
        std::vector<int64_t> written;
        {
            const QLMShortcuts::TScope off(false);
            written = HubOrder(db, HubQuery(5, shape));
        }
        // Along a chain the written order changes with the length: it is
        // compared at 5 tables.
        const bool chain = shape == THubShape::ValueLinkChain || shape == THubShape::DivisionChain;
        if (HubOrder(db, HubQuery(chain ? 5 : tables, shape)) != written)
            throw std::runtime_error("hub FROM list: rows not in the written joins' order");
    }
}

bench::Workload HubWorkload(const std::string& name, int tables, THubShape shape) {
    bench::Workload workload = bench::MakeSqlWorkload(
        name, [shape](auto& db, int64_t) { LoadHub(db, shape); },
        [tables, shape](auto& db, int64_t) {
            const std::string sql = HubQuery(tables, shape);
            const double seconds =
                ThreadSecondsOf([&] { Expect(db.Rows(sql), kHubRows, "hub FROM list"); });
            ExpectWrittenOrder(db, tables, shape);
            return seconds;
        });
    workload.fixedRows = static_cast<size_t>(tables);
    if (tables > kSqliteMostTables)
        workload.sqlite = [](const bench::WorkloadRun&) { return -1.0; };
    return workload;
}

// ---------------------------------------------------------------- in a subquery

// The rows of T whose ID the hub list's H.ID gives, the list `aliases`
// aliases of T (ID 0 .. rows - 1, F = ID as a FLOAT) and the hub HX of as
// many rows (K = ID, indexed), A1 linked to HX through F.
std::string SubqueryHubQuery(int aliases) {
    std::string sql = "SELECT O.ID FROM T O WHERE O.ID IN (SELECT HX.ID FROM ";
    for (int k = 1; k <= aliases; ++k)
        sql += "T A" + Text(k) + ", ";
    sql += "HX WHERE A1.F = HX.K";
    for (int k = 2; k <= aliases; ++k)
        sql += " AND A" + Text(k) + ".ID = HX.K";
    return sql + ")";
}

bench::Workload SubqueryHubWorkload(const std::string& name, int aliases, int rows) {
    bench::Workload workload = bench::MakeSqlWorkload(
        name,
        [rows](auto& db, int64_t) {
            TableData spokes{"T", "CREATE TABLE T (ID INTEGER, F FLOAT)", {}};
            TableData hub{"HX", "CREATE TABLE HX (ID INTEGER, K INTEGER)", {}};
            for (int i = 0; i < rows; ++i) {
                spokes.rows.push_back({i, static_cast<double>(i)});
                hub.rows.push_back({i, i});
            }
            Load(db, spokes);
            Load(db, hub);
            db.Execute("CREATE INDEX HXBYK ON HX (K)");
        },
        [aliases, rows](auto& db, int64_t) {
            const std::string sql = SubqueryHubQuery(aliases);
            return ThreadSecondsOf(
                [&] { Expect(db.Rows(sql), rows, "hub FROM list in a subquery"); });
        });
    workload.fixedRows = static_cast<size_t>(aliases + 1);
    return workload;
}

const bench::WorkloadRegistrar kRegistrars[] = {
    bench::WorkloadRegistrar{HubWorkload("sql_hub12", 12, THubShape::Plain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_float", 12, THubShape::FloatLink)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_char", 12, THubShape::CharLink)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_index", 12, THubShape::HubIndex)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_cross", 12, THubShape::CrossCondition)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub12_left", 12, THubShape::LeftJoinItem)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_float_index", 16, THubShape::FloatLinkIndexed)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_char_index", 16, THubShape::CharLinkIndexed)},
    bench::WorkloadRegistrar{
        HubWorkload("sql_hub16_float_other_index", 16, THubShape::FloatLinkOtherIndex)},
    bench::WorkloadRegistrar{
        HubWorkload("sql_hub16_char_other_index", 16, THubShape::CharLinkOtherIndex)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_division", 16, THubShape::DivisionCondition)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_cast", 16, THubShape::CastCondition)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_upper", 16, THubShape::UpperCondition)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_chain", 16, THubShape::ConditionChain)},
    bench::WorkloadRegistrar{SubqueryHubWorkload("sql_hub_subquery6", 6, 30)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub14_value_chain", 14, THubShape::ValueLinkChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_value_chain", 16, THubShape::ValueLinkChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub32_value_chain", 32, THubShape::ValueLinkChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub64_value_chain", 64, THubShape::ValueLinkChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub16_division_chain", 16, THubShape::DivisionChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub32_division_chain", 32, THubShape::DivisionChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub64_division_chain", 64, THubShape::DivisionChain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub64", 64, THubShape::Plain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub65", 65, THubShape::Plain)},
    bench::WorkloadRegistrar{HubWorkload("sql_hub100", 100, THubShape::Plain)},
};

} // namespace
} // namespace bench
