// What the workloads that run through SQL text share: timing, the row check,
// loading a table on either side (whole or in batches) and making a workload
// of a set-up and a measured part written once for both sides.
#pragma once

#include "MeasuredPart.h"
#include "SqlTextEngine.h"
#include "SqlTextSqlite.h"
#include "Workload.h"
#include "platform/data/TVariant.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

template <class Work>
double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    bench::RunMeasuredPart(work);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A wrong count means a side did other work than the other: no figure then.
inline void Expect(int64_t got, int64_t wanted, const std::string& what) {
    if (got != wanted)
        throw std::runtime_error(what + ": " + std::to_string(got) + " rows, expected " +
                                 std::to_string(wanted));
}

inline std::string Text(int64_t value) {
    return std::to_string(value);
}

struct TableData {
    std::string name;
    std::string create;
    std::vector<std::vector<TVariant>> rows;
};

template <class Db>
void Load(Db& db, const TableData& table) {
    db.Execute(table.create);
    db.Load(table.name, table.rows);
}

// Creates the table and appends `rows` rows made by rowOf(i), i = 0 ..
// rows - 1, a batch at a time: a table of millions of rows never stands
// whole in memory.
template <class Db, class RowOf>
void LoadInBatches(Db& db, const std::string& create, const std::string& name, int64_t rows,
                   RowOf rowOf) {
    constexpr int64_t kBatch = 100'000;
    db.Execute(create);
    std::vector<std::vector<TVariant>> batch;
    for (int64_t first = 0; first < rows; first += kBatch) {
        batch.clear();
        for (int64_t i = first; i < std::min(rows, first + kBatch); ++i)
            batch.push_back(rowOf(i));
        db.Load(name, batch);
    }
}

template <class Db, class Setup, class Measure>
double RunSqlSide(const WorkloadRun& run, Setup setup, Measure measure) {
    Db db(run.folder);
    const auto rows = static_cast<int64_t>(run.rows);
    setup(db, rows);
    return measure(db, rows);
}

// `setup` and `measure` take (db, rows) for either side's database.
template <class Setup, class Measure>
Workload MakeSqlWorkload(const std::string& name, Setup setup, Measure measure) {
    return {name,
            [=](const WorkloadRun& run) { return RunSqlSide<SqlTextEngine>(run, setup, measure); },
            [=](const WorkloadRun& run) { return RunSqlSide<SqlTextSqlite>(run, setup, measure); }};
}

} // namespace bench
