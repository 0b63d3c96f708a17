// Results read the way an application reads them: by opening the query
// component over the statement's result cursor.

#include "tests/dbengine/sql/SqlRunTestSupport.h"

namespace {

using sqlrun::TSqlRunTest;

class TQLMQueryResultTest : public TSqlRunTest {
protected:
    TQLMQueryResultTest() {
        MakeTable("MEMORY", "T", {{"ID", ftInteger}, {"NAME", ftString, 10}, {"N", ftInteger}},
                  {{1, "Bert", 20}, {2, "Anna", 30}, {3, "Dora", 10}, {4, "Carl", 40}}, true);
    }

    // The rows of the opened query, as TSqlRunTest::Rows gives them.
    std::string OpenedRows(const std::string& sql) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetSQLText(sql);
        try {
            query.Open();
            std::string rows = RowsOf(query);
            query.Close();
            query.Open(); // reopening the prepared query shows the same rows
            EXPECT_EQ(RowsOf(query), rows) << sql;
            return rows;
        } catch (const EQLMException& e) {
            return "#" + std::to_string(e.NativeError());
        } catch (const Exception& e) {
            return e.Message();
        }
    }
};

TEST_F(TQLMQueryResultTest, OpenedQueryKeepsTheOrderAndNamesOfItsResult) {
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT name FROM t ORDER BY name DESC", "Dora; Carl; Bert; Anna"},
        {"SELECT id, n FROM t ORDER BY n", "3|10; 1|20; 2|30; 4|40"},
        {"SELECT name FROM t ORDER BY id DESC", "Carl; Dora; Anna; Bert"},
        {"SELECT name AS x FROM t ORDER BY name", "Anna; Bert; Carl; Dora"},
        {"SELECT name AS x, n AS y FROM t ORDER BY y DESC", "Carl|40; Anna|30; Bert|20; Dora|10"},
        {"SELECT DISTINCT name AS x FROM t ORDER BY x DESC", "Dora; Carl; Bert; Anna"},
        {"SELECT COUNT(*) FROM t, t AS u", "16"},
        {"SELECT COUNT(*) FROM t, t AS u WHERE t.id < u.id", "6"},
        // The probe hides the key column its condition reads.
        {"SELECT n FROM t INTERSECT SELECT n FROM t AS u WHERE id <> 1", "10; 30; 40"},
        {"SELECT n FROM t EXCEPT SELECT n FROM t AS u WHERE id > 2", "20; 30"},
    };
    for (const auto& [sql, rows] : cases)
        EXPECT_EQ(OpenedRows(sql), rows) << sql;
}

// The prepared query keeps its result across closing only while the values
// it ran with stand; a new value needs a new run.
TEST_F(TQLMQueryResultTest, ReopeningWithNewParameterValuesShowsTheNewRows) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    query.SetSQLText("SELECT name FROM t WHERE id = :id");
    query.Prepare();
    const std::pair<TVariant, const char*> runs[] = {{2, "Anna"},   {4, "Carl"},      {4, "Carl"},
                                                     {"3", "Dora"}, {TVariant(), ""}, {1, "Bert"}};
    for (const auto& [id, rows] : runs) {
        query.ParamByName("id").SetValue(id);
        query.Open();
        EXPECT_EQ(RowsOf(query), rows) << id.AsString();
        query.Close();
    }
    EXPECT_TRUE(query.Prepared());
}

} // namespace
