// MEMO values of a table in memory, stored compressed (ZLIB, mode 6) and
// plain: a prepared INSERT writes each row's value (`..._insert`), and
// ORDER BY reads them all back (`..._sort`). SQLite keeps the same texts in
// a TEMP table in memory. `zlib_memo_values` is the compression's own cost
// on the same values: each compressed and inflated again with zlib at level
// 6, as a compressed value is written and read once (no SQLite figure).
// Before zlib's state was kept between values, a compressed value cost
// about a millisecond, 200-300 times a plain one.
// Every side is timed in thread CPU time.
#include "SqlWorkloadSupport.h"
#include "dbengine/access/TQLMQuery.h"

#include <memory>
#include <vector>
#include <zlib.h>

namespace bench {
namespace {

// A text of about 100 bytes that differs from row to row early and late.
std::string ValueOf(int64_t id) {
    std::string text = "job " + std::to_string(id * 7919 % 100003) + ": ";
    while (text.size() < 96)
        text += "sprayed strip " + std::to_string(id % 37) + ", ";
    return text.substr(0, 96) + std::to_string(id % 1000);
}

std::string Create(bool compressed) {
    return std::string("CREATE TABLE MEMORY M (ID INTEGER, V MEMO") +
           (compressed ? " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6" : "") + ")";
}

[[gnu::noinline]] void EngineFill(SqlTextEngine& db, int64_t rows) {
    const std::unique_ptr<TQLMQuery> insert = db.Prepare("INSERT INTO MEMORY M VALUES (:ID, :V)");
    for (int64_t id = 1; id <= rows; ++id) {
        insert->Params().Items(0).SetValue(TVariant(id));
        insert->Params().Items(1).SetValue(TVariant(ValueOf(id)));
        insert->ExecSQL();
    }
}

[[gnu::noinline]] void SqliteFill(SqlTextSqlite& db, int64_t rows) {
    db.Execute("BEGIN");
    for (int64_t id = 1; id <= rows; ++id)
        db.Execute("INSERT INTO M VALUES (" + Text(id) + ", '" + ValueOf(id) + "')");
    db.Execute("COMMIT");
}

const char* const kSort = "SELECT ID, V FROM MEMORY M ORDER BY V";

Workload MemoWorkload(const std::string& name, bool compressed, bool sort) {
    return {name,
            [compressed, sort](const WorkloadRun& run) {
                SqlTextEngine db(run.folder);
                const auto rows = static_cast<int64_t>(run.rows);
                db.Execute(Create(compressed));
                if (!sort)
                    return ThreadSecondsOf([&] { EngineFill(db, rows); });
                EngineFill(db, rows);
                return ThreadSecondsOf([&] { Expect(db.Rows(kSort), rows, "ORDER BY a MEMO"); });
            },
            [sort](const WorkloadRun& run) {
                SqlTextSqlite db(run.folder);
                const auto rows = static_cast<int64_t>(run.rows);
                db.Execute("CREATE TEMP TABLE M (ID INTEGER, V TEXT)");
                if (!sort)
                    return ThreadSecondsOf([&] { SqliteFill(db, rows); });
                SqliteFill(db, rows);
                return ThreadSecondsOf([&] {
                    Expect(db.Rows("SELECT ID, V FROM M ORDER BY V"), rows, "ORDER BY a MEMO");
                });
            }};
}

// One stream of each kind, reset between values: zlib's own work, without
// the making of its state (compress2 and uncompress make and free it for
// every call, which costs more than a small value's compression).
double ZlibValues(const WorkloadRun& run) {
    const auto rows = static_cast<int64_t>(run.rows);
    std::vector<std::string> values;
    for (int64_t id = 1; id <= rows; ++id)
        values.push_back(ValueOf(id));
    z_stream deflater{};
    z_stream inflater{};
    if (deflateInit(&deflater, 6) != Z_OK || inflateInit(&inflater) != Z_OK)
        throw std::runtime_error("zlib failed");
    const double seconds = ThreadSecondsOf([&] {
        std::vector<Bytef> packed(compressBound(256));
        std::vector<Bytef> unpacked(256);
        for (const std::string& value : values) {
            deflateReset(&deflater);
            deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(value.data()));
            deflater.avail_in = static_cast<uInt>(value.size());
            deflater.next_out = packed.data();
            deflater.avail_out = static_cast<uInt>(packed.size());
            inflateReset(&inflater);
            if (deflate(&deflater, Z_FINISH) != Z_STREAM_END)
                throw std::runtime_error("zlib failed");
            inflater.next_in = packed.data();
            inflater.avail_in = static_cast<uInt>(deflater.total_out);
            inflater.next_out = unpacked.data();
            inflater.avail_out = static_cast<uInt>(unpacked.size());
            if (inflate(&inflater, Z_FINISH) != Z_STREAM_END || inflater.total_out != value.size())
                throw std::runtime_error("zlib failed");
        }
    });
    deflateEnd(&deflater);
    inflateEnd(&inflater);
    return seconds;
}

const WorkloadRegistrar kRegistrars[] = {
    WorkloadRegistrar{MemoWorkload("memory_zlib_memo_insert", true, false)},
    WorkloadRegistrar{MemoWorkload("memory_zlib_memo_sort", true, true)},
    WorkloadRegistrar{MemoWorkload("memory_plain_memo_insert", false, false)},
    WorkloadRegistrar{MemoWorkload("memory_plain_memo_sort", false, true)},
    WorkloadRegistrar{{"zlib_memo_values", ZlibValues, [](const WorkloadRun&) { return -1.0; }}},
};

} // namespace
} // namespace bench
