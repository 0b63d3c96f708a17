// BLOB columns through SQL on both sides: a table B (ID INTEGER, DATA BLOB)
// of 1 KB values, written by a prepared INSERT with parameters in one
// transaction, and read back by `SELECT ID, DATA` touching every value.
#include "MeasuredPart.h"
#include "SqlTextEngine.h"
#include "SqliteBenchDatabase.h"
#include "Workload.h"
#include "dbengine/access/TQLMQuery.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <time.h>

namespace {

using bench::SqliteBenchDatabase;
using bench::SqlTextEngine;
using bench::WorkloadRun;
using Statement = SqliteBenchDatabase::Statement;

constexpr size_t kBlobBytes = 1024;
const char* const kCreate = "CREATE TABLE B (ID INTEGER, DATA BLOB)";
const char* const kInsert = "INSERT INTO B (ID, DATA) VALUES (:id, :data)";
const char* const kSelect = "SELECT ID, DATA FROM B";

template <class Work>
double Seconds(Work&& work) {
    return bench::ThreadSecondsOf(work);
}

int64_t Rows(const WorkloadRun& run) {
    return static_cast<int64_t>(run.rows);
}

// The value of row `id`: 1 KB that differs from row to row.
std::string BlobOf(int64_t id) {
    std::string bytes(kBlobBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((id * 131 + static_cast<int64_t>(i) * 7) & 0xFF);
    return bytes;
}

void ExpectBytes(int64_t got, int64_t rows) {
    if (got != rows * static_cast<int64_t>(kBlobBytes))
        throw std::runtime_error("read " + std::to_string(got) + " bytes of BLOBs");
}

// ---- our engine

[[gnu::noinline]] void EngineFill(SqlTextEngine& db, int64_t rows) {
    auto insert = db.Prepare(kInsert);
    insert->ParamByName("data").SetDataType(ftBlob);
    db.StartTransaction();
    for (int64_t id = 1; id <= rows; ++id) {
        insert->ParamByName("id").SetValue(TVariant(id));
        insert->ParamByName("data").SetValue(TVariant(BlobOf(id)));
        insert->ExecSQL();
    }
    db.Commit();
}

double EngineInsert(const WorkloadRun& run) {
    SqlTextEngine db(run.folder);
    db.Execute(kCreate);
    return Seconds([&] { EngineFill(db, Rows(run)); });
}

// The measured parts of both sides are kept out of line so that a profile
// can collect one alone (`valgrind --tool=callgrind
// --toggle-collect='*EngineReadAll*'`).
[[gnu::noinline]] void EngineReadAll(SqlTextEngine& db, int64_t rows) {
    auto select = db.Prepare(kSelect);
    select->Open();
    int64_t bytes = 0;
    for (select->First(); !select->Eof(); select->Next())
        bytes += static_cast<int64_t>(select->Fields(1).AsString().size());
    select->Close();
    ExpectBytes(bytes, rows);
}

double EngineRead(const WorkloadRun& run) {
    SqlTextEngine db(run.folder);
    db.Execute(kCreate);
    EngineFill(db, Rows(run));
    return Seconds([&] { EngineReadAll(db, Rows(run)); });
}

// ---- SQLite

[[gnu::noinline]] void SqliteFill(SqliteBenchDatabase& db, int64_t rows) {
    Statement insert(db, "INSERT INTO b (id, data) VALUES (?, ?)");
    db.Execute("BEGIN");
    for (int64_t id = 1; id <= rows; ++id)
        insert.Bind(1, id).BindBlob(2, BlobOf(id)).Run();
    db.Execute("COMMIT");
}

double SqliteInsert(const WorkloadRun& run) {
    SqliteBenchDatabase db(run.folder);
    db.Execute(kCreate);
    return Seconds([&] { SqliteFill(db, Rows(run)); });
}

[[gnu::noinline]] void SqliteReadAll(SqliteBenchDatabase& db, int64_t rows) {
    Statement select(db, kSelect);
    int64_t bytes = 0;
    while (select.Step())
        bytes += static_cast<int64_t>(select.Bytes(1).size());
    ExpectBytes(bytes, rows);
}

double SqliteRead(const WorkloadRun& run) {
    SqliteBenchDatabase db(run.folder);
    db.Execute(kCreate);
    SqliteFill(db, Rows(run));
    return Seconds([&] { SqliteReadAll(db, Rows(run)); });
}

const bench::WorkloadRegistrar registrars[] = {
    bench::WorkloadRegistrar{{"sql_blob_insert", EngineInsert, SqliteInsert, true}},
    bench::WorkloadRegistrar{{"sql_blob_read", EngineRead, SqliteRead}},
};

} // namespace
