// Parameters stand for their values wherever an expression may stand: in a
// SELECT list (also of INSERT ... SELECT), in SET and in WHERE, on tables of
// either database. INSERT ... SELECT fills each field from the result column
// of its name, and a column without such a name (a computed one without
// alias) by its place.

#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <string>

namespace {

using sqlrun::TSqlRunTest;

class TQLMSQLParameterTest : public TSqlRunTest {
protected:
    TQLMSQLParameterTest() {
        for (const char* database : {"MEMORY", "DISK"}) {
            MakeTable(database, "R", {{"ID", ftInteger}, {"S", ftString, 10}},
                      {{1, "r1"}, {2, "r2"}, {3, "r3"}}, true);
            MakeTable(database, "T", {{"ID", ftInteger}, {"S", ftString, 10}}, {}, true);
        }
    }

    // A query of `sql` on `database` with the parameter P set to 2.
    static void WithP(TQLMQuery& query, const std::string& sql, const std::string& database) {
        query.SetDatabaseName(database);
        query.SetSQLText(sql);
        query.ParamByName("P").SetValue(TVariant(2));
    }

    // Runs `sql` with P; the rows affected, or the error with its text.
    static std::string RunWithP(const std::string& sql, const std::string& database) {
        TQLMQuery query(nullptr);
        WithP(query, sql, database);
        try {
            query.ExecSQL();
            return std::to_string(query.RowsAffected());
        } catch (const EQLMException& e) {
            return "#" + std::to_string(e.NativeError()) + " " + e.Message();
        }
    }

    // The result rows of `sql` with P.
    std::string RowsWithP(const std::string& sql, const std::string& database) {
        TQLMQuery query(nullptr);
        WithP(query, sql, database);
        query.Open();
        std::string rows = RowsOf(query);
        query.Close();
        return rows;
    }
};

struct TChange {
    const char* sql;
    const char* affected;
    const char* table; // the table the statement changes
    const char* rows;  // its rows afterwards
};

const TChange kChanges[] = {
    {"INSERT INTO T SELECT ID + :P * 10, S FROM R", "3", "T", "21|r1; 22|r2; 23|r3"},
    {"INSERT INTO T (ID, S) SELECT :P * ID, S || :P FROM R WHERE ID < :P", "1", "T", "2|r12"},
    {"INSERT INTO T SELECT ID, S FROM R WHERE ID = :P", "1", "T", "2|r2"},
    {"INSERT INTO T SELECT S, ID FROM R WHERE ID = :P", "1", "T", "2|r2"},
    {"INSERT INTO T (S, ID) SELECT 'x' || :P, :P + 7 FROM R WHERE ID = 1", "1", "T", "9|x2"},
    {"INSERT INTO T SELECT ID + :P * 10 AS ID, 's' FROM R WHERE ID = 1", "1", "T", "21|s"},
    {"INSERT INTO T (ID, S) SELECT MAX(ID) + :P, 'm' FROM R", "1", "T", "5|m"},
    {"UPDATE R SET S = :P * 2", "3", "R", "1|4; 2|4; 3|4"},
    {"UPDATE R SET ID = ID + :P * 10 WHERE ID >= :P", "2", "R", "1|r1; 22|r2; 23|r3"},
    {"DELETE FROM R WHERE ID + 1 > :P", "2", "R", "1|r1"},
};

TEST_F(TQLMSQLParameterTest, StatementsThatChangeRowsUseTheValues) {
    for (const char* database : {"MEMORY", "DISK"})
        for (const TChange& change : kChanges) {
            EXPECT_EQ(RunWithP(change.sql, database), change.affected)
                << change.sql << " on " << database;
            EXPECT_EQ(TableRows(database, change.table), change.rows)
                << change.sql << " on " << database;
            Exec("DELETE FROM T; DELETE FROM R", database);
            Exec("INSERT INTO R VALUES (1, 'r1'); INSERT INTO R VALUES (2, 'r2'); "
                 "INSERT INTO R VALUES (3, 'r3')",
                 database);
        }
}

struct TSelection {
    const char* sql;
    const char* rows;
};

const TSelection kSelections[] = {
    {"SELECT :P + 1 FROM R", "3; 3; 3"},
    {"SELECT ID, ID * :P AS D FROM R", "1|2; 2|4; 3|6"},
    {"SELECT S FROM R WHERE ID = :P", "r2"},
    {"SELECT SUM(ID) + :P FROM R", "8"},
    {"SELECT ID FROM R WHERE ID * :P > 3", "2; 3"},
};

TEST_F(TQLMSQLParameterTest, SelectionsUseTheValues) {
    for (const char* database : {"MEMORY", "DISK"})
        for (const TSelection& selection : kSelections)
            EXPECT_EQ(RowsWithP(selection.sql, database), selection.rows)
                << selection.sql << " on " << database;
}

} // namespace
