// Workloads on the table level: our engine through the local cursor (as the
// dataset layer drives it), SQLite through prepared statements of its C API.
// Every table has rows (id, val, name) with id = 1..n, val a scrambled number
// below n and a short name; the measured part is only the work named.
#include "EngineBenchTable.h"
#include "MeasuredPart.h"
#include "SqliteBenchDatabase.h"
#include "Workload.h"
#include "dbengine/base/QLMFieldTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace {

using bench::EngineBenchDatabase;
using bench::EngineBenchTable;
using bench::SqliteBenchDatabase;
using bench::WorkloadRun;
using Statement = SqliteBenchDatabase::Statement;

constexpr int kCommits = 300;    // rows inserted one commit each
constexpr int kLookups = 20000;  // point lookups
constexpr int kRanges = 10;      // ranges of 1 % each
constexpr int32_t kValField = 1; // column number of val

double Seconds(const std::function<void()>& work) {
    return bench::ThreadSecondsOf(work);
}

// Narrows the run's row count to the 32-bit keys the tables use, so counts above INT32_MAX would
// not survive the cast.
int32_t Rows(const WorkloadRun& run) {
    return static_cast<int32_t>(run.rows);
}
// Multiplies by the prime 7919 in 64 bits, since at 1M rows 1000000*7919 overflows int32. When
// rows shares no factor with 7919 the map is a permutation, so each val from 0 to rows-1 occurs
// once. For example, rows 10000 and id 3 give 23757 % 10000 = 3757, and id = rows gives 0.
int32_t ValOf(int32_t id, int32_t rows) {
    return static_cast<int32_t>(int64_t{id} * 7919 % rows);
}
// The longest name, "row 1000000", has 11 characters, which fits the engine's 20-character Name
// field.
std::string NameOf(int32_t id) {
    return "row " + std::to_string(id);
}
// The i-th key of a scattered walk over 1..rows.
int32_t ScatteredKey(int32_t i, int32_t rows) {
    // Uses the same scheme with the prime 104729, shifted into 1..rows. For example, rows 10000
    // and i 1 give 4729 + 1 = 4730, and the 20000 lookups visit every key of a 10000-row table
    // exactly twice.
    return static_cast<int32_t>(int64_t{i} * 104729 % rows) + 1;
}

// ---- our engine

void EngineCreateT(EngineBenchDatabase& db) {
    db.CreateTable("T", {{"ID", aftInteger}, {"Val", aftInteger}, {"Name", aftString, 20}},
                   {{"PK", {"ID"}, true}});
}

// Loads ids 1..rows inside one transaction, so the whole load pays a single commit.
void EngineFillT(EngineBenchDatabase& db, EngineBenchTable& t, int32_t rows) {
    db.StartTransaction();
    for (int32_t id = 1; id <= rows; ++id)
        t.Insert({id, ValOf(id, rows)}, NameOf(id));
    db.Commit();
}

// A database with table T of the run's rows loaded; `work` is measured.
double EngineOnT(const WorkloadRun& run, bool exclusive,
                 const std::function<void(EngineBenchDatabase&, EngineBenchTable&)>& work) {
    // Set-up (create and fill) runs before the timer starts, and the database and table handle
    // outlive the measured work, which receives both.
    EngineBenchDatabase db(run.folder, exclusive);
    EngineCreateT(db);
    EngineBenchTable t(db, "T");
    EngineFillT(db, t, Rows(run));
    return Seconds([&] { work(db, t); });
}

double EngineInsert(const WorkloadRun& run, bool exclusive) {
    EngineBenchDatabase db(run.folder, exclusive);
    EngineCreateT(db);
    EngineBenchTable t(db, "T");
    // Times the whole fill into an empty T, including its one StartTransaction and Commit.
    return Seconds([&] { EngineFillT(db, t, Rows(run)); });
}

double EngineCommitPerRow(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase&, EngineBenchTable& t) {
        // No transaction is open, so each Insert stands alone. Keys Rows+1..Rows+300 follow the
        // loaded ones and cannot collide with them.
        for (int32_t i = 1; i <= kCommits; ++i)
            t.Insert({Rows(run) + i, i}, NameOf(i));
    });
}

double EngineLookup(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase&, EngineBenchTable& t) {
        t.UseIndex("PK");
        int64_t sum = 0;
        for (int32_t i = 0; i < kLookups; ++i)
            if (t.Seek(ScatteredKey(i, Rows(run))))
                sum += t.Integer(kValField);
        // No val in this table is negative, so this never throws, and the test keeps the summed
        // values in use.
        if (sum < 0)
            throw std::runtime_error("lookup");
    });
}

double EngineRange(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase&, EngineBenchTable& t) {
        t.UseIndex("PK");
        // Each range covers 1 % of the keys and starts at every tenth of the table. For example,
        // rows 10000 gives width 100 and the ranges 1..100, 1001..1100, ..., 9001..9100, which
        // hold 1000 rows in all.
        const int32_t width = Rows(run) / 100;
        int64_t count = 0;
        for (int32_t r = 0; r < kRanges; ++r) {
            const int32_t low = r * (Rows(run) / kRanges) + 1;
            t.Range(low, low + width - 1);
            t.First();
            // The comparison is always true, so each row adds 1 while its val is still read.
            while (t.Next())
                count += t.Integer(kValField) >= 0;
            // The range is lifted before the next one is set.
            t.NoRange();
        }
        if (count != int64_t{width} * kRanges)
            throw std::runtime_error("range found " + std::to_string(count));
    });
}

double EngineScan(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase&, EngineBenchTable& t) {
        // Since val is a permutation of 0..rows-1, exactly rows/10 rows pass the filter. For
        // example, rows 10000 keeps val 0..999, which is 1000 rows.
        t.Filter("Val < " + std::to_string(Rows(run) / 10));
        t.First();
        int64_t count = 0;
        while (t.Next())
            ++count;
        if (count != Rows(run) / 10)
            throw std::runtime_error("scan found " + std::to_string(count));
    });
}

// Every tenth row changed or deleted by key in one transaction.
double EngineUpdate(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase& db, EngineBenchTable& t) {
        t.UseIndex("PK");
        db.StartTransaction();
        // Visits keys 10, 20, ..., rows, which is rows/10 seeks (1000 at 10000 rows), all inside
        // one transaction with one commit. The new val -id marks each changed row.
        for (int32_t id = 10; id <= Rows(run); id += 10)
            if (t.Seek(id))
                t.UpdateInteger(kValField, -id);
        db.Commit();
    });
}

// Deletes the same keys as EngineUpdate, and its footprint entry reports the file size left after
// these deletes.
double EngineDelete(const WorkloadRun& run, bool exclusive) {
    return EngineOnT(run, exclusive, [&](EngineBenchDatabase& db, EngineBenchTable& t) {
        t.UseIndex("PK");
        db.StartTransaction();
        for (int32_t id = 10; id <= Rows(run); id += 10)
            if (t.Seek(id))
                t.Delete();
        db.Commit();
    });
}

// Counts the groups of table G by walking its index on the grouped column.
double EngineGroupBy(const WorkloadRun& run, bool exclusive, int32_t groups) {
    // Besides PK, table G gets the index ByGrp on Grp, which the measured walk reads in group
    // order.
    EngineBenchDatabase db(run.folder, exclusive);
    db.CreateTable("G", {{"ID", aftInteger}, {"Grp", aftInteger}},
                   {{"PK", {"ID"}, true}, {"ByGrp", {"Grp"}}});
    EngineBenchTable g(db, "G");
    db.StartTransaction();
    for (int32_t id = 1; id <= Rows(run); ++id)
        g.Insert({id, ValOf(id, Rows(run)) % groups});
    db.Commit();
    return Seconds([&] {
        g.UseIndex("ByGrp");
        g.First();
        int32_t found = 0;
        int32_t last = -1;
        while (g.Next()) {
            const int32_t group = g.Integer(1);
            // Equal groups are adjacent in ByGrp order, so a group is counted each time the value
            // changes. last starts at -1, below any group, so the first row always counts.
            found += group != last;
            last = group;
        }
        if (found != groups)
            throw std::runtime_error("group by found " + std::to_string(found));
    });
}

// Table C of the run's rows, each naming a row of P (a tenth as many) by key.
double EngineJoin(const WorkloadRun& run, bool exclusive) {
    // P has ids 1..parents, and each C row points at ValOf(id, parents)+1, which lies in
    // 1..parents. So every child finds its parent, and matched must equal rows.
    const int32_t parents = Rows(run) / 10;
    EngineBenchDatabase db(run.folder, exclusive);
    db.CreateTable("P", {{"ID", aftInteger}, {"Val", aftInteger}, {"Name", aftString, 20}},
                   {{"PK", {"ID"}, true}});
    db.CreateTable("C", {{"ID", aftInteger}, {"PID", aftInteger}}, {{"PK", {"ID"}, true}});
    EngineBenchTable p(db, "P");
    EngineBenchTable c(db, "C");
    EngineFillT(db, p, parents);
    db.StartTransaction();
    for (int32_t id = 1; id <= Rows(run); ++id)
        c.Insert({id, ValOf(id, parents) + 1});
    db.Commit();
    return Seconds([&] {
        p.UseIndex("PK");
        c.First();
        int64_t matched = 0;
        while (c.Next())
            matched += p.Seek(c.Integer(1));
        if (matched != Rows(run))
            throw std::runtime_error("join matched " + std::to_string(matched));
    });
}

// ---- SQLite

void SqliteFillT(SqliteBenchDatabase& db, const std::string& table, int32_t rows) {
    // Prepares the statement once and rebinds it for each row, and Run steps it to the end, which
    // resets it for the next binding.
    Statement insert(db, "INSERT INTO " + table + " VALUES (?, ?, ?)");
    db.Execute("BEGIN");
    for (int32_t id = 1; id <= rows; ++id)
        insert.Bind(1, id).Bind(2, ValOf(id, rows)).Bind(3, NameOf(id)).Run();
    db.Execute("COMMIT");
}

void SqliteCreateT(SqliteBenchDatabase& db, const std::string& table) {
    // An INTEGER PRIMARY KEY column makes id the rowid, which is the key of the table's own
    // b-tree.
    db.Execute("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, val INTEGER, name TEXT)");
}

// Mirrors EngineOnT with no exclusive flag: SqliteBenchDatabase always opens in SQLite's default
// mode.
double SqliteOnT(const WorkloadRun& run, const std::function<void(SqliteBenchDatabase&)>& work) {
    SqliteBenchDatabase db(run.folder);
    SqliteCreateT(db, "t");
    SqliteFillT(db, "t", Rows(run));
    return Seconds([&] { work(db); });
}

double SqliteInsert(const WorkloadRun& run) {
    SqliteBenchDatabase db(run.folder);
    SqliteCreateT(db, "t");
    return Seconds([&] { SqliteFillT(db, "t", Rows(run)); });
}

double SqliteCommitPerRow(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement insert(db, "INSERT INTO t VALUES (?, ?, ?)");
        // No BEGIN is issued, so each INSERT runs in SQLite's autocommit mode as its own
        // transaction.
        for (int32_t i = 1; i <= kCommits; ++i)
            insert.Bind(1, Rows(run) + i).Bind(2, i).Bind(3, NameOf(i)).Run();
    });
}

double SqliteLookup(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement find(db, "SELECT val FROM t WHERE id = ?");
        int64_t sum = 0;
        for (int32_t i = 0; i < kLookups; ++i) {
            // Rebinding is enough, because the previous Step loop ended on SQLITE_DONE, which
            // already reset the statement.
            find.Bind(1, ScatteredKey(i, Rows(run)));
            while (find.Step())
                sum += find.Integer(0);
        }
        if (sum < 0)
            throw std::runtime_error("lookup");
    });
}

double SqliteRange(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement range(db, "SELECT id, val FROM t WHERE id BETWEEN ? AND ?");
        const int32_t width = Rows(run) / 100;
        int64_t count = 0;
        for (int32_t r = 0; r < kRanges; ++r) {
            const int32_t low = r * (Rows(run) / kRanges) + 1;
            // Uses the same ranges as EngineRange, with both limits inclusive through BETWEEN.
            range.Bind(1, low).Bind(2, low + width - 1);
            while (range.Step())
                count += range.Integer(1) >= 0;
        }
        if (count != int64_t{width} * kRanges)
            throw std::runtime_error("range");
    });
}

double SqliteScan(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement scan(db, "SELECT id, val, name FROM t WHERE val < ?");
        scan.Bind(1, Rows(run) / 10);
        int64_t count = 0;
        while (scan.Step())
            ++count;
        if (count != Rows(run) / 10)
            throw std::runtime_error("scan");
    });
}

double SqliteUpdate(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement update(db, "UPDATE t SET val = ? WHERE id = ?");
        db.Execute("BEGIN");
        for (int32_t id = 10; id <= Rows(run); id += 10)
            update.Bind(1, -id).Bind(2, id).Run();
        db.Execute("COMMIT");
    });
}

double SqliteDelete(const WorkloadRun& run) {
    return SqliteOnT(run, [&](SqliteBenchDatabase& db) {
        Statement remove(db, "DELETE FROM t WHERE id = ?");
        db.Execute("BEGIN");
        for (int32_t id = 10; id <= Rows(run); id += 10)
            remove.Bind(1, id).Run();
        db.Execute("COMMIT");
    });
}

double SqliteGroupBy(const WorkloadRun& run, int32_t groups) {
    SqliteBenchDatabase db(run.folder);
    db.Execute("CREATE TABLE g (id INTEGER PRIMARY KEY, grp INTEGER)");
    // Gives SQLite an index on the grouped column, as ByGrp does for the engine.
    db.Execute("CREATE INDEX bygrp ON g (grp)");
    {
        // The enclosing block finalizes the insert statement before the measured part starts.
        Statement insert(db, "INSERT INTO g VALUES (?, ?)");
        db.Execute("BEGIN");
        for (int32_t id = 1; id <= Rows(run); ++id)
            insert.Bind(1, id).Bind(2, ValOf(id, Rows(run)) % groups).Run();
        db.Execute("COMMIT");
    }
    return Seconds([&] {
        // The statement is prepared inside the measured part, so compiling the query is timed too,
        // and it yields one result row per group.
        Statement group(db, "SELECT grp, count(*) FROM g GROUP BY grp");
        int32_t found = 0;
        while (group.Step())
            ++found;
        if (found != groups)
            throw std::runtime_error("group by");
    });
}

double SqliteJoin(const WorkloadRun& run) {
    const int32_t parents = Rows(run) / 10;
    SqliteBenchDatabase db(run.folder);
    SqliteCreateT(db, "p");
    db.Execute("CREATE TABLE c (id INTEGER PRIMARY KEY, pid INTEGER)");
    SqliteFillT(db, "p", parents);
    {
        Statement insert(db, "INSERT INTO c VALUES (?, ?)");
        db.Execute("BEGIN");
        for (int32_t id = 1; id <= Rows(run); ++id)
            insert.Bind(1, id).Bind(2, ValOf(id, parents) + 1).Run();
        db.Execute("COMMIT");
    }
    return Seconds([&] {
        // The statement is prepared inside the measured part, and it yields one row per matched
        // child.
        Statement join(db, "SELECT c.id, p.val FROM c JOIN p ON p.id = c.pid");
        int64_t matched = 0;
        while (join.Step())
            ++matched;
        if (matched != Rows(run))
            throw std::runtime_error("join");
    });
}

// Gives rows/10 groups, so each group holds 10 rows when rows is a multiple of 10.
int32_t TenthOf(const WorkloadRun& run) {
    return Rows(run) / 10;
}

using EngineSide = std::function<double(const WorkloadRun&, bool exclusive)>;

// Each workload twice: under its name on an exclusive open of our file (as
// the synchroniser opens its databases) and as "name.shared" on a shared
// open, which pays a look at the file lock and the header per call.
struct TableWorkload {
    // Registers two entries per workload: the plain name with exclusive true and name.shared with
    // false. Both share the same SQLite side, so SQLite also runs once for each.
    TableWorkload(const std::string& name, const EngineSide& engine,
                  const bench::WorkloadSide& sqlite, bool footprint = false) {
        for (const bool exclusive : {true, false})
            bench::RegisterWorkload(
                {exclusive ? name : name + ".shared",
                 [engine, exclusive](const WorkloadRun& run) { return engine(run, exclusive); },
                 sqlite, footprint});
    }
};

// The array exists only for its constructors' registration at static initialisation, and within
// this file entries register, and so print, in array order.
const TableWorkload workloads[] = {
    {"insert_one_transaction", EngineInsert, SqliteInsert, true},
    {"commit_per_row", EngineCommitPerRow, SqliteCommitPerRow},
    {"point_lookup", EngineLookup, SqliteLookup},
    {"range_1pct", EngineRange, SqliteRange},
    {"scan_filter", EngineScan, SqliteScan},
    {"group_by_10", [](const WorkloadRun& r, bool x) { return EngineGroupBy(r, x, 10); },
     [](const WorkloadRun& r) { return SqliteGroupBy(r, 10); }},
    {"group_by_n_10", [](const WorkloadRun& r, bool x) { return EngineGroupBy(r, x, TenthOf(r)); },
     [](const WorkloadRun& r) { return SqliteGroupBy(r, TenthOf(r)); }},
    {"join_primary_key", EngineJoin, SqliteJoin},
    {"update_10pct", EngineUpdate, SqliteUpdate},
    {"delete_10pct", EngineDelete, SqliteDelete, true},
};

} // namespace
