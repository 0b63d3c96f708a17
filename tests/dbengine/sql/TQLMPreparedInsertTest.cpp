// A prepared INSERT run again and again with new parameter values: every
// run must do what a query made afresh with the same values does, and the
// table it keeps open inside a transaction must be free for other sessions
// once the transaction ends or the statement goes.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;
using tabletest::ErrorOf;
using tabletest::LocalDatabase;

const char* const kInsert = "INSERT INTO %s VALUES (:ID, :S, :B, :F)";

// One parameter's setting for a run: a type and a value; no value is a
// null (of that type, or of none for ftUnknown).
struct TSetting {
    TFieldType type;
    std::optional<TVariant> value;
};

// The four parameters of a run.
struct TRun {
    TSetting id, s, b, f;
};

class TQLMPreparedInsertTest : public TSqlRunTest {
protected:
    TQLMPreparedInsertTest() {
        for (const char* name : {"P", "Q"})
            MakeTable("DISK", name,
                      {{"ID", ftInteger}, {"S", ftString, 10}, {"B", ftBlob}, {"F", ftFloat}}, {},
                      true);
        prepared.SetDatabaseName("DISK");
        prepared.SetSQLText(Statement("P"));
        prepared.Prepare();
    }

    // The statement on the table.
    static std::string Statement(const std::string& table, std::string text = kInsert) {
        for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at))
            text.replace(at, 2, table);
        return text;
    }

    static void Set(TQLMQueryParam& param, const TSetting& setting) {
        param.SetDataType(setting.type);
        if (setting.value)
            param.SetValue(*setting.value);
        else
            param.Clear();
        param.SetDataType(setting.type);
    }

    // What a query on `table` gives: the rows affected, or the error with
    // the table's name left out.
    static std::string Outcome(TQLMQuery& query, const std::string& table) {
        std::string outcome;
        try {
            query.ExecSQL();
            return std::to_string(query.RowsAffected());
        } catch (const EQLMException& e) {
            outcome = "#" + std::to_string(e.NativeError()) + " " + e.Message();
        } catch (const Exception& e) {
            outcome = e.Message();
        }
        const std::string named = "table name = " + table;
        for (size_t at = outcome.find(named); at != std::string::npos; at = outcome.find(named))
            outcome.replace(at, named.size(), "table name = ?");
        return outcome;
    }

    // Runs the prepared statement on P and a fresh query on Q with the same
    // values; both must end alike.
    void RunBoth(const TRun& run) {
        const TSetting* settings[] = {&run.id, &run.s, &run.b, &run.f};
        for (int i = 0; i < 4; ++i)
            Set(prepared.Params().Items(i), *settings[i]);
        ExpectLikeFresh(prepared, kInsert);
    }

    // Runs `query` (on P) and a query made afresh from `text` on Q with the
    // same parameter values; both must end alike.
    void ExpectLikeFresh(TQLMQuery& query, const std::string& text) {
        TQLMQuery fresh(nullptr);
        fresh.SetDatabaseName("DISK");
        fresh.SetSQLText(Statement("Q", text));
        fresh.SetParams(query.Params());
        const std::string expected = Outcome(fresh, "Q");
        EXPECT_EQ(Outcome(query, "P"), expected)
            << text << " with ID " << query.Params().Items(0).Value().AsString();
    }

    void ExpectSameRows() { EXPECT_EQ(TableRows("DISK", "P"), TableRows("DISK", "Q")); }

    // Another session of the same file takes the table to itself.
    std::string OpenElsewhereExclusively() {
        std::unique_ptr<TQLMDatabase> second = LocalDatabase("SECOND", folder.File("tables.adb"));
        TQLMTable table(nullptr);
        table.SetDatabaseName("SECOND");
        table.SetTableName("P");
        table.SetExclusive(true);
        return ErrorOf([&] {
            table.Open();
            table.Close();
        });
    }

    // Table components open on the disk database for the table `name`.
    int OpenTablesOfDisk(const std::string& name) const {
        int open = 0;
        for (int i = 0; i < disk->DataSetCount(); ++i)
            if (auto* table = dynamic_cast<TQLMTable*>(disk->DataSets(i)))
                open += table->Active() && table->TableName() == name ? 1 : 0;
        return open;
    }

    TQLMQuery prepared{nullptr};
};

TVariant Bytes(const std::string& bytes) {
    return TVariant(bytes);
}

const TRun kRuns[] = {
    {{ftInteger, 1},
     {ftString, std::string("one")},
     {ftBlob, Bytes(std::string("\0\1\2", 3))},
     {ftFloat, 1.5}},
    {{ftInteger, 2}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 2}},
    {{ftInteger, 3}, {ftUnknown, {}}, {ftBlob, Bytes("xyz")}, {ftFloat, {}}},
    {{ftInteger, 1}, {ftString, std::string("dup")}, {ftBlob, {}}, {ftFloat, 0.0}},
    {{ftString, std::string("4")},
     {ftString, std::string("four")},
     {ftBlob, Bytes("")},
     {ftString, std::string("4.25")}},
    {{ftInteger, 5}, {ftBoolean, true}, {ftBlob, {}}, {ftFloat, 5.0}},
    {{ftInteger, 6}, {ftString, std::string("longer than ten")}, {ftBlob, {}}, {ftFloat, 6.0}},
    {{ftInteger, 7}, {ftDateTime, 40000.5}, {ftBlob, Bytes("seven")}, {ftFloat, 7.0}},
    {{ftInteger, 8},
     {ftString, std::string("eight")},
     {ftBlob, Bytes(std::string(3000, 'b'))},
     {ftFloat, -8.5}},
    // The same types again: the values of each run must be the ones used.
    {{ftInteger, 9}, {ftString, std::string("nine")}, {ftBlob, Bytes("9")}, {ftFloat, 9.5}},
    {{ftInteger, 10}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 10}},
    {{ftInteger, 11}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 11}},
    {{ftInteger, 11}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 12}},
    {{ftInteger, 12}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 12}},
    // Keys in front of the others and behind them, and ones already there
    // at either end.
    {{ftInteger, 0}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 0}},
    {{ftInteger, 13}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 13}},
    {{ftInteger, 13}, {ftString, std::string("again")}, {ftBlob, {}}, {ftInteger, 13}},
    {{ftInteger, 0}, {ftString, std::string("again")}, {ftBlob, {}}, {ftInteger, 0}},
    {{ftInteger, 14}, {ftString, {}}, {ftBlob, {}}, {ftInteger, 14}},
    // Texts of the same length, one run after the other.
    {{ftInteger, 15}, {ftString, std::string("same")}, {ftBlob, {}}, {ftInteger, 15}},
    {{ftInteger, 16}, {ftString, std::string("size")}, {ftBlob, {}}, {ftInteger, 16}},
};

TEST_F(TQLMPreparedInsertTest, EveryRunEndsAsAFreshQueryWithTheSameValues) {
    for (const TRun& run : kRuns)
        RunBoth(run);
    ExpectSameRows();
}

// Values that are more than a lone parameter or a constant are read again
// for every run, so that each run still gets its own values.
TEST_F(TQLMPreparedInsertTest, OtherStatementsUseTheValuesOfEachRun) {
    MakeTable("DISK", "R", {{"ID", ftInteger}, {"S", ftString, 10}},
              {{1, "r1"}, {2, "r2"}, {3, "r3"}});
    const char* const statements[] = {
        "INSERT INTO %s (ID, S) VALUES (:ID + 100, :S)",
        "INSERT INTO %s (ID, S) VALUES ((:ID), UPPER(:S))",
        "INSERT INTO %s (ID, S) VALUES (:ID, (SELECT S FROM R WHERE ID = :ID))",
        "INSERT INTO %s (ID, S) VALUES (:ID, 'k');",
        "INSERT INTO %s (ID) VALUES (:ID); INSERT INTO %s (ID) VALUES (:ID + 50)",
        "INSERT INTO %s (ID, S) SELECT ID, S FROM R WHERE ID = :ID",
        // Lone parameters in another order than the columns', and one name
        // given twice.
        "INSERT INTO %s (S, ID) VALUES (:S, :ID)",
        "INSERT INTO %s (ID, S) VALUES (:ID, :id)",
    };
    disk->StartTransaction();
    for (const char* statement : statements) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("DISK");
        query.SetSQLText(Statement("P", statement));
        query.Prepare();
        for (int id = 1; id <= 3; ++id) {
            query.ParamByName("ID").SetValue(TVariant(id));
            if (TQLMQueryParam* text = query.Params().FindParam("S"))
                text->SetValue(TVariant(std::string(1, static_cast<char>('a' + id))));
            ExpectLikeFresh(query, statement);
        }
        ExpectSameRows();
        Exec("DELETE FROM P; DELETE FROM Q", "DISK");
    }
    disk->Commit(true);
}

TEST_F(TQLMPreparedInsertTest, CommittedAndRolledBackRunsLeaveTheTableFreeForOthers) {
    disk->StartTransaction();
    for (const TRun& run : kRuns)
        RunBoth(run);
    disk->Commit(true);
    ExpectSameRows();
    EXPECT_EQ(OpenElsewhereExclusively(), "(no error)");

    const std::string committed = TableRows("DISK", "P");
    disk->StartTransaction();
    for (int id = 10; id < 15; ++id)
        RunBoth(
            {{ftInteger, id}, {ftString, std::string("x")}, {ftBlob, Bytes("y")}, {ftFloat, 1.0}});
    disk->Rollback();
    EXPECT_EQ(TableRows("DISK", "P"), committed);
    EXPECT_EQ(OpenElsewhereExclusively(), "(no error)");

    // Outside a transaction again, then in one ended by SQL.
    RunBoth({{ftInteger, 20}, {ftString, std::string("out")}, {ftBlob, {}}, {ftFloat, 2.0}});
    EXPECT_EQ(OpenElsewhereExclusively(), "(no error)");
    EXPECT_EQ(Exec("START TRANSACTION", "DISK"), "0");
    RunBoth({{ftInteger, 21}, {ftString, std::string("in")}, {ftBlob, {}}, {ftFloat, 2.0}});
    EXPECT_EQ(Exec("COMMIT", "DISK"), "0");
    EXPECT_EQ(OpenElsewhereExclusively(), "(no error)");
    ExpectSameRows();
}

// Values that go straight into the bytes of the inserted row must end as the
// field assignments and the post's conversions end without that shortcut:
// the same rows, and the same error first where a row has several (a
// required column left null before a value its column refuses, a key
// violation after both). The columns have narrower types and defaults, and
// a BLOB column takes its bytes without a stream.
TEST_F(TQLMPreparedInsertTest, ValuesWrittenStraightIntoTheRowEndAsFieldAssignments) {
    if (!QLMShortcuts::AllOn())
        GTEST_SKIP() << "compares a run with the shortcuts on against one with them off";
    for (const char* name : {"D", "E"})
        Exec(Statement(name,
                       "CREATE TABLE %s (ID INTEGER NOT NULL, N SMALLINT, S VARCHAR(5), "
                       "C CHAR(4), F DOUBLE, K INTEGER DEFAULT 7, G DOUBLE DEFAULT 0, B BLOB, "
                       "PRIMARY KEY KEYS (ID))"),
             "DISK");
    const char* const insert = "INSERT INTO %s VALUES (:ID, :N, :S, :C, :F, :K, :G, :B)";
    TQLMQuery direct(nullptr);
    direct.SetDatabaseName("DISK");
    direct.SetSQLText(Statement("D", insert));
    direct.Prepare();
    const TSetting none{ftInteger, {}};
    const TSetting noBlob{ftBlob, {}};
    using S = std::string;
    // clang-format off
    const std::vector<std::vector<TSetting>> runs = {
        {{ftInteger, 1}, {ftInteger, 2}, {ftString, S("abc")}, {ftString, S("cd")},
         {ftFloat, 1.5}, none, none, {ftBlob, Bytes(S("\0\1\2", 3))}},
        {{ftInteger, 2}, {ftInteger, 100000}, {ftString, S("abcdefgh")}, none, {ftInteger, 4},
         none, none, {ftBlob, Bytes("two")}},
        {{ftInteger, 3}, {ftLargeint, int64_t{-40000}}, none, none, none, none, none, noBlob},
        {none, {ftInteger, 100000}, {ftString, S("x")}, none, none, none, none,
         {ftBlob, Bytes("x")}},
        {{ftLargeint, int64_t{1} << 40}, none, none, none, none, none, none, noBlob},
        {{ftInteger, 1}, {ftInteger, 100000}, none, none, none, none, none, noBlob},
        {{ftInteger, 1}, {ftInteger, 5}, {ftString, S("dup")}, none, none, none, none,
         {ftBlob, Bytes("y")}},
        {{ftString, S("6")}, {ftString, S("7")}, {ftInteger, 42}, {ftString, S("toolong")},
         {ftString, S("2.5")}, none, none, {ftBlob, Bytes("")}},
        {{ftInteger, 7}, {ftFloat, 3.75}, {ftBoolean, true}, {ftInteger, 9},
         {ftLargeint, int64_t{1} << 53}, {ftInteger, 7}, {ftFloat, -0.0},
         {ftBlob, Bytes(S(3000, 'b'))}},
        {{ftInteger, 8}, {ftInteger, -32768}, {ftString, S("five5")}, {ftString, S("four")},
         {ftFloat, -2.0}, {ftInteger, 0}, {ftFloat, 0.0}, {ftString, S("text")}},
        {{ftInteger, 9}, {ftInteger, 32768}, none, none, none, none, none, noBlob},
    };
    // clang-format on
    for (const std::vector<TSetting>& run : runs) {
        for (size_t i = 0; i < run.size(); ++i)
            Set(direct.Params().Items(static_cast<int>(i)), run[i]);
        const std::string got = Outcome(direct, "D");
        TQLMQuery plain(nullptr);
        plain.SetDatabaseName("DISK");
        plain.SetSQLText(Statement("E", insert));
        plain.SetParams(direct.Params());
        const QLMShortcuts::TScope off(false);
        EXPECT_EQ(got, Outcome(plain, "E"))
            << "with ID " << direct.Params().Items(0).Value().AsString();
    }
    EXPECT_EQ(TableRows("DISK", "D"), TableRows("DISK", "E"));
}

TEST_F(TQLMPreparedInsertTest, UnpreparingInsideATransactionClosesTheTable) {
    disk->StartTransaction();
    RunBoth({{ftInteger, 1}, {ftString, std::string("a")}, {ftBlob, {}}, {ftFloat, 1.0}});
    EXPECT_EQ(OpenTablesOfDisk("P"), 1) << "kept open for the next run";
    prepared.UnPrepare();
    EXPECT_EQ(OpenTablesOfDisk("P"), 0);
    disk->Commit(true);
    ExpectSameRows();
}

} // namespace
