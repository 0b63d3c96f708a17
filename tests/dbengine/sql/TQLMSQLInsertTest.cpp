// INSERT statements run through the query component.

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "dbengine/storage/TQLMDiskDatabaseData.h"
#include "platform/rtl/TDateTime.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"
#include "tests/dbengine/storage/support/TQLMFaultyFileSystem.h"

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

// A full disk, or a device that keeps failing, fails every row from the
// first it fails on: the statement stops there and reports that error once,
// with its cause, as a single INSERT does. The rows it wrote before stay, and
// the table takes rows again once the disk has room, or, after a failed
// commit the file could not undo, once the file is opened again.
TEST_F(TQLMSQLInsertTest, AnInsertFromSelectStopsAtTheFirstStorageError) {
    using TCall = TQLMFaultyFileSystem::TCall;
    // The cause as the file layer words it, or as the system does.
    const struct {
        const char* name;
        std::function<void(TQLMFaultyFileSystem&)> fail;
        const char* cause;
        int error;
    } cases[] = {
        {"full disk", [](TQLMFaultyFileSystem& files) { files.LimitSpace(24 * 1024); },
         "Simulated full disk", ENOSPC},
        {"device failing for good",
         [](TQLMFaultyFileSystem& files) { files.FailNth(TCall::Write, 60, EIO, true); },
         "Simulated I/O error", EIO},
    };
    const std::vector<TColumn> columns = {{"ID", ftInteger}, {"S", ftString, 200}};
    std::vector<std::vector<TVariant>> source;
    std::vector<std::string> sourceRows;
    for (int id = 1; id <= 200; ++id) {
        source.push_back({id, std::string(150, 'a' + id % 26)});
        sourceRows.push_back(std::to_string(id) + "|" + std::string(150, 'a' + id % 26));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File(std::string(c.name) + ".adb");
        {
            auto plain = tabletest::LocalDatabase("PLAIN", file);
            MakeTable("PLAIN", "SRC", columns, source);
            MakeTable("PLAIN", "T", columns);
        }
        TQLMFaultyFileSystem files;
        files.SkipFlushes(); // no power loss is tested: the medium need not be waited for
        OpenDatabaseList().Add(
            std::make_unique<TQLMDiskDatabaseData>(file, TQLMCryptoInfo(), &files));
        auto db = tabletest::LocalDatabase("FAULTY", file);
        c.fail(files);
        std::string error;
        try {
            TQLMQuery query(nullptr);
            query.SetDatabaseName("FAULTY");
            query.SetSQLText("INSERT INTO T SELECT * FROM SRC");
            query.ExecSQL();
        } catch (const Exception& e) {
            error = e.Message();
        }
        ASSERT_TRUE(files.Tripped());
        files.Heal();
        ASSERT_GT(error.size(), 22u);
        EXPECT_EQ(error.find("Error copying table. Record #"), error.rfind("Error copying table."))
            << error;
        EXPECT_TRUE(error.find(c.cause) != std::string::npos ||
                    error.find(std::strerror(c.error)) != std::string::npos)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.substr(error.size() - 22), " - Native error: 11350") << error;

        db->Close();
        db->Open();
        TQLMTable& table = Table("FAULTY", "T");
        table.Open();
        const std::vector<std::string> written = RowListOf(table);
        table.Close();
        ASSERT_LT(written.size(), sourceRows.size());
        EXPECT_EQ(written, std::vector<std::string>(sourceRows.begin(),
                                                    sourceRows.begin() + written.size()));
        EXPECT_EQ(Exec("INSERT INTO T SELECT id + 1000, s FROM SRC WHERE id <= 10", "FAULTY"),
                  "10");
        db->Close();
        if (TQLMDatabaseData* left = OpenDatabaseList().FindByName(file))
            OpenDatabaseList().Remove(left);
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
