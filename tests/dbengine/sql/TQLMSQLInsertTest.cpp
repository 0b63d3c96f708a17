// INSERT statements run through the query component.

#include "dbengine/access/QLMRecordCopy.h"
#include "dbengine/access/TQLMCopyBatches.h"
#include "dbengine/access/TQLMStoredRowCopy.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "platform/rtl/TDateTime.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using sqlrun::TColumn;
using sqlrun::TSqlRunTest;

class TQLMSQLInsertTest : public TSqlRunTest {
protected:
    TQLMSQLInsertTest() {
        MakeTable("MEMORY", "T", {{"A", ftInteger}, {"B", ftInteger}, {"C", ftString, 10}}, {},
                  true);
    }
};

TEST_F(TQLMSQLInsertTest, ValuesGoByNameOrByPosition) {
    EXPECT_EQ(Exec("INSERT INTO t (b, a) VALUES (1, 2)"), "1");
    EXPECT_EQ(Exec("INSERT INTO t (a) VALUES (3, 4)"), "1");
    EXPECT_EQ(Exec("INSERT INTO t VALUES (5 6 'x' || 'y')"), "1");
    EXPECT_EQ(Exec("INSERT INTO t (A, C) VALUES (7, NULL); INSERT INTO T (a) VALUES (8 + 1)"), "2");
    EXPECT_EQ(TableRows("MEMORY", "T"), "2|1|NULL; 3|4|NULL; 5|6|xy; 7|NULL|NULL; 9|NULL|NULL");
}

TEST_F(TQLMSQLInsertTest, WithoutValuesOneRowOfDefaultsIsPosted) {
    MakeTable("MEMORY", "D", {{"A", ftInteger}, {"B", ftString, 5}});
    EXPECT_EQ(Exec("INSERT INTO d (a)"), "1");
    EXPECT_EQ(TableRows("MEMORY", "D"), "NULL|NULL");
}

TEST_F(TQLMSQLInsertTest, AFailedRowIsCancelledAndLeavesTheTableAsItWas) {
    EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 1, 'a')"), "1");
    EXPECT_NE(Exec("INSERT INTO t VALUES (1, 2, 'b')"), "1"); // duplicate key
    EXPECT_NE(Exec("INSERT INTO t (a, nosuch) VALUES (2, 2)"), "1");
    EXPECT_EQ(Exec("INSERT INTO t VALUES (2, 2, 'c')"), "1");
    EXPECT_EQ(TableRows("MEMORY", "T"), "1|1|a; 2|2|c");
}

TEST_F(TQLMSQLInsertTest, ValuesOfEveryKindOfField) {
    MakeTable("MEMORY", "K",
              {{"D", ftDate},
               {"TM", ftTime},
               {"DT", ftDateTime},
               {"L", ftLargeint},
               {"M", ftMemo},
               {"BL", ftBlob},
               {"F", ftFloat},
               {"BO", ftBoolean}});
    EXPECT_EQ(Exec("INSERT INTO k VALUES (TODATE('2005-03-01', 'yyyy-mm-dd'), "
                   "'10:30:00', TODATE('2005-03-01 10:30', 'yyyy-mm-dd hh:nn'), "
                   "8589934592, 'memo text', TOBLOB('AAEC', MIME64), 2.5, TRUE)"),
              "1");
    EXPECT_EQ(Exec("INSERT INTO k (M, BL) VALUES ('', TOBLOB(''))"), "1");
    TQLMTable& table = Table("MEMORY", "K");
    table.Open();
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", table.FieldByName("D").AsDateTime()), "2005-03-01");
    EXPECT_EQ(FormatDateTime("hh:nn:ss", table.FieldByName("TM").AsDateTime()), "10:30:00");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", table.FieldByName("DT").AsDateTime()),
              "2005-03-01 10:30");
    EXPECT_EQ(table.FieldByName("L").AsLargeInt(), 8589934592);
    EXPECT_EQ(table.FieldByName("M").AsString(), "memo text");
    EXPECT_EQ(table.FieldByName("BL").AsString(), std::string("\0\1\2", 3));
    EXPECT_EQ(table.FieldByName("F").AsFloat(), 2.5);
    EXPECT_TRUE(table.FieldByName("BO").AsBoolean());
    table.Next();
    EXPECT_TRUE(table.FieldByName("M").IsNull()); // an empty memo is null
    EXPECT_TRUE(table.FieldByName("BL").IsNull());
    table.Close();
}

TEST_F(TQLMSQLInsertTest, MemoryTablesFromAnotherDatabase) {
    EXPECT_EQ(Exec("INSERT INTO MEMORY t (a) VALUES (4)", "DISK"), "1");
    EXPECT_EQ(TableRows("MEMORY", "T"), "4|NULL|NULL");
}

TEST_F(TQLMSQLInsertTest, LastAutoincrementValueOfATable) {
    MakeTable("MEMORY", "AUTO", {{"ID", ftAutoInc}, {"NAME", ftString, 10}});
    MakeTable("DISK", "LOG", {{"ID", ftInteger}});
    EXPECT_EQ(Exec("INSERT INTO auto (name) VALUES ('a'); INSERT INTO auto (name) VALUES ('b')"),
              "2");
    EXPECT_EQ(Exec("INSERT INTO log VALUES (LASTAUTOINC(MEMORY auto, id) * 10)", "DISK"), "1");
    EXPECT_EQ(Exec("INSERT INTO t (a) VALUES (LASTAUTOINC(auto, ID))"), "1");
    EXPECT_EQ(TableRows("DISK", "LOG"), "20");
    EXPECT_EQ(TableRows("MEMORY", "T"), "2|NULL|NULL");
    EXPECT_EQ(Exec("INSERT INTO t (a) VALUES (LASTAUTOINC(auto, nosuch))"), "#30337");
    EXPECT_NE(Exec("INSERT INTO t (a) VALUES (LASTAUTOINC(nosuch, id))"), "1");
}

// INSERT ... SELECT into a disk table outside a transaction: the rows go
// in batches of one commit each (TQLMCopyBatches).
class TQLMInsertBatchesTest : public TQLMSQLInsertTest {
protected:
    const std::vector<TColumn> columns = {{"ID", ftInteger}, {"S", ftString, 20}};

    // The source MEMORY SRC of `count` rows, ID 1 .. count; each row as
    // text, in order.
    std::vector<std::string> MakeSource(int count) {
        std::vector<std::vector<TVariant>> rows;
        std::vector<std::string> texts;
        for (int id = 1; id <= count; ++id) {
            const std::string s(20, static_cast<char>('a' + id % 26));
            rows.push_back({id, s});
            texts.push_back(std::to_string(id) + "|" + s);
        }
        MakeTable("MEMORY", "SRC", columns, rows);
        return texts;
    }

    // The file `name` with an empty table T (keyed on ID), opened as
    // "FAULTY" through `files`.
    std::unique_ptr<TQLMDatabase> OpenFaulty(const std::string& name, TQLMFaultyFileSystem& files) {
        file_ = folder.File(name);
        {
            auto plain = tabletest::LocalDatabase("PLAIN", file_);
            MakeTable("PLAIN", "T", columns, {}, true);
        }
        files.SkipFlushes(); // no power loss is tested: the medium need not be waited for
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(file_, TQLMCryptoInfo(), &files));
        return tabletest::LocalDatabase("FAULTY", file_);
    }

    void CloseFaulty(TQLMDatabase& db) {
        db.Close();
        if (TQLMDatabaseData* left = OpenDatabaseList().FindByName(file_))
            OpenDatabaseList().Remove(left);
    }

    // The rows of T, read after the file was opened again.
    std::vector<std::string> StoredRows(TQLMDatabase& db) {
        db.Close();
        db.Open();
        TQLMTable& table = Table("FAULTY", "T");
        table.Open();
        std::vector<std::string> rows = RowListOf(table);
        table.Close();
        return rows;
    }

    // The message of the statement's error; empty when it ran.
    static std::string ErrorOfStatement(const std::string& sql) {
        try {
            TQLMQuery query(nullptr);
            query.SetDatabaseName("FAULTY");
            query.SetSQLText(sql);
            query.ExecSQL();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    // The commits made to the file so far, as its header counts them.
    int32_t Commits() const {
        return OpenDatabaseList().FindByName(file_)->PageManager()->GetStateCounter();
    }

    // What a copy of MEMORY SRC into FAULTY T in batches, as INSERT ...
    // SELECT copies, made and said.
    struct TBatchedCopy {
        std::string log; // the copy's, with the failed commit's error
        int64_t committed = 0;
        bool dropped = false;
        bool unconfirmed = false;
        std::string dropNote;
    };
    TBatchedCopy CopyInBatches(TQLMCopyBatches::TLimits limits) {
        TQLMTable& from = Table("MEMORY", "SRC");
        TQLMTable& to = Table("FAULTY", "T");
        from.Open();
        to.Open();
        TBatchedCopy copy;
        {
            TQLMCopyBatches batches(to, limits);
            CopyDataSetRecords(from, to, false, tbopBatchAppend, FieldsOfSameName(from, to),
                               copy.log, &batches);
            batches.Commit();
            copy.committed = batches.Committed();
            copy.dropped = batches.BatchDropped();
            copy.unconfirmed = batches.Unconfirmed() != nullptr;
            copy.dropNote = batches.DropNote();
            copy.log += batches.CommitFailure();
        }
        from.Close();
        to.Close();
        return copy;
    }

    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

private:
    std::string file_;
};

// The rows of a statement go in one commit, where each row made one before.
// Rows refused for themselves (a duplicate key) are named in the error and
// skipped, and the others stay. Inside a transaction of the session the
// rows wait for its end, as before.
TEST_F(TQLMInsertBatchesTest, RowsGoInOneCommitAndRefusedRowsAreSkipped) {
    const std::vector<std::string> source = MakeSource(1000);
    TQLMFaultyFileSystem files;
    auto db = OpenFaulty("batches.adb", files);
    int32_t commits = Commits();
    EXPECT_EQ(Exec("INSERT INTO T SELECT * FROM MEMORY SRC WHERE ID > 2", "FAULTY"), "998");
    EXPECT_EQ(Commits() - commits, 1);

    // Rows 1 .. 4 again: rows 3 and 4 are refused, 1 and 2 go in.
    const std::string error =
        ErrorOfStatement("INSERT INTO T SELECT * FROM MEMORY SRC WHERE ID < 5");
    EXPECT_NE(error.find("Record #3 was not imported"), std::string::npos) << error;
    EXPECT_NE(error.find("Record #4 was not imported"), std::string::npos) << error;
    EXPECT_EQ(Count(error, "Error copying table."), 2) << error;
    EXPECT_NE(error.find(" - Native error: 11350"), std::string::npos) << error;
    std::vector<std::string> stored = StoredRows(*db);
    std::sort(stored.begin(), stored.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
    });
    EXPECT_EQ(stored, source);

    db->StartTransaction();
    commits = Commits();
    EXPECT_EQ(Exec("INSERT INTO T SELECT ID + 100000, S FROM MEMORY SRC", "FAULTY"), "1000");
    EXPECT_EQ(Commits(), commits);
    db->Rollback();
    EXPECT_EQ(StoredRows(*db).size(), source.size());
    CloseFaulty(*db);
}

// A batch is committed once it holds its number of records, or once the
// pages it changed reach its bytes, and the last one at the end; a storage
// error in a later batch keeps the batches committed before and drops the
// rest. The copy's log names the error, and the batches what stays.
TEST_F(TQLMInsertBatchesTest, ABatchIsCommittedOnceFullAndAFailedOneIsDropped) {
    const std::vector<std::string> source = MakeSource(1050);
    const struct {
        const char* name;
        TQLMCopyBatches::TLimits limits;
        int commits; // the copy's, without a failure; 0: a few
    } cases[] = {
        {"by records", {100, 1 << 30}, 11},
        // Past the pages each batch starts with, a few hundred rows.
        {"by bytes", {1 << 30, 8 * 4096}, 0},
    };
    for (const auto& c : cases) {
        for (const bool fail : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fail ? ", failing" : ""));
            TQLMFaultyFileSystem files;
            auto db = OpenFaulty(std::string(c.name) + (fail ? "-fails" : "") + ".adb", files);
            const int32_t before = Commits();
            if (fail)
                db->AfterInsertRecord = [&](TQLMDataSet*, const std::string&,
                                            const TQLMArrayOfTQLMVariant&) {
                    if (Commits() > before && !files.Tripped())
                        files.FailNth(TQLMFaultyFileSystem::TCall::Write, 1, EIO, true);
                };
            const TBatchedCopy copy = CopyInBatches(c.limits);
            db->AfterInsertRecord = nullptr;
            files.Heal();
            EXPECT_EQ(copy.dropped, fail);
            if (!fail) {
                EXPECT_EQ(copy.log, "");
                if (c.commits > 0)
                    EXPECT_EQ(Commits() - before, c.commits);
                else
                    EXPECT_TRUE(Commits() - before > 2 && Commits() - before < 20)
                        << Commits() - before;
                EXPECT_EQ(copy.committed, 1050);
            } else {
                EXPECT_TRUE(copy.log.find("Simulated I/O error") != std::string::npos ||
                            copy.log.find(std::strerror(EIO)) != std::string::npos)
                    << copy.log;
                EXPECT_GT(copy.committed, 0);
                EXPECT_LT(copy.committed, 1050);
            }
            EXPECT_EQ(StoredRows(*db),
                      std::vector<std::string>(source.begin(), source.begin() + copy.committed));
            CloseFaulty(*db);
        }
    }
}

// A full disk, or a device that keeps failing, fails the commit of the
// statement's rows: the statement reports that error once, with its cause,
// and that none of its rows stay. The table takes rows again once the disk
// has room, or, after a failed commit the file could not undo, once the
// file is opened again.
TEST_F(TQLMInsertBatchesTest, AStorageErrorKeepsNoneOfTheStatementsRows) {
    using TCall = TQLMFaultyFileSystem::TCall;
    // The cause as the file layer words it, or as the system does.
    const struct {
        const char* name;
        std::function<void(TQLMFaultyFileSystem&)> fail;
        int failAtRow; // 0: before the statement
        const char* cause;
        int error;
        int stay;
    } cases[] = {
        {"full disk", [](TQLMFaultyFileSystem& files) { files.LimitSpace(24 * 1024); }, 0,
         "Simulated full disk", ENOSPC, 0},
        {"device failing for good",
         [](TQLMFaultyFileSystem& files) { files.FailNth(TCall::Write, 3, EIO, true); }, 0,
         "Simulated I/O error", EIO, 0},
    };
    const std::vector<std::string> source = MakeSource(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQLMFaultyFileSystem files;
        auto db = OpenFaulty(std::string(c.name) + ".adb", files);
        int rows = 0;
        if (c.failAtRow == 0)
            c.fail(files);
        else
            db->AfterInsertRecord = [&](TQLMDataSet*, const std::string&,
                                        const TQLMArrayOfTQLMVariant&) {
                if (++rows == c.failAtRow)
                    c.fail(files);
            };
        const std::string error = ErrorOfStatement("INSERT INTO T SELECT * FROM MEMORY SRC");
        db->AfterInsertRecord = nullptr;
        ASSERT_TRUE(files.Tripped());
        files.Heal();
        EXPECT_EQ(Count(error, "Error copying table."), 1) << error;
        EXPECT_TRUE(error.find(c.cause) != std::string::npos ||
                    error.find(std::strerror(c.error)) != std::string::npos)
            << error;
        const std::string stays =
            c.stay == 0 ? "no record of the copy stays"
                        : "the " + std::to_string(c.stay) + " records committed before it stay";
        EXPECT_NE(error.find(stays), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.substr(error.size() - 22), " - Native error: 11350") << error;

        EXPECT_EQ(StoredRows(*db),
                  std::vector<std::string>(source.begin(), source.begin() + c.stay));
        EXPECT_EQ(
            Exec("INSERT INTO T SELECT id + 100000, s FROM MEMORY SRC WHERE id <= 10", "FAULTY"),
            "10");
        CloseFaulty(*db);
    }
}

// An interrupt raised from a record event (a tool's Ctrl-C stops the
// statement so before its next row) ends the statement with the rows
// before committed: they stay, and the interrupt passes on.
TEST_F(TQLMInsertBatchesTest, AnInterruptFromARecordEventKeepsTheRowsBefore) {
    struct TStop {};
    const std::vector<std::string> source = MakeSource(100);
    TQLMFaultyFileSystem files;
    auto db = OpenFaulty("stopped.adb", files);
    int rows = 0;
    db->BeforeInsertRecord = [&rows](TQLMDataSet*, const std::string&,
                                     const TQLMArrayOfTQLMVariant&, bool&) {
        if (++rows == 41)
            throw TStop();
    };
    bool stopped = false;
    try {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("FAULTY");
        query.SetSQLText("INSERT INTO T SELECT * FROM MEMORY SRC");
        query.ExecSQL();
    } catch (const TStop&) {
        stopped = true;
    }
    db->BeforeInsertRecord = nullptr;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(StoredRows(*db), std::vector<std::string>(source.begin(), source.begin() + 40));
    CloseFaulty(*db);
}

// A commit whose durability the medium does not confirm stands: the
// statement says once that its rows are in and what was not confirmed,
// with that error's code, and the rows are there.
TEST_F(TQLMInsertBatchesTest, AnUnconfirmedCommitSaysTheRowsAreIn) {
    const std::vector<std::string> source = MakeSource(50);
    TQLMFaultyFileSystem files;
    auto db = OpenFaulty("unconfirmed.adb", files);
    // The third sync of the statement's one commit is its emptied journal's.
    files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
    const std::string error = ErrorOfStatement("INSERT INTO T SELECT * FROM MEMORY SRC");
    ASSERT_TRUE(files.Tripped());
    files.Heal();
    EXPECT_NE(error.find("INSERT from SELECT inserted 50 rows into table T; "), std::string::npos)
        << error;
    EXPECT_EQ(Count(error, "durability"), 1) << error;
    EXPECT_EQ(Count(error, " - Native error: "), 1) << error;
    EXPECT_EQ(error.substr(error.size() - 22), " - Native error: 11641") << error;
    EXPECT_EQ(StoredRows(*db), source);
    CloseFaulty(*db);
}

// The advice that ends the error of a commit whose durability the medium
// does not confirm fits the statement: an INSERT ... SELECT run again would
// add its rows a second time; other work need not be made again.
TEST_F(TQLMInsertBatchesTest, AnUnconfirmedCommitsAdviceFitsTheStatement) {
    MakeSource(50);
    const struct {
        const char* sql;
        const char* advice;
        int secondTime;
    } cases[] = {
        {"INSERT INTO T SELECT * FROM MEMORY SRC",
         "The changes are in: do not run the statement again, it would add its rows a second "
         "time",
         1},
        {"UPDATE T SET S = 'changed'", "The changes are in and need not be made again", 0},
    };
    TQLMFaultyFileSystem files;
    auto db = OpenFaulty("advice.adb", files);
    for (const auto& c : cases) {
        // The third sync of the statement's first commit is its emptied journal's.
        files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
        const std::string error = ErrorOfStatement(c.sql);
        ASSERT_TRUE(files.Tripped()) << c.sql;
        files.Heal();
        EXPECT_NE(error.find(c.advice), std::string::npos) << c.sql << ": " << error;
        EXPECT_EQ(Count(error, "second time"), c.secondTime) << c.sql << ": " << error;
    }
    CloseFaulty(*db);
}

// A batch dropped after one whose commit the medium did not confirm says
// that the records committed before it stay, and that a power loss may
// still undo some of them.
TEST_F(TQLMInsertBatchesTest, ABatchDroppedAfterAnUnconfirmedCommitKeepsItUnconfirmed) {
    MakeSource(350);
    TQLMFaultyFileSystem files;
    auto db = OpenFaulty("unconfirmed-then-dropped.adb", files);
    // The first batch's commit: its emptied journal's sync and the zeroed
    // head's fail; in the third batch the device fails for good.
    files.FailNth(TQLMFaultyFileSystem::TCall::Sync, 3, EIO, false, 2);
    const int32_t before = Commits();
    bool failing = false;
    db->AfterInsertRecord = [&](TQLMDataSet*, const std::string&, const TQLMArrayOfTQLMVariant&) {
        if (Commits() >= before + 2 && !failing) {
            failing = true;
            files.FailNth(TQLMFaultyFileSystem::TCall::Write, 1, EIO, true);
        }
    };
    const TBatchedCopy copy = CopyInBatches({100, 1 << 30});
    db->AfterInsertRecord = nullptr;
    files.Heal();
    ASSERT_TRUE(copy.unconfirmed);
    ASSERT_TRUE(copy.dropped);
    EXPECT_GE(copy.committed, 100);
    EXPECT_NE(copy.dropNote.find("records committed before it stay, but the durability of their "
                                 "commits is not confirmed"),
              std::string::npos)
        << copy.dropNote;
    CloseFaulty(*db);
}

// INSERT ... SELECT with its rows built from the result's stored bytes
// below the datasets (InsertedRows), against the field way: each copy
// runs the same statements on a database of its own.
class TQLMInsertedRowsTest : public TQLMSQLInsertTest {
protected:
    // What a copy gave: each statement's rows affected or error message,
    // then each target's rows as text and as their stored bytes. With
    // `events`, also each row's values as the database's record events see
    // them; the one before refuses the rows of ID 4.
    std::vector<std::string> Run(bool bytesOn, bool events) {
        const QLMShortcuts::TScope on(true);
        QLMShortcuts::Set(QLMShortcuts::TShortcut::InsertedRows, bytesOn);
        // The table components are named as they are made: each copy's
        // messages name the same ones.
        tables.clear();
        const std::string name = std::string(bytesOn ? "BYTES" : "FIELDS") + (events ? "E" : "");
        auto db = tabletest::LocalDatabase(name, folder.File(name + ".adb"));
        std::vector<std::string> seen;
        for (const std::string& sql : Sources())
            seen.push_back(sql + " = " + Exec(sql, name, true));
        StoreEmptyText(name);
        if (events) {
            db->BeforeInsertRecord = [&seen](TQLMDataSet*, const std::string& table,
                                             const TQLMArrayOfTQLMVariant& values, bool& abort) {
                seen.push_back("before " + table + ": " + ValuesText(values));
                abort = !values.empty() && !values[0]->IsNull() && values[0]->GetAsInteger() == 4;
            };
            db->AfterInsertRecord = [&seen](TQLMDataSet*, const std::string& table,
                                            const TQLMArrayOfTQLMVariant& values) {
                seen.push_back("after " + table + ": " + ValuesText(values));
            };
        }
        for (const std::string& sql : Copies())
            seen.push_back(sql + " = " + Exec(sql, name, true));
        seen.push_back("SRC into DST4: " + CopyTable(name, "SRC", "DST4"));
        db->BeforeInsertRecord = nullptr;
        db->AfterInsertRecord = nullptr;
        for (const char* target : {"DST", "DST2", "DST3", "DST4"}) {
            TQLMTable& table = Table(name, target);
            table.Open();
            seen.push_back(std::string(target) + ": " + RowsOf(table));
            for (table.First(); !table.Eof(); table.Next())
                seen.push_back(Hex(table.BrowsedRowBytes(), table.Handle()->RecordSize));
            table.Close();
        }
        db->Close();
        return seen;
    }

    // Types copied as bytes and BLOBs, a source row of values, of nulls and
    // of edge values, and targets with defaults, an autoincrement column,
    // a key, a unique and a required column and a range check.
    static std::vector<std::string> Sources() {
        const std::string columns =
            "ID INTEGER, I8 SHORTINT, I16 SMALLINT, I64 LARGEINT, U8 BYTE, U16 WORD, "
            "U32 CARDINAL, F FLOAT, S VARCHAR(12), B BOOLEAN, D DATE, T TIME, TS TIMESTAMP, "
            "M MEMO, BL BLOB";
        const std::string longText(5000, 'm');
        return {
            "CREATE TABLE SRC (" + columns + ", MZ MEMO BLOBCOMPRESSIONALGORITHM ZLIB)",
            "INSERT INTO SRC VALUES (1, -128, -32768, -9000000000000000000, 255, 65535, "
            "4294967295, -0.5, 'Anna', TRUE, TODATE('2005-03-01', 'yyyy-mm-dd'), '10:30:00', "
            "TODATE('2005-03-01 10:30', 'yyyy-mm-dd hh:nn'), 'memo', TOBLOB('AAEC', MIME64), "
            "NULL)",
            "INSERT INTO SRC (ID) VALUES (2)",
            "INSERT INTO SRC VALUES (3, 127, 32767, 5, 0, 0, 0, 1E300, 'Bertram12345', FALSE, "
            "TODATE('0001-01-01', 'yyyy-mm-dd'), '23:59:59', "
            "TODATE('1850-12-31 23:59', 'yyyy-mm-dd hh:nn'), '" +
                longText + "', NULL, 'zipped')",
            "INSERT INTO SRC VALUES (4, 0, 1, 2, 3, 4, 5, 6.25, 'x', TRUE, NULL, NULL, NULL, "
            "NULL, TOBLOB('', MIME64), 'zipped too')",
            "CREATE TABLE DST (ID INTEGER, I8 SHORTINT MAXVALUE 100, I16 SMALLINT NOT NULL, "
            "I64 LARGEINT, U8 BYTE, U16 WORD UNIQUE, U32 CARDINAL, F FLOAT, "
            "S VARCHAR(12) DEFAULT 'dflt', B BOOLEAN DEFAULT TRUE, D DATE, T TIME, "
            "TS TIMESTAMP, M MEMO, BL BLOB BLOBCOMPRESSIONALGORITHM ZLIB, MZ MEMO, "
            "NEWID AUTOINC, PRIMARY KEY PK (ID))",
            "CREATE TABLE DST2 (ID INTEGER, U32 AUTOINCCARDINAL)",
            "CREATE TABLE DST3 (ID INTEGER, S VARCHAR(5))",
            "CREATE TABLE DST4 (ID INTEGER, S VARCHAR(12) DEFAULT 'dflt', TS TIMESTAMP)",
        };
    }

    // Row 4's S becomes a text that is empty but not null, as a file
    // written elsewhere may hold it (SQL makes an empty text null, and a
    // result holds none).
    void StoreEmptyText(const std::string& database) {
        TQLMTable& table = Table(database, "SRC");
        table.Open();
        std::string native;
        std::string old;
        table.ReadRowInPlace(table.RowIDsInOrder().at(3), native);
        table.BeginEditInPlace(native, old);
        table.Handle()->SetFieldData(table.FieldByName("S").Index(), "", native.data());
        TQLMVariant scratch;
        table.PostInPlace(native, old, {}, scratch);
        table.Close();
    }

    // A table's rows copied into another one as INSERT ... SELECT copies a
    // result's: the copy's log.
    std::string CopyTable(const std::string& database, const std::string& source,
                          const std::string& target) {
        TQLMTable& from = Table(database, source);
        TQLMTable& to = Table(database, target);
        from.Open();
        to.Open();
        std::string log;
        CopyDataSetRecords(from, to, false, tbopBatchAppend, FieldsOfSameName(from, to), log);
        from.Close();
        to.Close();
        return log;
    }

    static std::vector<std::string> Copies() {
        return {
            // Row 2 has no I16, row 3 too large an I8; the MZ values of rows
            // 3 and 4 do not copy as bytes.
            "INSERT INTO DST SELECT * FROM SRC",
            "INSERT INTO DST SELECT * FROM SRC WHERE ID = 4",
            "INSERT INTO DST (ID, I16) SELECT ID + 10 AS ID, ID AS I16 FROM SRC",
            "INSERT INTO DST2 SELECT ID, U32 FROM SRC",
            "INSERT INTO DST3 SELECT ID, S FROM SRC",
            "START TRANSACTION; INSERT INTO DST (ID, I16, TS) SELECT ID + 20 AS ID, I16, TS "
            "FROM SRC WHERE ID <> 2; COMMIT",
        };
    }

    static std::string ValuesText(const TQLMArrayOfTQLMVariant& values) {
        std::string text;
        for (const auto& value : values)
            text += (text.empty() ? "" : "|") + (value->IsNull() ? "NULL" : value->GetAsString());
        return text;
    }

    static std::string Hex(const uint8_t* bytes, int32_t size) {
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (int32_t i = 0; bytes != nullptr && i < size; ++i) {
            text += kDigits[bytes[i] >> 4];
            text += kDigits[bytes[i] & 15];
        }
        return text;
    }
};

// The rows affected, the messages, the rows and their bytes, and what the
// record events see, are the field way's, also where rows are refused by
// each check or an event, or go the field way.
TEST_F(TQLMInsertedRowsTest, GiveWhatTheFieldWayGives) {
    for (const bool events : {false, true}) {
        SCOPED_TRACE(events ? "with record events" : "without record events");
        const uint64_t asked = QLMShortcuts::AskedOff(QLMShortcuts::TShortcut::InsertedRows);
        const std::vector<std::string> fields = Run(false, events);
        EXPECT_GT(QLMShortcuts::AskedOff(QLMShortcuts::TShortcut::InsertedRows), asked);
        const std::vector<std::string> bytes = Run(true, events);
        ASSERT_EQ(bytes.size(), fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(bytes[i], fields[i]) << i;
        // The statements did what the script says of them.
        const std::string all = sqlrun::Joined(fields);
        for (const char* said :
             {"Record #2 was not imported due to error: Field 'I16' must have a value",
              "Record #3 was not imported", "Native error: 11350",
              "field 'U32' was copied with Null value",
              events ? "Insert record is blocked by database event" : "DST4: "})
            EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;
    }
}

// The rows go below the datasets only where both sides' columns agree and
// nobody could see the difference.
TEST_F(TQLMInsertedRowsTest, GoBelowTheDataSetsWhereTheColumnsAgree) {
    const QLMShortcuts::TScope on(true);
    MakeTable("DISK", "S", {{"ID", ftInteger}, {"N", ftString, 12}, {"D", ftDate}});
    MakeTable("DISK", "SAME", {{"ID", ftInteger}, {"N", ftString, 12}, {"D", ftDate}});
    MakeTable("DISK", "SHORT", {{"ID", ftInteger}, {"N", ftString, 10}});
    MakeTable("DISK", "MONEY", {{"ID", ftCurrency}});
    const auto none = [](TQLMTable&) {};
    const struct {
        const char* what;
        const char* target;
        std::function<void(TQLMTable&)> before;
        bool below;
    } cases[] = {
        {"columns of the same types and sizes", "SAME", none, true},
        // The rows reach the events as they would.
        {"an insert event of the database", "SAME",
         [this](TQLMTable&) {
             disk->BeforeInsertRecord = [](TQLMDataSet*, const std::string&,
                                           const TQLMArrayOfTQLMVariant&, bool&) {};
         },
         true},
        {"a text of another size", "SHORT", none, false},
        {"a type not copied as bytes", "MONEY", none, false},
        {"a post event of the table", "SAME",
         [](TQLMTable& to) { to.BeforePost = [](TDataSet*) {}; }, false},
        {"dates copied as bytes switched off", "SAME",
         [](TQLMTable&) { QLMShortcuts::Set(QLMShortcuts::TShortcut::ConvertedBytes, false); },
         false},
        {"rows copied as bytes switched off", "SAME",
         [](TQLMTable&) { QLMShortcuts::Set(QLMShortcuts::TShortcut::InsertedRows, false); },
         false},
    };
    for (const auto& c : cases) {
        TQLMTable& from = Table("DISK", "S");
        TQLMTable& to = Table("DISK", c.target);
        c.before(to);
        from.Open();
        to.Open();
        EXPECT_EQ(TQLMStoredRowCopy::Plan(from, to, FieldsOfSameName(from, to)) != nullptr, c.below)
            << c.what;
        from.Close();
        to.Close();
        disk->BeforeInsertRecord = nullptr;
        QLMShortcuts::SetAll(true);
    }
}

TEST_F(TQLMSQLInsertTest, ParseErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"INSERT", "#30205"},
        {"INSERT t VALUES (1)", "#30206"},
        {"INSERT INTO , VALUES (1)", "#30207"},
        {"INSERT INTO MEMORY , VALUES (1)", "#30208"},
        {"INSERT INTO t", "#30209"},
        {"INSERT INTO t PASSWORD x", "#30210"},
        {"INSERT INTO t PASSWORD 'x'", "#30211"},
        {"INSERT INTO t (1) VALUES (1)", "#2156"},
        {"INSERT INTO t (a b) VALUES (1)", "#30212"},
        {"INSERT INTO t VALUES 1", "#30214"},
        {"INSERT INTO t VALUES (1, ,)", "#30357"},
    };
    for (const auto& [sql, expected] : cases)
        EXPECT_EQ(Exec(sql), expected) << sql;
}

} // namespace
