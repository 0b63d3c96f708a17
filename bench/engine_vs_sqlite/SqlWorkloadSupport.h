// What the workloads run through SQL text share: timing, the row-count
// check, loading a table on either side and making a workload whose two
// sides run the same set-up and measured part.
#pragma once

#include "SqlTextEngine.h"
#include "SqlTextSqlite.h"
#include "Workload.h"
#include "platform/data/TVariant.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

template <class Work>
double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A wrong count means a side did other work than the other: no figure then.
void Expect(int64_t got, int64_t wanted, const std::string& what);

inline std::string Text(int64_t value) {
    return std::to_string(value);
}

struct TableData {
    std::string name;
    std::string create;
    std::vector<std::vector<TVariant>> rows;
};

void Load(SqlTextEngine& db, const TableData& table);
void Load(SqlTextSqlite& db, const TableData& table);

template <class Db, class Setup, class Measure>
double RunSqlSide(const WorkloadRun& run, Setup setup, Measure measure) {
    Db db(run.folder);
    const auto rows = static_cast<int64_t>(run.rows);
    setup(db, rows);
    return measure(db, rows);
}

// `setup(db, rows)` loads the tables (not measured); `measure(db, rows)`
// returns the seconds of the measured part. Both are generic lambdas that
// run on either side.
template <class Setup, class Measure>
Workload MakeSqlWorkload(const std::string& name, Setup setup, Measure measure) {
    return {name,
            [=](const WorkloadRun& run) { return RunSqlSide<SqlTextEngine>(run, setup, measure); },
            [=](const WorkloadRun& run) { return RunSqlSide<SqlTextSqlite>(run, setup, measure); }};
}

} // namespace bench
