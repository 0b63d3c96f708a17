#include "bench/dbengine_sql/SqlBenchEngine.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMAOGroupBy.h"
#include "dbengine/sql/TQLMAOJoin.h"
#include "dbengine/sql/TQLMAOTable.h"
#include "dbengine/sql/TQLMExpression.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

// A MEMORY table (ID, V) of `rows` rows, ID = step * row, V = row % 7;
// with an index on ID when asked.
void MakeTable(const std::string& name, int rows, int step, bool indexed) {
    TQLMTable table(nullptr);
    table.SetDatabaseName("MEMORY");
    table.SetTableName(name);
    table.FieldDefs().Add("ID", ftInteger);
    table.FieldDefs().Add("V", ftInteger);
    // Only the inner table of BM_JoinThroughIndex is made with this index on ID; every other table
    // here is made without one.
    if (indexed)
        table.IndexDefs().Add("BYID", "ID", 0);
    table.CreateTable();
    table.Open();
    // With step 2 the rows come out as (0,0), (2,1), (4,2), and so on; V cycles through 0..6
    // whatever the step.
    for (int i = 0; i < rows; ++i)
        table.AppendRecord({i * step, i % 7});
    table.Close();
}

std::unique_ptr<TQLMAOTable> Scan(const std::string& name) {
    // The returned scan is handed as a unique_ptr to the operator built on it, which then owns it.
    return std::make_unique<TQLMAOTable>("MEMORY", "", false, true, name, name, "");
}

TQLMSelectListItem Item(const std::string& table, const std::string& column) {
    TQLMSelectListItem item;
    item.TableName = table;
    item.ColumnName = column;
    return item;
}

// The outer table holds IDs 0..rows-1 and the inner one 0, 2, ..., 4*rows-2. Only the even outer
// IDs match, so rows 1000 gives 500 joined rows.
int64_t RunJoin(const std::string& outer, const std::string& inner) {
    const TQLMFields left = {Item(outer, "ID")};
    const TQLMFields right = {Item(inner, "ID")};
    // The join keeps the addresses of left and right, which are declared before it and so outlive
    // it.
    TQLMAOJoin join(Scan(outer), Scan(inner), TQLMRelationalOperator::jkInner, false, &left,
                    &right);
    const TQLMFields items = {Item(outer, "V"), Item(inner, "V")};
    join.SetProjection(items, 1, false);
    join.BeginRead();
    join.Execute(true);
    const int64_t rows = join.GetRecordCount();
    join.EndRead();
    return rows;
}

void JoinBench(benchmark::State& state, bool indexed) {
    StartSqlBenchEngine();
    const int rows = static_cast<int>(state.range(0));
    const std::string outer = "OUTER" + std::to_string(rows) + (indexed ? "I" : "S");
    const std::string inner = "INNER" + std::to_string(rows) + (indexed ? "I" : "S");
    MakeTable(outer, rows, 1, false);
    MakeTable(inner, rows * 2, 2, indexed);
    for (auto _ : state)
        benchmark::DoNotOptimize(RunJoin(outer, inner));
    // Items are counted as outer rows, not as joined rows.
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_JoinThroughIndex(benchmark::State& state) {
    JoinBench(state, true);
}

void BM_JoinScanningInner(benchmark::State& state) {
    JoinBench(state, false);
}

void BM_GroupBy(benchmark::State& state) {
    StartSqlBenchEngine();
    const int rows = static_cast<int>(state.range(0));
    const std::string name = "GROUPED" + std::to_string(rows);
    MakeTable(name, rows, 1, false);
    for (auto _ : state) {
        // V is i % 7, so the grouping yields at most 7 groups; 1000 rows give exactly 7.
        const TQLMFields groupBy = {Item("", "V")};
        TQLMAOGroupBy group(Scan(name), &groupBy);
        group.SetProjection({Item("", "V")}, 0, false);
        group.BeginRead();
        group.Execute(true);
        benchmark::DoNotOptimize(group.GetRecordCount());
        group.EndRead();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

BENCHMARK(BM_JoinThroughIndex)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
// The scanning join is registered at a quarter of the indexed join's sizes: 250 and 1000 rows
// against 1000 and 4000.
BENCHMARK(BM_JoinScanningInner)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

namespace {

// ORDER BY read back in full: by V (7 distinct values, many equal keys) or by
// ID (unique keys), the second argument 0 or 1.
void BM_OrderBy(benchmark::State& state) {
    StartSqlBenchEngine();
    const int rows = static_cast<int>(state.range(0));
    const std::string name = "SORTED" + std::to_string(rows);
    MakeTable(name, rows, 1, false);
    for (auto _ : state) {
        auto scan = Scan(name);
        scan->SetProjection({Item("", "V"), Item("", "ID")}, 1, false);
        // A nonzero second argument sorts by ID, which has unique keys; zero sorts by V, which has
        // many equal keys.
        scan->SetOrderBy(state.range(1) ? "ID" : "V", "", "", "", true);
        scan->BeginRead();
        scan->Execute(true);
        int64_t read = 0;
        // Every row is walked with First/Next up to Eof, so reading the sorted output is part of
        // the timed work.
        for (scan->First(); !scan->Eof(); scan->Next())
            ++read;
        benchmark::DoNotOptimize(read);
        scan->EndRead();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
} // namespace
BENCHMARK(BM_OrderBy)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);
