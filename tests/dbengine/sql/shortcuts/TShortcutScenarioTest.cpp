#include "tests/dbengine/sql/shortcuts/TShortcutScenarioTest.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMDiskPageManager.h"
#include "tests/dbengine/sql/shortcuts/TUnflushedDatabase.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

const std::vector<TShortcutScenarioTest::TScenario>& TShortcutScenarioTest::Scenarios() {
    static const std::vector<TScenario> scenarios = {
        {"TwoConnections", &TShortcutScenarioTest::TwoConnections},
        {"SpilledTransactions", &TShortcutScenarioTest::SpilledTransactions},
        {"Parameters", &TShortcutScenarioTest::Parameters},
        {"FilteredTables", &TShortcutScenarioTest::FilteredTables},
        {"LargeTemporaryStream", &TShortcutScenarioTest::LargeTemporaryStream},
        {"LargeSortedResults", &TShortcutScenarioTest::LargeSortedResults},
        {"CopiedRows", &TShortcutScenarioTest::CopiedRows},
        {"IndexedTemporaryRows", &TShortcutScenarioTest::IndexedTemporaryRows},
        {"IndexedRowsInKeyOrder", &TShortcutScenarioTest::IndexedRowsInKeyOrder},
    };
    return scenarios;
}

std::string TShortcutScenarioTest::NewFile() {
    return folder.File("scenario" + std::to_string(++files_) + ".adb");
}

std::string TShortcutScenarioTest::Ask(const std::string& sql, const std::string& database) {
    return database + ": " + sql + " = " +
           (sql.rfind("SELECT", 0) == 0 ? Rows(sql, database) : Exec(sql, database));
}

// The answer of `work`, or "#" and the native error code of the engine
// error it raised, also where a component passed the error on in its own
// exception (the message of another error): a message may name what
// differs from run to run, such as a key constraint's made-up name.
std::string TShortcutScenarioTest::Outcome(const std::function<std::string()>& work) {
    try {
        return work();
    } catch (const EQLMException& e) {
        return "#" + std::to_string(e.NativeError());
    } catch (const Exception& e) {
        constexpr std::string_view kNative = " - Native error: ";
        const std::string& message = e.Message();
        const size_t native = message.rfind(kNative);
        return native == std::string::npos ? message
                                           : "#" + message.substr(native + kNative.size());
    }
}

TShortcutScenarioTest::TAnswerList
TShortcutScenarioTest::AskAll(const std::vector<std::string>& script, const std::string& database) {
    TAnswerList answers;
    for (const std::string& sql : script)
        answers.push_back(Ask(sql, database));
    return answers;
}

// One file opened twice, as by two processes: each connection reads what
// the other committed, its table states and page copies notwithstanding,
// and a read may go on trust only while the file is as it last saw it.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::TwoConnections() {
    const std::string file = NewFile();
    const std::string other = folder.Path() + "/./" + file.substr(folder.Path().size() + 1);
    TUnflushedDatabase a(unflushed_, "SHAREDA", file, false);
    TUnflushedDatabase b(unflushed_, "SHAREDB", other, false);
    const std::pair<const char*, const char*> steps[] = {
        {"SHAREDA", "CREATE TABLE s (id INTEGER, k INTEGER, v VARCHAR(20), PRIMARY KEY (id))"},
        {"SHAREDA", "INSERT INTO s VALUES (1, 1, 'one')"},
        {"SHAREDA", "INSERT INTO s VALUES (2, 2, 'two')"},
        {"SHAREDA", "INSERT INTO s VALUES (3, 3, 'three')"},
        {"SHAREDA", "INSERT INTO s SELECT id + 3, k + 1, v || '+' FROM s"},
        {"SHAREDA", "INSERT INTO s SELECT id + 6, k + 2, v || '*' FROM s"},
        {"SHAREDA", "INSERT INTO s SELECT id + 12, k, v FROM s"},
        {"SHAREDB", "SELECT COUNT(*), SUM(id), MIN(v), MAX(v) FROM s"},
        {"SHAREDB", "SELECT id, k, v FROM s WHERE k = 3 ORDER BY id"},
        {"SHAREDA", "UPDATE s SET v = 'changed' WHERE k = 3"},
        {"SHAREDB", "SELECT id, k, v FROM s WHERE k = 3 ORDER BY id"},
        {"SHAREDB", "DELETE FROM s WHERE id > 20"},
        {"SHAREDA", "SELECT COUNT(*), SUM(id), MAX(v) FROM s"},
        {"SHAREDA", "CREATE INDEX sk ON s (k)"},
        {"SHAREDB", "SELECT k, COUNT(*), MIN(id) FROM s GROUP BY k ORDER BY k"},
        {"SHAREDB", "INSERT INTO s VALUES (100, 9, 'late')"},
        {"SHAREDA", "SELECT id, v FROM s WHERE k = 9 ORDER BY id"},
        {"SHAREDA", "SELECT id, v FROM s WHERE id >= 15 ORDER BY id"},
        {"SHAREDB", "UPDATE s SET k = k + 10 WHERE id < 5"},
        {"SHAREDA", "SELECT id, k FROM s WHERE k > 10 ORDER BY k, id"},
        {"SHAREDA", "DROP TABLE s"},
        {"SHAREDB", "SELECT COUNT(*) FROM s"},
    };
    TAnswerList answers;
    for (const auto& [database, sql] : steps)
        answers.push_back(Ask(sql, database));
    return answers;
}

// Transactions that change more pages than they may keep in memory, which
// go out to a spill file or to their own places in the file and come back
// for reads, the commit and the rollback, on a plain and an encrypted file.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::SpilledTransactions() {
    const std::vector<std::string> script = {
        "CREATE TABLE t (id INTEGER, k INTEGER, s VARCHAR(120), PRIMARY KEY (id))",
        "CREATE INDEX tk ON t (k)",
        "INSERT INTO t VALUES (1, 1, 'first row of the table, long enough to fill pages soon')",
        "INSERT INTO t VALUES (2, 2, 'second row of the table, long enough to fill pages too')",
        "INSERT INTO t SELECT id + 2, k + 2, s || '.' FROM t",
        "INSERT INTO t SELECT id + 4, k, s || ',' FROM t",
        "INSERT INTO t SELECT id + 8, k + 1, s FROM t",
        "INSERT INTO t SELECT id + 16, k, s || ';' FROM t",
        "INSERT INTO t SELECT id + 32, k + 3, s FROM t",
        "INSERT INTO t SELECT id + 64, k, s || '!' FROM t",
        "INSERT INTO t SELECT id + 128, k + 5, s FROM t",
        "SELECT COUNT(*), SUM(k), MIN(s), MAX(s) FROM t",
        "START TRANSACTION",
        "UPDATE t SET s = s || ' changed', k = k + 1 WHERE id < 200",
        "INSERT INTO t SELECT id + 1000, k, s FROM t WHERE id < 150",
        "SELECT COUNT(*), SUM(k), MAX(s) FROM t",
        "SELECT id, k, s FROM t WHERE k = 4 ORDER BY id",
        "COMMIT",
        "SELECT COUNT(*), SUM(k), MIN(s), MAX(s) FROM t",
        "START TRANSACTION",
        "DELETE FROM t WHERE id > 100",
        "UPDATE t SET k = 0, s = 'gone'",
        "SELECT COUNT(*), SUM(k), MAX(s) FROM t",
        "ROLLBACK",
        "SELECT COUNT(*), SUM(k), MIN(s), MAX(s) FROM t",
        "SELECT k, COUNT(*), MIN(id), MAX(id) FROM t GROUP BY k ORDER BY k",
    };
    TAnswerList answers;
    for (const char* password : {"", "spilled secret"}) {
        const std::string file = NewFile();
        {
            TUnflushedDatabase spilling(unflushed_, "SPILLING", file, true, password);
            auto* data = dynamic_cast<TQLMDiskDatabaseData*>(spilling.Data());
            if (data == nullptr || data->DiskPageManager() == nullptr) {
                ADD_FAILURE() << "the spilling database's file is not open";
                return answers;
            }
            // A few pages in memory, so that a transaction of a few hundred
            // rows goes out of it many times over.
            data->DiskPageManager()->SetSpillLimit(8);
            const TAnswerList run = AskAll(script, "SPILLING");
            answers.insert(answers.end(), run.begin(), run.end());
        }
        TUnflushedDatabase reopened(unflushed_, "SPILLED", file, true, password);
        answers.push_back(Ask("SELECT COUNT(*), SUM(k), MIN(s), MAX(s) FROM t", "SPILLED"));
    }
    return answers;
}

// A statement prepared once and run again with other values: integers
// small and large, texts of other lengths, empty and null, a parameter
// that changes its kind, a value its parameter's type does not fit.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::Parameters() {
    TUnflushedDatabase database(unflushed_, "PARAMS", NewFile());
    TAnswerList answers = AskAll(
        {"CREATE TABLE p (id INTEGER, n LARGEINT, s VARCHAR(12), PRIMARY KEY (id))"}, "PARAMS");
    TQLMQuery insert(nullptr);
    insert.SetDatabaseName("PARAMS");
    insert.SetSQLText("INSERT INTO p VALUES (:id, :n, :s)");
    // Else its first value makes it an INTEGER, which 5000000000 does not fit.
    insert.ParamByName("n").SetDataType(ftLargeint);
    struct TRow {
        TVariant id, n, s;
    };
    const TRow rows[] = {
        {1, 10, "a"},           {2, int64_t{5000000000}, "bb"}, {3, -7, ""},   {4, 0, TVariant()},
        {5, 1, "twelve chars"}, {6, 2, "thirteen char"},        {"7", "8", 9}, {2, 3, "taken"},
    };
    for (const TRow& row : rows) {
        insert.ParamByName("id").SetValue(row.id);
        insert.ParamByName("n").SetValue(row.n);
        insert.ParamByName("s").SetValue(row.s);
        answers.push_back(Outcome([&] {
            insert.ExecSQL();
            return std::to_string(insert.RowsAffected());
        }));
    }
    TQLMQuery select(nullptr);
    select.SetDatabaseName("PARAMS");
    select.SetSQLText("SELECT id, n, s FROM p WHERE id >= :low AND s <> :s ORDER BY id");
    const std::pair<TVariant, TVariant> bounds[] = {
        {1, "a"}, {2, "zz"}, {"3", "b"}, {int64_t{5000000000}, "a"}, {-1, ""}, {4, 9},
    };
    for (const auto& [low, s] : bounds) {
        select.ParamByName("low").SetValue(low);
        select.ParamByName("s").SetValue(s);
        answers.push_back(Outcome([&] {
            select.Open();
            return RowsOf(select);
        }));
        select.Close();
    }
    return answers;
}

// Rows a table finds itself, testing them as it walks in storage order (it
// has no key): a table's filter, and a live result, which is the table with
// the WHERE as its filter.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::FilteredTables() {
    TUnflushedDatabase database(unflushed_, "FILTERED", NewFile());
    TAnswerList answers = AskAll(
        {
            "CREATE TABLE f (id INTEGER, k INTEGER, s VARCHAR(10), d FLOAT)",
            "INSERT INTO f VALUES (1, 3, 'x', 1.5)",
            "INSERT INTO f VALUES (2, 1, 'y', NULL)",
            "INSERT INTO f VALUES (3, NULL, NULL, 0.5)",
            "INSERT INTO f VALUES (4, 2, 'X', 2.25)",
            "INSERT INTO f SELECT id + 4, k + 1, s, d * 2 FROM f",
            "INSERT INTO f SELECT id + 8, k, s || 'b', d FROM f",
            "INSERT INTO f SELECT id + 16, k * 2, s, d + 1 FROM f",
            "DELETE FROM f WHERE id = 6 OR id = 19",
        },
        "FILTERED");
    const char* const filters[] = {
        "k = 3",   "k > 2 AND k <= 6",  "k <> 2 AND id < 20", "k >= 4 OR id = 1",
        "s = 'x'", "d < 1.5 AND k <> 2"};
    for (const char* filter : filters) {
        TQLMTable table(nullptr);
        table.SetDatabaseName("FILTERED");
        table.SetTableName("f");
        answers.push_back(Outcome([&] {
            table.SetFilter(filter);
            table.SetFiltered(true);
            table.Open();
            return RowsOf(table);
        }));
    }
    for (const char* where : filters) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("FILTERED");
        query.SetRequestLive(true);
        query.SetSQLText(std::string("SELECT id, k, s, d FROM f WHERE ") + where);
        answers.push_back(Outcome([&] {
            query.Open();
            return RowsOf(query);
        }));
    }
    return answers;
}

namespace {

// A byte of the stream's pattern: no two windows of it alike.
uint8_t PatternByte(int64_t position) {
    return static_cast<uint8_t>((position * 131 + position / 65536 * 7) % 251);
}

// FNV-1a of the bytes.
uint64_t Hash(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

} // namespace

// A temporary stream that may hold 3 MB in memory, as a result's BLOB file
// does, written past a megabyte (where it may move into a memory file) and
// past its limit (where it spills to disk), with reads and a rewrite
// between the writes.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::LargeTemporaryStream() {
    constexpr int64_t kLimit = 3 * 1048576;
    constexpr int64_t kSize = 4 * 1048576 + 12345;
    TQLMTemporaryStream stream(kLimit);
    TAnswerList answers;
    std::vector<uint8_t> piece;
    const auto readBack = [&](int64_t from, int32_t count) {
        piece.assign(static_cast<size_t>(count), 0);
        stream.SetPosition(from);
        const int32_t read = stream.Read(piece.data(), count);
        piece.resize(static_cast<size_t>(std::max(read, 0)));
        answers.push_back(std::to_string(from) + ": " + std::to_string(read) + " bytes, " +
                          std::to_string(Hash(piece)));
    };
    int64_t written = 0;
    for (int32_t count = 1000; written < kSize; count = count * 3 % 70001 + 1) {
        const int32_t part = static_cast<int32_t>(std::min<int64_t>(count, kSize - written));
        piece.resize(static_cast<size_t>(part));
        for (int32_t i = 0; i < part; ++i)
            piece[static_cast<size_t>(i)] = PatternByte(written + i);
        stream.SetPosition(written);
        written += stream.Write(piece.data(), part);
        if (written / 500000 != (written - part) / 500000)
            readBack(written / 3, 70000);
    }
    // A rewrite in the middle, across the limit.
    piece.assign(100000, 0xAB);
    stream.SetPosition(kLimit - 50000);
    answers.push_back("rewritten " + std::to_string(stream.Write(piece.data(), 100000)));
    answers.push_back("size " + std::to_string(stream.GetSize()));
    for (int64_t from = 0; from < kSize; from += 262144)
        readBack(from, 262144);
    return answers;
}

// Sorted results whose rows (a wide column, mostly NULL; a MEMO column
// carried with them) outgrow what a result keeps of them in memory: keys there twice, eight times
// and thousands of times (also alike but for case, and NULL), their copies far apart in the table,
// in both directions.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::LargeSortedResults() {
    constexpr int64_t kRows = 24576; // 3 x 2^13
    std::vector<std::string> script = {
        "CREATE TABLE wide (id INTEGER, k INTEGER, p INTEGER, s VARCHAR(12), w VARCHAR(1500), "
        "m MEMO)",
        "INSERT INTO wide VALUES (0, 3, 0, 'b', 'zero', 'zero memo')",
        "INSERT INTO wide VALUES (1, 1, 1, 'B', NULL, NULL)",
        "INSERT INTO wide VALUES (2, NULL, 2, NULL, 'two', 'two memo')",
    };
    // Each doubling copies the rows: k stays in the last three (eight of
    // each), p in the last (two of each), s in all.
    for (int64_t rows = 3; rows < kRows; rows *= 2) {
        const std::string step = std::to_string(rows);
        script.push_back("INSERT INTO wide (id, k, p, s, m) SELECT id + " + step +
                         (rows < kRows / 8 ? ", k + " + step : ", k") +
                         (rows < kRows / 2 ? ", p + " + step : ", p") + ", s, m FROM wide");
    }
    TAnswerList answers = AskAll(script, "MEMORY");
    for (const char* sql : {
             "SELECT id, k, w FROM wide ORDER BY k",
             "SELECT id, k, w FROM wide ORDER BY k DESC",
             "SELECT id, p, w FROM wide ORDER BY p DESC",
             "SELECT id, s, p, w FROM wide ORDER BY s NOCASE, p",
             "SELECT id, s, w FROM wide ORDER BY s DESC",
             "SELECT id, k, m, w FROM wide ORDER BY k",
         })
        answers.push_back(Ask(sql, "MEMORY"));
    answers.push_back(Ask("DROP TABLE wide", "MEMORY"));
    return answers;
}

// Rows of every kind a copy takes as bytes (dates, times, date-times,
// logicals, texts, numbers, MEMO values) copied by INSERT ... SELECT into a
// table with a key, defaults and an autoincrement column, some of them
// refused, and results sorted by those kinds; compressed MEMO texts
// grouped, also into a table of their own.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::CopiedRows() {
    TUnflushedDatabase database(unflushed_, "COPIED", NewFile());
    TAnswerList answers = AskAll(
        {
            "CREATE TABLE src (id INTEGER, d DATE, t TIME, ts TIMESTAMP, b BOOLEAN, "
            "s VARCHAR(10), m MEMO, f FLOAT)",
            "INSERT INTO src VALUES (1, TODATE('2005-03-01', 'yyyy-mm-dd'), '10:30:00', "
            "TODATE('2005-03-01 10:30', 'yyyy-mm-dd hh:nn'), TRUE, 'one', 'first memo', 1.5)",
            "INSERT INTO src (id) VALUES (2)",
            "INSERT INTO src VALUES (3, TODATE('1850-12-31', 'yyyy-mm-dd'), '23:59:59', "
            "TODATE('1850-12-31 23:59', 'yyyy-mm-dd hh:nn'), FALSE, 'three', NULL, -2)",
            "INSERT INTO src SELECT id + 3, d, t, ts, b, s || '+', m, f * 2 FROM src",
            "INSERT INTO src SELECT id + 6, d, t, ts, b, s, m || ' again', f FROM src",
            "CREATE TABLE dst (id INTEGER, d DATE, t TIME, ts TIMESTAMP, "
            "b BOOLEAN NOT NULL DEFAULT TRUE, s VARCHAR(10) DEFAULT 'none', m MEMO, f FLOAT, "
            "n AUTOINC, PRIMARY KEY pk (id))",
            "INSERT INTO dst SELECT * FROM src",
            "INSERT INTO dst SELECT * FROM src WHERE id > 8",
            "INSERT INTO dst (id, ts, m) SELECT id + 100 AS id, ts, m FROM src",
            "CREATE TABLE zs (id INTEGER, z MEMO BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB "
            "BLOBCOMPRESSIONMODE 6)",
            "INSERT INTO zs SELECT id, m FROM src",
            "INSERT INTO zs SELECT id + 20, s FROM src",
            "SELECT z, COUNT(*) INTO zg FROM zs GROUP BY z",
        },
        "COPIED");
    for (const char* sql : {
             "SELECT * FROM dst ORDER BY id",
             "SELECT id, d, t, b FROM src ORDER BY d, t, id",
             "SELECT id, ts, b, s FROM dst ORDER BY b, ts DESC, id",
             "SELECT z, COUNT(*), MAX(id) FROM zs GROUP BY z",
             "SELECT * FROM zg",
         })
        answers.push_back(Ask(sql, "COPIED"));
    return answers;
}

// Indexes added to a temporary table over the rows it already holds, which
// came in no key order (no statement's result does that: its rows are
// sorted as they are copied): a number, a MEMO text (equal but for case,
// NULL) and both, each key many times, read back through each index.
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::IndexedTemporaryRows() {
    TQLMTable& table = Table("MEMORY", "HELD");
    table.SetTemporary(true);
    table.FieldDefs().Add("ID", ftInteger, 0, false);
    table.FieldDefs().Add("K", ftInteger, 0, false);
    table.FieldDefs().Add("M", ftMemo, 0, false);
    table.CreateTable();
    table.Open();
    for (int id = 0; id < 700; ++id) {
        const int k = id * 7919 % 37;
        const TVariant note =
            id % 11 == 0 ? TVariant()
                         : TVariant("note " + std::to_string(k % 13) + (k % 2 == 0 ? "a" : "A"));
        table.AppendRecord({id, k, note});
    }
    return ReadThroughNewIndexes(table, {"K", "M", "M;K"});
}

// Each index over `fieldLists` added to the open table and its rows read
// through it; the table closed afterwards.
TShortcutScenarioTest::TAnswerList
TShortcutScenarioTest::ReadThroughNewIndexes(TQLMTable& table,
                                             std::initializer_list<const char*> fieldLists) {
    TAnswerList answers;
    for (const char* fields : fieldLists) {
        const std::string name = std::string("BY") + fields;
        answers.push_back(name + ": " + Outcome([&] {
                              table.AddIndex(name, fields, 0);
                              table.SetIndexName(name);
                              return RowsOf(table);
                          }));
    }
    table.Close();
    return answers;
}

// An index added to a temporary table whose rows came in its key order
// already, more of them than the table keeps in memory, each key there
// twice or eight times: read through the index, equal keys come in the
// order the row by row build gives them, a row or two ahead of the row read
// before (no statement's result does that: its equal keys come in the order
// they came).
TShortcutScenarioTest::TAnswerList TShortcutScenarioTest::IndexedRowsInKeyOrder() {
    constexpr int kRows = 24576;
    TQLMTable& table = Table("MEMORY", "KEYED");
    table.SetTemporary(true);
    table.FieldDefs().Add("ID", ftInteger, 0, false);
    table.FieldDefs().Add("K", ftInteger, 0, false);
    table.FieldDefs().Add("P", ftInteger, 0, false);
    table.FieldDefs().Add("W", ftString, 1500, false);
    table.CreateTable();
    table.Open();
    for (int id = 0; id < kRows; ++id)
        table.AppendRecord({id, id / 8, id / 2, id % 1000 == 0 ? TVariant("wide") : TVariant()});
    return ReadThroughNewIndexes(table, {"K", "P"});
}
