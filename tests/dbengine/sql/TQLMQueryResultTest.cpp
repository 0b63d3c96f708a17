// Results read the way an application reads them: by opening the query
// component over the statement's result cursor.

#include "dbengine/base/QLMShortcuts.h"
#include "platform/data/TDataLink.h"
#include "platform/data/TDataSource.h"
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

// The fields an application sees, as "NAME type size" with "!" for a
// required one.
std::string FieldsOf(const TDataSet& data) {
    std::string text;
    for (int i = 0; i < data.FieldDefs().Count(); ++i) {
        const TFieldDef& def = data.FieldDefs().Items(i);
        text += (i > 0 ? "; " : "") + def.Name + " " + FieldTypeName(def.DataType) + " " +
                std::to_string(def.Size) + (def.Required ? "!" : "");
    }
    return text;
}

// The first opening takes the fields from the run, a reopening of the
// prepared query from its kept result: both show the same.
TEST_F(TQLMQueryResultTest, EveryOpeningShowsTheSameFields) {
    const struct {
        const char* sql;
        bool live;
        const char* fields;
    } cases[] = {
        {"SELECT id, name FROM t WHERE id = 2", false, "id Integer 0; name String 10"},
        {"SELECT name AS x, n * 2 AS y FROM t ORDER BY y", false, "x String 10; y Largeint 0"},
        {"SELECT DISTINCT name FROM t WHERE id > 1", false, "name String 10"},
        {"SELECT n, n AS n_1, id AS n, n FROM t", false,
         "n Integer 0; n_1 Integer 0; ID Integer 0; ID_1 Integer 0"},
        {"SELECT * FROM t WHERE id = 3", true, "ID Integer 0; NAME String 10; N Integer 0"},
        {"SELECT n, id FROM t", true, "n Integer 0; id Integer 0"},
    };
    for (const auto& c : cases) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetRequestLive(c.live);
        query.SetSQLText(c.sql);
        query.Open();
        EXPECT_EQ(FieldsOf(query), c.fields) << c.sql;
        EXPECT_EQ(query.FieldCount(), query.FieldDefs().Count()) << c.sql;
        const std::string rows = RowsOf(query);
        query.Close();
        query.Open();
        EXPECT_EQ(FieldsOf(query), c.fields) << c.sql << " reopened";
        EXPECT_EQ(RowsOf(query), rows) << c.sql << " reopened";
        EXPECT_EQ(query.ResultReadOnly(), !c.live) << c.sql;
    }
}

// A row as "ID|VAL#RecNo".
std::string RowAt(TDataSet& data) {
    const TField& val = data.Fields(1);
    return data.Fields(0).AsString() + "|" + (val.IsNull() ? "NULL" : val.AsString()) + "#" +
           std::to_string(data.RecNo());
}

// The result of a range by the key read the ways an application reads it:
// forwards, backwards, and by the bookmark of each row after moving away;
// each gives the rows, order and record numbers of a full scan of the same
// condition (behind an OR that no index serves). The rows are stored out of
// key order; the result is large enough to grow its rows in memory many
// times.
TEST_F(TQLMQueryResultTest, RangeResultsReadBackAsAFullScanWhicheverWayTheyAreRead) {
    constexpr int kRows = 600;
    std::vector<std::vector<TVariant>> rows;
    for (int i = 0; i < kRows; ++i) {
        const int id = (i * 257) % kRows;
        rows.push_back({id, id % 7 == 2 ? TVariant() : TVariant(id * 3)});
    }
    const struct {
        const char* condition;
        int count;
    } cases[] = {
        {"ID >= 100 AND ID < 400", 300}, {"ID > 590", 9},          {"ID <= 0", 1},
        {"ID >= 60 AND ID < 60", 0},     {"ID > 5 AND ID < 8", 2}, {"ID >= 0", kRows},
    };
    const auto read = [](const std::string& database, const std::string& sql,
                         std::vector<std::string>(&ways)[3]) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName(database);
        query.SetSQLText(sql);
        query.Open();
        std::vector<TBookmark> bookmarks;
        for (query.First(); !query.Eof(); query.Next()) {
            ways[0].push_back(RowAt(query));
            bookmarks.push_back(query.GetBookmark());
        }
        for (query.Last(); !query.Bof(); query.Prior())
            ways[1].insert(ways[1].begin(), RowAt(query));
        ways[2].resize(bookmarks.size());
        for (size_t i = bookmarks.size(); i-- > 0;) {
            (i % 2 ? query.First() : query.Last());
            query.GotoBookmark(bookmarks[i]);
            ways[2][i] = RowAt(query);
        }
        EXPECT_EQ(query.RecordCount(), static_cast<int>(bookmarks.size())) << sql;
        query.Close();
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        MakeTable(database, "R", {{"ID", ftInteger}, {"VAL", ftInteger}}, rows, true);
        for (const auto& c : cases) {
            const std::string select = "SELECT ID, VAL FROM R WHERE ";
            std::vector<std::string> ranged[3];
            std::vector<std::string> scanned[3];
            read(database, select + c.condition, ranged);
            read(database, select + "(" + c.condition + ") OR 1 = 0", scanned);
            const std::string what = std::string(database) + ": " + c.condition;
            EXPECT_EQ(scanned[0].size(), static_cast<size_t>(c.count)) << what;
            for (int way = 0; way < 3; ++way) {
                EXPECT_EQ(ranged[way], scanned[0]) << what << ", way " << way;
                EXPECT_EQ(scanned[way], scanned[0]) << what << ", way " << way;
            }
        }
    }
}

// Notes what reaches a data source of the result: each browse check and
// each scroll, with the row it then shows.
class TNotingLink : public TDataLink {
public:
    std::vector<std::string> log;

protected:
    void CheckBrowseMode() override { log.push_back("check"); }
    void DataSetScrolled() override { log.push_back("scroll " + DataSet()->Fields(0).AsString()); }
};

// Each step through a result, forwards, backwards and past either end, runs
// the scroll events and, when the result has a data source, tells it.
TEST_F(TQLMQueryResultTest, StepsThroughAResultRunTheScrollEventsAndReachItsDataSource) {
    for (const bool withSource : {false, true}) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetSQLText("SELECT ID, NAME FROM T WHERE ID >= 2");
        TDataSource source(nullptr);
        TNotingLink link;
        if (withSource) {
            source.SetDataSet(&query);
            link.SetDataSource(&source);
        }
        std::vector<std::string> events;
        query.BeforeScroll = [&](TDataSet* d) {
            events.push_back("before " + d->Fields(0).AsString());
        };
        query.AfterScroll = [&](TDataSet* d) {
            events.push_back("after " + d->Fields(0).AsString());
        };
        query.Open();
        events.clear();
        link.log.clear();
        for (query.First(); !query.Eof(); query.Next()) {
        }
        while (!query.Bof())
            query.Prior();
        EXPECT_EQ(events, (std::vector<std::string>{"before 2", "after 2", "before 2", "after 3",
                                                    "before 3", "after 4", "before 4", "after 4",
                                                    "before 4", "after 3", "before 3", "after 2",
                                                    "before 2", "after 2"}));
        const std::vector<std::string> told{
            "check",    "scroll 2", "check",    "scroll 3", "check",    "scroll 4", "check",
            "scroll 4", "check",    "scroll 3", "check",    "scroll 2", "check",    "scroll 2"};
        EXPECT_EQ(link.log, withSource ? told : std::vector<std::string>{});
        query.Close();
    }
}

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

// BLOB values come into a result as the dataset copies them, whether the
// row goes through the dataset or straight into the result table: bytes
// of every value, empty and null ones, repeated and reordered columns,
// rows that pass a condition, a result with an index of its own.
TEST_F(TQLMQueryResultTest, BlobValuesOfAResultAreTheStoredOnes) {
    std::string big(3000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    const std::vector<std::vector<TVariant>> rows = {
        {1, big}, {2, std::string("")}, {3, TVariant()}, {4, std::string("x")}, {5, big + "y"}};
    for (const char* database : {"MEMORY", "DISK"})
        MakeTable(database, "B", {{"ID", ftInteger}, {"DATA", ftBlob}}, rows);
    // The big values shown by their length and last byte.
    const auto summary = [](const std::string& text) {
        std::string shown;
        size_t from = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != '|' && text[i] != ';')
                continue;
            if (text[from] == ' ')
                shown += text[from++]; // after a row's ";"
            const std::string value = text.substr(from, i - from);
            shown += value.size() > 100 ? std::to_string(value.size()) + "@" + value.back() : value;
            if (i < text.size())
                shown += text[i];
            from = i + 1;
        }
        return shown;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ID, DATA FROM B", "1|3000@j; 2|NULL; 3|NULL; 4|x; 5|3001@y"},
        {"SELECT DATA, ID, DATA AS D2 FROM B WHERE ID <> 4",
         "3000@j|1|3000@j; NULL|2|NULL; NULL|3|NULL; 3001@y|5|3001@y"},
        {"SELECT ID, DATA FROM B WHERE ID > 3 ORDER BY ID DESC", "5|3001@y; 4|x"},
        {"SELECT C.DATA, B.ID FROM B, B AS C WHERE C.ID = B.ID + 3", "x|1; 3001@y|2"},
    };
    for (const char* database : {"MEMORY", "DISK"}) {
        for (const auto& [sql, expected] : cases) {
            std::string plain;
            {
                QLMShortcuts::TScope off(false);
                plain = Rows(sql, database);
            }
            EXPECT_EQ(summary(Rows(sql, database)), expected) << database << ": " << sql;
            EXPECT_EQ(Rows(sql, database), plain) << database << ": " << sql;
        }
    }
}

// An open result keeps the BLOB values its rows had when it opened, while
// the table they came from is changed, emptied and dropped.
TEST_F(TQLMQueryResultTest, AnOpenResultKeepsItsBlobValuesWhileTheTableChanges) {
    const std::string big(2000, 'q');
    for (const bool shortcuts : {true, false}) {
        QLMShortcuts::TScope scope(shortcuts);
        MakeTable("DISK", "B", {{"ID", ftInteger}, {"DATA", ftBlob}},
                  {{1, big}, {2, std::string("two")}, {3, TVariant()}});
        TQLMQuery query(nullptr);
        query.SetDatabaseName("DISK");
        query.SetSQLText("SELECT ID, DATA FROM B");
        query.Open();
        const std::string opened = RowsOf(query);
        EXPECT_EQ(opened, "1|" + big + "; 2|two; 3|NULL");
        const char* const changes[] = {"UPDATE B SET DATA = 'new' WHERE ID = 2",
                                       "DELETE FROM B WHERE ID = 1", "DELETE FROM B",
                                       "DROP TABLE B"};
        for (const char* change : changes) {
            EXPECT_NE(Exec(change, "DISK").front(), '#') << change;
            EXPECT_EQ(RowsOf(query), opened) << change << (shortcuts ? "" : ", shortcuts off");
        }
        query.Close();
    }
}

} // namespace
