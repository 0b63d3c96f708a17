// What the workloads that run through SQL text share: timing, the row check,
// loading a table on either side and making a workload of a set-up and a
// measured part written once for both sides.
#pragma once

#include "MeasuredPart.h"
#include "SqlTextEngine.h"
#include "SqlTextSqlite.h"
#include "Workload.h"
#include "platform/data/TVariant.h"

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

inline void Load(SqlTextEngine& db, const TableData& table) {
    db.Execute(table.create);
    db.Load(table.name, table.rows);
}

inline void Load(SqlTextSqlite& db, const TableData& table) {
    db.Execute(table.create);
    db.Execute("BEGIN");
    for (const auto& row : table.rows) {
        std::string values;
        for (const TVariant& value : row) {
            values += values.empty() ? "" : ", ";
            values += value.GetKind() == TVariant::Kind::String ? "'" + value.AsString() + "'"
                                                                : value.AsString();
        }
        db.Execute("INSERT INTO " + table.name + " VALUES (" + values + ")");
    }
    db.Execute("COMMIT");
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
