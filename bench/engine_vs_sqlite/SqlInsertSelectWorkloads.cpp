// INSERT ... SELECT outside a transaction, as a user copies the rows of a
// table of the card backup into a copy of it: the backup's raw-data shape
// (RAWID, a time, positions and their deviations, status, a flag), RAWCOPY
// keyed on RAWID. `sql_insert_select2000` copies 2,000 rows, as a table of a
// short job holds; `sql_insert_select` the rows of each size (1M with
// --large, larger with --rows 4000000). Both sides commit durably on a file
// of their own (SQLite in its default rollback journal with full syncs).
// Each line is the statement's thread CPU time, with the figures of the same
// run beside it: `.wall_s` (its wall time, the syncs' waits in it),
// `.rchar_mb` and `.read_bytes_mb` (what it read, MB), `.read_calls`,
// `.wchar_mb` (what it wrote, MB) and `.peak_growth_mb` (how far its peak
// resident memory rose, MB).
#include "ProcessFigures.h"
#include "SqlWorkloadSupport.h"

namespace bench {
namespace {

const char* const kColumns = "(RAWID INTEGER{}, GPSNOW TIMESTAMP, LATI FLOAT, LONGI FLOAT, "
                             "ALTI FLOAT, POINTTYPE INTEGER, LATISD FLOAT, LONGISD FLOAT, "
                             "ALTISD FLOAT, STATUS INTEGER, FILLED BOOLEAN)";

std::string Create(const std::string& table, bool key) {
    std::string columns = kColumns;
    columns.replace(columns.find("{}"), 2, key ? " PRIMARY KEY" : "");
    return "CREATE TABLE " + table + " " + columns;
}

TableData RawRows(int64_t rows) {
    TableData table{"RAWSRC", Create("RAWSRC", false), {}};
    table.rows.reserve(static_cast<size_t>(rows));
    for (int64_t id = 1; id <= rows; ++id) {
        const double at = static_cast<double>(id);
        table.rows.push_back({id, 46000.0 + at / 86400.0, 49.2 + at * 1e-5, -122.69 + at * 1e-6,
                              30.0 + static_cast<double>(id % 7), id % 3 == 0 ? 4096 : 0, 0.5, 0.5,
                              1.5, 2, true});
    }
    return table;
}

Workload InsertSelectWorkload(const std::string& name, size_t fixedRows) {
    Workload workload = MakeSqlWorkload(
        name,
        [](auto& db, int64_t rows) {
            Load(db, RawRows(rows));
            db.Execute(Create("RAWCOPY", true));
        },
        [](auto& db, int64_t rows) {
            std::chrono::duration<double> wall{};
            const double seconds = SecondsWithFigures([&] {
                const auto start = std::chrono::steady_clock::now();
                Expect(db.Execute("INSERT INTO RAWCOPY SELECT * FROM RAWSRC"), rows,
                       "INSERT ... SELECT");
                wall = std::chrono::steady_clock::now() - start;
            });
            ReportFigure("wall_s", wall.count());
            return seconds;
        });
    workload.footprint = true;
    workload.fixedRows = fixedRows;
    return workload;
}

const WorkloadRegistrar kRegistrars[] = {
    WorkloadRegistrar{InsertSelectWorkload("sql_insert_select2000", 2000)},
    WorkloadRegistrar{InsertSelectWorkload("sql_insert_select", 0)},
};

} // namespace
} // namespace bench
