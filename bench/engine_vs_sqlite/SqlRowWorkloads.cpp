// Rows written through a prepared SQL statement with parameters, as an
// application writes them: one statement prepared once and run for every row
// inside one transaction. SQLite runs the same statement through its C API.
// `encrypted_insert` is the same work on an encrypted file of ours (SQLite's
// file is a plain one, as it has no encryption of its own). Both sides are
// timed in thread CPU time.
#include "MeasuredPart.h"
#include "SqlTextEngine.h"
#include "SqliteBenchDatabase.h"
#include "Workload.h"
#include "dbengine/access/TQLMQuery.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <string>
#include <time.h>

namespace {

using bench::SqliteBenchDatabase;
using bench::SqlTextEngine;
using bench::WorkloadRun;

const char* const kCreate =
    "CREATE TABLE T (ID INTEGER PRIMARY KEY, GRP INTEGER, VAL INTEGER, NAME VARCHAR(20))";

template <class Work>
double Seconds(Work&& work) {
    return bench::ThreadSecondsOf(work);
}

std::string NameOf(int64_t id) {
    return "name" + std::to_string(id);
}

double EngineInsert(const WorkloadRun& run, const std::string& password) {
    SqlTextEngine db(run.folder, password);
    db.Execute(kCreate);
    auto insert = db.Prepare("INSERT INTO T VALUES (:ID, :GRP, :VAL, :NAME)");
    TQLMQueryParams& params = insert->Params();
    const auto rows = static_cast<int64_t>(run.rows);
    return Seconds([&] {
        db.StartTransaction();
        for (int64_t id = 0; id < rows; ++id) {
            params.Items(0).SetValue(TVariant(id));
            params.Items(1).SetValue(TVariant(id % 10));
            params.Items(2).SetValue(TVariant(id));
            params.Items(3).SetValue(TVariant(NameOf(id)));
            insert->ExecSQL();
        }
        db.Commit();
    });
}

double SqliteInsert(const WorkloadRun& run) {
    SqliteBenchDatabase db(run.folder);
    db.Execute(kCreate);
    SqliteBenchDatabase::Statement insert(db, "INSERT INTO T VALUES (?, ?, ?, ?)");
    const auto rows = static_cast<int64_t>(run.rows);
    return Seconds([&] {
        db.Execute("BEGIN");
        for (int64_t id = 0; id < rows; ++id)
            insert.Bind(1, id).Bind(2, id % 10).Bind(3, id).Bind(4, NameOf(id)).Run();
        db.Execute("COMMIT");
    });
}

const bench::WorkloadRegistrar kRegistrars[] = {
    bench::WorkloadRegistrar{{"sql_insert",
                              [](const WorkloadRun& run) { return EngineInsert(run, ""); },
                              SqliteInsert, true}},
    bench::WorkloadRegistrar{{"encrypted_insert",
                              [](const WorkloadRun& run) { return EngineInsert(run, "bench key"); },
                              SqliteInsert, true}},
};

} // namespace
