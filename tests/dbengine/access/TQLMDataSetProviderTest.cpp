// Statements of a data provider run through a dataset on the MEMORY
// database: names quoted with " @ ", parameters marked "?".

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TField.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

#include <gtest/gtest.h>

namespace {

class TProviderTest : public tabletest::TTableTest {
protected:
    // Creates "Order Items" on the MEMORY database with rows 1 to 3 named n1 to n3, then closes
    // it, so each test starts with a closed table.
    TProviderTest() {
        RegisterSQLEngine();
        TQLMTable& people = Table("MEMORY", "Order Items");
        people.FieldDefs().Add("ID", ftInteger);
        people.FieldDefs().Add("Name", ftString, 20);
        people.CreateTable();
        people.Open();
        for (int id : {1, 2, 3})
            people.AppendRecord({id, "n" + std::to_string(id)});
        people.Close();
        // Records the text of every statement run on the database after rewriting, so tests can
        // compare exactly what ran.
        memory->BeforeExecuteSQL = [this](TQLMDataSet* query, bool&) {
            statements.push_back(dynamic_cast<TQLMQuery&>(*query).SQLText());
        };
    }

    TQLMTable& Provider() { return Table("MEMORY", "Order Items"); }

    // Names the parameters Param1, Param2… in list order. A statement's "?" marks take them by
    // position: the first mark gets the first value.
    static TQLMQueryParams Values(const std::vector<TVariant>& values) {
        TQLMQueryParams params;
        for (const TVariant& value : values)
            params.Add("Param" + std::to_string(params.Count() + 1)).SetValue(value);
        return params;
    }

    std::vector<std::string> statements;
};

TEST_F(TProviderTest, StatementsAreRewrittenTokenByToken) {
    struct Case {
        const char* sql;
        const char* converted;
    };
    // " @ " pairs become brackets, single-quoted strings become double-quoted with '' undone, and
    // comments are dropped. Tokens are joined by single spaces, and each statement ends in "
    // ;\r\n", with empty ones dropped. A lone "@" or an unclosed quote passes through as written.
    const Case cases[] = {
        {"DELETE FROM @ T @ WHERE ID = ?", "DELETE FROM [T] WHERE ID = ? ;\r\n"},
        {"select 'it''s',\"say \"\"hi\"\"\" from [a]]b]", //
         "select \"it's\" , \"say \"\"hi\"\"\" from [a]]b] ;\r\n"},
        {"UPDATE  @ Order Items @  SET n=n+1.5e-3 -- why\n WHERE x>=:x;;\n/* gone */ COMMIT;",
         "UPDATE [Order Items] SET n = n + 1.5e-3 WHERE x >= :x ;\r\nCOMMIT ;\r\n"},
        {"a @ b", "a @ b ;\r\n"},
        {"x = 'open", "x = 'open ;\r\n"},
    };
    TQLMTable& table = Provider();
    for (const Case& c : cases)
        EXPECT_EQ(table.ConvertProviderQuotes(c.sql), c.converted) << c.sql;
}

TEST_F(TProviderTest, ADeleteRunsWithTheNameInBracketsAndTheParameterRenamed) {
    TQLMTable& table = Provider();
    EXPECT_EQ(table.PSExecuteStatement("DELETE FROM  @ Order Items @  WHERE ID = ?", Values({2})),
              1);
    ASSERT_EQ(statements.size(), 1u);
    // The "?" became ":P0". The table was closed before the call, so afterwards the provider flag
    // is off and the table holds no database.
    EXPECT_EQ(statements[0], "DELETE FROM [Order Items] WHERE ID = :P0 ;\r\n");
    EXPECT_FALSE(table.DBFlag(dbfProvider));
    EXPECT_EQ(table.Database(), nullptr) << "the dataset gives its database back";

    table.Open();
    EXPECT_EQ(Column(table, "ID"), (std::vector<std::string>{"1", "3"}));
}

TEST_F(TProviderTest, ParametersFollowTheMarksInOrder) {
    TQLMTable& table = Provider();
    table.Open();
    // ID 3 matches the first condition and ID 1 ('n1') the second, so 2 rows change. The quote in
    // "it's" travels as a parameter value, not as SQL text.
    EXPECT_EQ(
        table.PSExecuteStatement("UPDATE @ Order Items @ SET Name = ? WHERE ID = ? OR Name = 'n1'",
                                 Values({"it's", 3})),
        2);
    EXPECT_TRUE(table.Active());
    // The table was open before the call, so the provider use must not close it or drop its hold
    // on the database.
    EXPECT_TRUE(table.DBFlag(dbfOpened)) << "the dataset's own use of the database stays";
    table.Refresh();
    EXPECT_EQ(Column(table, "Name"), (std::vector<std::string>{"it's", "n2", "it's"}));
}

TEST_F(TProviderTest, MoreMarksThanValuesIsRefusedAndNothingRuns) {
    TQLMTable& table = Provider();
    // Two marks and one value: the call is refused before any statement runs, so statements stays
    // empty and all 3 rows remain.
    EXPECT_NE(tabletest::ErrorOf([&] {
                  table.PSExecuteStatement("DELETE FROM @ Order Items @ WHERE ID = ? OR ID = ?",
                                           Values({1}));
              }).find("more \"?\" parameters than the 1 values"),
              std::string::npos);
    EXPECT_TRUE(statements.empty());
    EXPECT_FALSE(table.DBFlag(dbfProvider));
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3);
}

} // namespace
