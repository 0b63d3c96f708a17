// UPDATE and DELETE, and INSERT from a query, run through the query
// component, with and without the database's record events.

#include "dbengine/base/TQLMMemoryManager.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/platform/paradox/PxTestFolder.h"

namespace {

using sqlrun::TColumn;
using sqlrun::TSqlRunTest;

class TQLMSQLUpdateDeleteTest : public TSqlRunTest {
protected:
    TQLMSQLUpdateDeleteTest() {
        MakeTable("MEMORY", "T", {{"A", ftInteger}, {"B", ftInteger}, {"S", ftString, 10}},
                  {{0, 1, "x"}, {0, 6, "y"}, {1, 7, "z"}, {2, 8, TVariant()}});
        MakeTable("MEMORY", "U", {{"X", ftInteger}}, {{1}, {2}});
    }

    // Counts the rows the database's events see.
    void WatchUpdates() {
        const auto count = [this](TQLMDataSet*, const std::string&, const TQLMArrayOfTQLMVariant&,
                                  const TQLMArrayOfTQLMVariant&, bool&) { ++events; };
        memory->BeforeUpdateRecord = count;
        disk->BeforeUpdateRecord = count;
    }
    // Runs `text` with '$' standing for a new DISK table of `rows`, the
    // `n`th made: in place (P) or through the dataset, with update events
    // watched (R). Returns the table's name and the rows affected.
    std::pair<std::string, std::string>
    RunOnNewDiskTable(const std::string& text, bool dataSetWay, int& n,
                      const std::vector<TColumn>& columns,
                      const std::vector<std::vector<TVariant>>& rows) {
        const std::string table = (dataSetWay ? "R" : "P") + std::to_string(++n);
        MakeTable("DISK", table, columns, rows, true);
        if (dataSetWay)
            WatchUpdates();
        std::string sql = text;
        sql.replace(sql.find('$'), 1, table);
        std::string affected = Exec(sql, "DISK");
        memory->BeforeUpdateRecord = nullptr;
        disk->BeforeUpdateRecord = nullptr;
        return {table, affected};
    }
    void WatchDeletes() {
        memory->BeforeDeleteRecord = [this](TQLMDataSet*, const std::string&,
                                            const TQLMArrayOfTQLMVariant&, bool&) { ++events; };
    }

    int events = 0;
};

TEST_F(TQLMSQLUpdateDeleteTest, UpdateChangesEveryRowOnceInBulkOrRowByRow) {
    EXPECT_EQ(Exec("UPDATE t SET s = 'w' WHERE b > 5"), "3");
    EXPECT_EQ(TableRows("MEMORY", "T"), "0|1|x; 0|6|w; 1|7|w; 2|8|w");
    EXPECT_EQ(Exec("UPDATE t SET a = a + 1, b = a WHERE b > 5"), "3");
    EXPECT_EQ(TableRows("MEMORY", "T"), "0|1|x; 1|0|w; 2|1|w; 3|2|w");
    // Rows that leave the result by the change are counted once.
    EXPECT_EQ(Exec("UPDATE t SET a = 1 WHERE a = 0"), "1");
    EXPECT_EQ(Exec("UPDATE t SET a = 9, s = NULL WHERE a IN (SELECT x FROM u)"), "3");
    EXPECT_EQ(TableRows("MEMORY", "T"), "9|1|NULL; 9|0|NULL; 9|1|NULL; 3|2|w");
    EXPECT_EQ(Exec("UPDATE t SET a = 0"), "4");
    EXPECT_EQ(TableRows("MEMORY", "T"), "0|1|NULL; 0|0|NULL; 0|1|NULL; 0|2|w");
    EXPECT_EQ(events, 0);
}

// Row by row on disk the statement's changes go under one commit of its
// own; what it changed before a failure stays, and inside the application's
// transaction it commits nothing.
TEST_F(TQLMSQLUpdateDeleteTest, RowByRowUpdateOnDiskCommitsWhatItChanged) {
    MakeTable("DISK", "D", {{"ID", ftInteger}, {"V", ftInteger}}, {{1, 10}, {2, 20}, {5, 50}},
              true);
    EXPECT_EQ(Exec("UPDATE d SET v = v + 1 WHERE id < 3", "DISK"), "2");
    EXPECT_EQ(TableRows("DISK", "D"), "1|11; 2|21; 5|50");
    EXPECT_FALSE(disk->InTransaction());

    // 1 becomes 3; 2 would become 5, which is taken.
    EXPECT_NE(Exec("UPDATE d SET id = id * 2 + 1", "DISK").find("30319"), std::string::npos);
    EXPECT_FALSE(disk->InTransaction());
    EXPECT_EQ(TableRows("DISK", "D"), "2|21; 3|11; 5|50");

    disk->StartTransaction();
    EXPECT_EQ(Exec("UPDATE d SET v = v * 0", "DISK"), "3");
    EXPECT_TRUE(disk->InTransaction());
    disk->Rollback();
    EXPECT_EQ(TableRows("DISK", "D"), "2|21; 3|11; 5|50");
}

// Without update events, values computed from the row are written in a
// buffer of the row's own; with events, through the dataset's current row.
// Both ways give the same rows, counts and errors.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateWithoutEventsMatchesTheDatasetWay) {
    const char* const cases[] = {
        "UPDATE $ SET a = b, b = a WHERE b > 5",
        "UPDATE $ SET a = a + 100, a = a + 1000, s = 'q'",
        "UPDATE $ SET s = 'much too long for the column'",
        "UPDATE $ SET a = 2.6, f = a / 4 WHERE s = 'y'",
        "UPDATE $ SET b = f, s = a WHERE a < 2",
        "UPDATE $ SET a = s || 'abc'",
        "UPDATE $ SET a = s || 'abc', b = f WHERE a = 1",
        "UPDATE $ SET a = a + 10 WHERE a < 2",
        "UPDATE $ SET a = a + 3",
        // Integers of two widths, a null between values, and values that
        // stop fitting their column part way through the rows.
        "UPDATE $ SET a = n + a, n = a * 2",
        "UPDATE $ SET a = a + n, b = b * n WHERE n IS NOT NULL",
        "UPDATE $ SET n = n + 1",
        "UPDATE $ SET n = a + 32760",
        "UPDATE $ SET a = n * 100000, n = n - 1",
        "UPDATE $ SET a = a + f, n = n + b",
    };
    const std::vector<TColumn> columns = {{"A", ftInteger},
                                          {"B", ftInteger, 0, true},
                                          {"S", ftString, 10},
                                          {"F", ftFloat},
                                          {"N", ftSmallint}};
    const std::vector<std::vector<TVariant>> rows = {{0, 1, "x", 0.5, 300},
                                                     {1, 6, "y", TVariant(), TVariant()},
                                                     {2, 7, TVariant(), 2.0, -5},
                                                     {5, 8, "z", 1.0, 32767}};
    int n = 0;
    for (const char* text : cases) {
        std::string results[2];
        for (int dataSetWay = 0; dataSetWay < 2; ++dataSetWay) {
            const auto [table, affected] = RunOnNewDiskTable(text, dataSetWay, n, columns, rows);
            results[dataSetWay] = affected + " / " + TableRows("DISK", table);
        }
        EXPECT_EQ(results[0], results[1]) << text;
    }
}

// A key is checked where the statement changes it, with the errors of
// before, whether the row is written in place or through the dataset, and
// the index finds the rows by their new keys; a
// failed statement leaves the rows it did not reach, and the text column
// it never names stays as it was when the file is opened afresh.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateChecksKeysWhereTheyChange) {
    const struct {
        const char* sql;
        const char* result;
        const char* rows;
        const char* foundByCode; // the rows the index finds for code 'b'
    } cases[] = {
        {"UPDATE $ SET v = v + 1", "3", "1|a|11|n1; 2|b|21|n2; 3|c|31|n3", "2"},
        {"UPDATE $ SET id = id, code = code WHERE id = 2", "1", "1|a|10|n1; 2|b|20|n2; 3|c|30|n3",
         "2"},
        {"UPDATE $ SET id = 3 WHERE id = 1", "30319", "1|a|10|n1; 2|b|20|n2; 3|c|30|n3", "2"},
        {"UPDATE $ SET code = 'c', v = 0 WHERE id < 3", "30320", "1|a|10|n1; 2|b|20|n2; 3|c|30|n3",
         "2"},
        {"UPDATE $ SET id = id + 1 WHERE id > 1", "30319", "1|a|10|n1; 2|b|20|n2; 3|c|30|n3", "2"},
        {"UPDATE $ SET id = id + 10, v = id WHERE id < 3", "2", "3|c|30|n3; 11|a|1|n1; 12|b|2|n2",
         "12"},
        {"UPDATE $ SET code = NULL", "3", "1|NULL|10|n1; 2|NULL|20|n2; 3|NULL|30|n3", ""},
        {"UPDATE $ SET code = 'x' WHERE id = 2", "1", "1|a|10|n1; 2|x|20|n2; 3|c|30|n3", ""},
    };
    const std::vector<TColumn> columns = {
        {"ID", ftInteger}, {"CODE", ftString, 8}, {"V", ftInteger}, {"NOTE", ftString, 20}};
    const std::vector<std::vector<TVariant>> rows = {
        {1, "a", 10, "n1"}, {2, "b", 20, "n2"}, {3, "c", 30, "n3"}};
    int n = 0;
    for (const auto& c : cases) {
        for (int dataSetWay = 0; dataSetWay < 2; ++dataSetWay) {
            const std::string table = "K" + std::to_string(++n);
            MakeTable("DISK", table, columns, rows, true);
            ASSERT_EQ(Exec("CREATE UNIQUE INDEX BYCODE ON " + table + " (CODE)", "DISK"), "0");
            if (dataSetWay)
                WatchUpdates();
            std::string sql = c.sql;
            sql.replace(sql.find('$'), 1, table);
            const std::string result = Exec(sql, "DISK");
            memory->BeforeUpdateRecord = nullptr;
            disk->BeforeUpdateRecord = nullptr;
            EXPECT_NE(result.find(c.result), std::string::npos) << sql << ": " << result;
            const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
            EXPECT_EQ(TableRows("AGAIN", table), c.rows) << sql;
            EXPECT_EQ(Rows("SELECT id FROM " + table + " WHERE code = 'b'", "AGAIN"), c.foundByCode)
                << sql;
        }
    }
}

// Rows stored against the order of the key are listed in the key's order,
// and each is changed once.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateOfRowsListedInIndexOrder) {
    std::vector<std::vector<TVariant>> rows;
    std::string expected;
    for (int id = 30; id >= 1; --id)
        rows.push_back({id, id * 10});
    for (int id = 1; id <= 30; ++id)
        expected += (id > 1 ? "; " : "") + std::to_string(id) + "|" +
                    std::to_string(id >= 5 && id < 25 ? id * 11 : id * 10);
    MakeTable("DISK", "D", {{"ID", ftInteger}, {"V", ftInteger}}, rows, true);
    EXPECT_EQ(Exec("UPDATE d SET v = v + id WHERE id >= 5 AND id < 25", "DISK"), "20");
    EXPECT_EQ(Rows("SELECT id, v FROM d ORDER BY id", "DISK"), expected);
}

// Text stored out of row that a statement neither reads nor assigns stays
// as stored; text it assigns changes, to null and to longer or shorter
// values. Each case runs without events (rows changed in a buffer of their
// own) and with them (through the dataset's current row); the rows are read
// back through a fresh open of the file.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateOnDiskKeepsTheTextItLeavesAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"UPDATE $ SET v = v + 1 WHERE id >= 2",
         "3 / 1|10|first note|a; 2|21|NULL|b; 3|31|third|NULL; 4|41|fourth one|d"},
        {"UPDATE $ SET note = NULL WHERE id <> 4",
         "3 / 1|10|NULL|a; 2|20|NULL|b; 3|30|NULL|NULL; 4|40|fourth one|d"},
        {"UPDATE $ SET note = note || ' grown', v = 0 WHERE id <> 2",
         "3 / 1|0|first note grown|a; 2|20|NULL|b; 3|0|third grown|NULL; 4|0|fourth one grown|d"},
        {"UPDATE $ SET note = 'x', v = v - 1", "4 / 1|9|x|a; 2|19|x|b; 3|29|x|NULL; 4|39|x|d"},
        {"UPDATE $ SET v = v + 5 WHERE note = 'third'",
         "1 / 1|10|first note|a; 2|20|NULL|b; 3|35|third|NULL; 4|40|fourth one|d"},
        {"UPDATE $ SET v = 7, tag = note WHERE id < 3",
         "2 / 1|7|first note|first no; 2|7|NULL|NULL; 3|30|third|NULL; 4|40|fourth one|d"},
    };
    const std::vector<TColumn> columns = {
        {"ID", ftInteger}, {"V", ftInteger}, {"NOTE", ftString, 30}, {"TAG", ftString, 8}};
    const std::vector<std::vector<TVariant>> rows = {{1, 10, "first note", "a"},
                                                     {2, 20, TVariant(), "b"},
                                                     {3, 30, "third", TVariant()},
                                                     {4, 40, "fourth one", "d"}};
    int n = 0;
    struct TRun {
        std::string table, affected, expected;
    };
    std::vector<TRun> ran;
    for (const auto& [text, expected] : cases) {
        for (int dataSetWay = 0; dataSetWay < 2; ++dataSetWay) {
            const auto [table, affected] = RunOnNewDiskTable(text, dataSetWay, n, columns, rows);
            ran.push_back({table, affected, expected});
        }
    }
    const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
    for (const TRun& run : ran)
        EXPECT_EQ(run.affected + " / " +
                      Rows("SELECT * FROM " + run.table + " ORDER BY id", "AGAIN"),
                  run.expected)
            << run.table;
}

// A BLOB and a text column the statement leaves alone stay intact.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateOnDiskKeepsTheBlobsItLeavesAlone) {
    MakeTable("DISK", "D",
              {{"ID", ftInteger}, {"V", ftInteger}, {"NOTE", ftString, 20}, {"PIC", ftBlob}}, {},
              true);
    EXPECT_EQ(Exec("INSERT INTO d VALUES (1, 1, 'one', TOBLOB('AAEC', MIME64))", "DISK"), "1");
    EXPECT_EQ(Exec("INSERT INTO d VALUES (2, 2, 'two', NULL)", "DISK"), "1");
    EXPECT_EQ(Exec("UPDATE d SET v = v * 10", "DISK"), "2");
    const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
    EXPECT_EQ(Rows("SELECT * FROM d ORDER BY id", "AGAIN"),
              "1|10|one|" + std::string("\0\1\2", 3) + "; 2|20|two|NULL");
}

// A text column that must have a value, or that an index holds, is read
// with the row: the statement's checks see its value, not a null.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateOnDiskReadsTheTextItsChecksNeed) {
    MakeTable(
        "DISK", "D",
        {{"ID", ftInteger}, {"V", ftInteger}, {"NAME", ftString, 10, true}, {"CODE", ftString, 4}},
        {{1, 1, "one", "c1"}, {2, 2, "two", "c2"}}, true);
    ASSERT_EQ(Exec("CREATE UNIQUE INDEX BYCODE ON D (CODE)", "DISK"), "0");
    EXPECT_EQ(Exec("UPDATE d SET v = v + 1", "DISK"), "2");
    const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
    EXPECT_EQ(Rows("SELECT * FROM d ORDER BY id", "AGAIN"), "1|2|one|c1; 2|3|two|c2");
    EXPECT_EQ(Rows("SELECT id FROM d WHERE code = 'c2'", "AGAIN"), "2");
}

TEST_F(TQLMSQLUpdateDeleteTest, UpdateEventsSeeEveryRow) {
    WatchUpdates();
    EXPECT_EQ(Exec("UPDATE t SET a = 1 WHERE a = 0"), "2");
    EXPECT_EQ(events, 2);
    EXPECT_EQ(TableRows("MEMORY", "T"), "1|1|x; 1|6|y; 1|7|z; 2|8|NULL");
}

TEST_F(TQLMSQLUpdateDeleteTest, DeleteInOneOperationOrRowByRow) {
    EXPECT_EQ(Exec("DELETE FROM t WHERE a IN (SELECT x FROM u)"), "2");
    EXPECT_EQ(TableRows("MEMORY", "T"), "0|1|x; 0|6|y");
    WatchDeletes();
    EXPECT_EQ(Exec("DELETE FROM t"), "2");
    EXPECT_EQ(events, 2);
    EXPECT_EQ(TableRows("MEMORY", "T"), "");
}

// A deletion leaves the rows it does not take whole, text and keys alike,
// also where an index holds a text column, and frees the text of the rows
// it takes for new rows.
TEST_F(TQLMSQLUpdateDeleteTest, DeleteOnDiskKeepsTheOtherRowsAndTheirText) {
    std::vector<std::vector<TVariant>> rows;
    for (int id = 1; id <= 40; ++id)
        rows.push_back({id, "c" + std::to_string(id), "note of row " + std::to_string(id)});
    MakeTable("DISK", "D", {{"ID", ftInteger}, {"CODE", ftString, 8}, {"NOTE", ftString, 20}}, rows,
              true);
    ASSERT_EQ(Exec("CREATE UNIQUE INDEX BYCODE ON D (CODE)", "DISK"), "0");
    EXPECT_EQ(Exec("DELETE FROM d WHERE id > 2 AND id <= 38", "DISK"), "36");
    EXPECT_EQ(Exec("DELETE FROM d WHERE code = 'c39'", "DISK"), "1");
    EXPECT_EQ(Exec("INSERT INTO d VALUES (5, 'c5', 'again')", "DISK"), "1");
    const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
    EXPECT_EQ(Rows("SELECT id, code, note FROM d ORDER BY code", "AGAIN"),
              "1|c1|note of row 1; 2|c2|note of row 2; 40|c40|note of row 40; 5|c5|again");
}

// Statements that take a range of the key, rows outside it, every row or
// none: the rows affected and the rows a fresh open of the file finds.
TEST_F(TQLMSQLUpdateDeleteTest, StatementsOnDiskLeaveTheirRowsForAFreshOpen) {
    const struct {
        const char* sql;
        const char* result;
        const char* rows;
    } cases[] = {
        {"UPDATE $ SET v = v + 1 WHERE id >= 2 AND id < 4", "2",
         "1|10|n1; 2|21|n2; 3|31|n3; 4|40|n4"},
        {"UPDATE $ SET v = v * 2, note = 'x' WHERE v > 20", "2",
         "1|10|n1; 2|20|n2; 3|60|x; 4|80|x"},
        {"UPDATE $ SET v = 0 WHERE id > 9", "0", "1|10|n1; 2|20|n2; 3|30|n3; 4|40|n4"},
        {"UPDATE $ SET v = id - v, note = NULL", "4",
         "1|-9|NULL; 2|-18|NULL; 3|-27|NULL; 4|-36|NULL"},
        {"DELETE FROM $ WHERE id >= 2 AND id < 4", "2", "1|10|n1; 4|40|n4"},
        {"DELETE FROM $ WHERE note = 'n4' OR id = 1", "2", "2|20|n2; 3|30|n3"},
        {"DELETE FROM $ WHERE id < 0", "0", "1|10|n1; 2|20|n2; 3|30|n3; 4|40|n4"},
        {"DELETE FROM $", "4", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string table = "S" + std::to_string(++n);
        MakeTable("DISK", table, {{"ID", ftInteger}, {"V", ftInteger}, {"NOTE", ftString, 20}},
                  {{1, 10, "n1"}, {2, 20, "n2"}, {3, 30, "n3"}, {4, 40, "n4"}}, true);
        std::string sql = c.sql;
        sql.replace(sql.find('$'), 1, table);
        EXPECT_EQ(Exec(sql, "DISK"), c.result) << sql;
        const auto fresh = tabletest::LocalDatabase("AGAIN", folder.File("tables.adb"));
        EXPECT_EQ(Rows("SELECT id, v, note FROM " + table + " ORDER BY id", "AGAIN"), c.rows)
            << sql;
    }
}

// A row another session holds for editing stops the statement at that row
// with the record lock error; the rows before it keep their change, and
// once the lock goes the statement runs through.
TEST_F(TQLMSQLUpdateDeleteTest, UpdateStopsAtARowAnotherSessionHolds) {
    MakeTable("DISK", "D", {{"ID", ftInteger}, {"V", ftInteger}},
              {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, true);
    TQLMSession session(nullptr);
    session.SetSessionName("Holder");
    TQLMDatabase held(nullptr);
    held.SetSessionName("Holder");
    held.SetDatabaseName("HELD");
    held.SetDatabaseFileName(folder.File("tables.adb"));
    held.LockParams().SetRetryCount(1);
    held.LockParams().SetDelay(1);
    held.Open();
    TQLMTable holder(nullptr);
    holder.SetSessionName("Holder");
    holder.SetDatabaseName("HELD");
    holder.SetTableName("D");
    holder.Open();
    holder.First();
    holder.Next();
    holder.Next();
    holder.Edit();

    EXPECT_EQ(Exec("UPDATE d SET v = v + 1 WHERE id > 1", "DISK"), "#10583");
    EXPECT_EQ(Rows("SELECT id, v FROM d ORDER BY id", "DISK"), "1|10; 2|21; 3|30; 4|40");
    holder.Cancel();
    EXPECT_EQ(Exec("UPDATE d SET v = v + 1 WHERE id > 1", "DISK"), "3");
    EXPECT_EQ(Rows("SELECT id, v FROM d ORDER BY id", "DISK"), "1|10; 2|22; 3|31; 4|41");
    holder.Close();
}

// A statement that finds no memory fails with the engine's memory error,
// leaves the database file as it was and the session fit for the next one.
TEST_F(TQLMSQLUpdateDeleteTest, AStatementWithoutMemoryLeavesTheFileAsItWas) {
    MakeTable("DISK", "D", {{"ID", ftInteger}, {"V", ftInteger}}, {{1, 10}, {2, 20}}, true);
    const std::string file = folder.File("tables.adb");
    disk->Close();
    const std::string before = PxTestFolder::Read(file);
    disk->Open();
    MemoryManager().SetByteLimit(static_cast<int32_t>(MemoryManager().AllocatedBytes()) + 1);
    const std::string failed = Exec("UPDATE d SET v = v + 1", "DISK");
    MemoryManager().SetByteLimit(0);
    EXPECT_TRUE(failed == "#30004" || failed == "#30015") << failed;
    disk->Close();
    EXPECT_EQ(PxTestFolder::Read(file), before);
    disk->Open();
    EXPECT_EQ(Exec("UPDATE d SET v = v + 1", "DISK"), "2");
    EXPECT_EQ(TableRows("DISK", "D"), "1|11; 2|21");
}

TEST_F(TQLMSQLUpdateDeleteTest, InsertFromAQueryReportsTheRowsAdded) {
    MakeTable("MEMORY", "V", {{"A", ftInteger}, {"S", ftString, 10}});
    EXPECT_EQ(Exec("INSERT INTO v SELECT a, s FROM t WHERE b > 5"), "3");
    EXPECT_EQ(Exec("INSERT INTO v SELECT * FROM t WHERE a = 99"), "0");
    EXPECT_EQ(TableRows("MEMORY", "V"), "0|y; 1|z; 2|NULL");
}

TEST_F(TQLMSQLUpdateDeleteTest, Errors) {
    const std::pair<const char*, const char*> cases[] = {
        {"UPDATE , SET a = 1", "#30217"},
        {"UPDATE MEMORY , SET a = 1", "#30218"},
        {"UPDATE t PASSWORD x SET a = 1", "#30219"},
        {"UPDATE t a = 1", "#30220"},
        {"UPDATE t SET a 1", "#30221"},
        {"UPDATE t SET a = 1 b = 2", "#30222"},
        {"UPDATE t SET a = 1,", "#30223"},
        {"UPDATE t SET nosuch = 1", "#11590"},
        {"UPDATE t SET a = 1 WHERE a = 0 ORDER", "#30188"},
        {"DELETE t", "#30184"},
        {"DELETE FROM t, u WHERE a = x", "#11592"},
    };
    for (const auto& [sql, expected] : cases)
        EXPECT_EQ(Exec(sql), expected) << sql;
    EXPECT_EQ(TableRows("MEMORY", "T"), "0|1|x; 0|6|y; 1|7|z; 2|8|NULL");
}

} // namespace
