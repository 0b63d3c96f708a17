// A query whose parameters come from a master table, end to end on the
// MEMORY database.

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TDataSource.h"
#include "platform/data/TField.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Master M (MID 1..3), detail D (MID, N) with two rows for 1, none for 2,
// one for 3; the query shows the detail rows of the master's row.
class TQueryMasterTest : public tabletest::TTableTest {
protected:
    // Master M is left open on its first row while D is filled and closed, so the query opens D
    // itself; :MID then takes its value from the master through source.
    TQueryMasterTest() : master(Table("MEMORY", "M")) {
        RegisterSQLEngine();
        master.FieldDefs().Add("MID", ftInteger);
        master.CreateTable();
        master.Open();
        for (int id : {1, 2, 3})
            master.AppendRecord({id});
        TQLMTable& detail = Table("MEMORY", "D");
        detail.FieldDefs().Add("MID", ftInteger);
        detail.FieldDefs().Add("N", ftString, 10);
        detail.CreateTable();
        detail.Open();
        // MID 1 has rows a and b, MID 2 none and MID 3 c, so with ORDER BY N the query shows "ab",
        // "" and "c" in turn.
        for (auto [id, n] : {std::pair{1, "a"}, {1, "b"}, {3, "c"}})
            detail.AppendRecord({id, n});
        detail.Close();
        // The master sits on MID 1 before it is linked, so the first Open shows "ab".
        master.First();
        source.SetDataSet(&master);
        query.SetName("Detail");
        query.SetDatabaseName("MEMORY");
        query.SetSQLText("SELECT MID, N FROM D WHERE MID = :MID ORDER BY N");
    }
    ~TQueryMasterTest() override { query.Close(); }

    // Joins the N values of every row the query now shows, starting from its first row, e.g. "ab"
    // while the master is on MID 1.
    std::string Shown() {
        std::string shown;
        for (query.First(); !query.Eof(); query.Next())
            shown += query.FieldByName("N").AsString();
        return shown;
    }

    // Held by reference, as Table returns it.
    TQLMTable& master;
    TDataSource source{nullptr};
    TQLMQuery query{nullptr};
};

TEST_F(TQueryMasterTest, TheQueryFollowsTheMastersRows) {
    query.SetDataSource(&source);
    query.Prepare(); // a prepared query keeps its result, yet must follow
    query.Open();
    EXPECT_EQ(Shown(), "ab");
    // Moving the master to MID 2 makes the query run again with the new value, which gives no
    // rows.
    master.Next();
    EXPECT_EQ(Shown(), "");
    master.Last();
    EXPECT_EQ(Shown(), "c");
    EXPECT_FALSE(query.Params().Items(0).Bound()) << "the next row's value is read again";

    // While the master's controls are disabled its moves do not reach the query; EnableControls
    // passes on the current row, MID 1.
    master.DisableControls();
    master.First();
    EXPECT_EQ(Shown(), "c") << "held back while the master's controls are disabled";
    master.EnableControls();
    EXPECT_EQ(Shown(), "ab");

    // Closing the master leaves the rows shown last; once it is reopened, moving it links again.
    master.Close();
    EXPECT_EQ(Shown(), "ab") << "a closed master leaves the rows alone";
    master.Open();
    master.Last();
    EXPECT_EQ(Shown(), "c");
}

TEST_F(TQueryMasterTest, ABoundParameterIsNotTakenFromTheMaster) {
    query.SetDataSource(&source);
    // A value set by hand binds MID, so later moves of the master leave the rows as they are.
    query.ParamByName("MID").SetValue(3);
    query.Open();
    EXPECT_EQ(Shown(), "c");
    master.Next();
    EXPECT_EQ(Shown(), "c");
}

TEST_F(TQueryMasterTest, TheQuerysEditIsPostedBeforeTheMasterMoves) {
    // A live result is asked for so that the query's rows can be edited.
    query.SetRequestLive(true);
    query.SetSQLText("SELECT MID, N FROM D WHERE MID = :MID");
    query.SetDataSource(&source);
    query.Open();
    ASSERT_TRUE(query.CanModify());
    query.Edit();
    query.FieldByName("N").SetAsString("z");
    // Moving the master must post the pending edit first; back on MID 1, "zb" shows the edit of a
    // to z was kept.
    master.Next();
    master.First();
    EXPECT_EQ(Shown(), "zb");
}

TEST_F(TQueryMasterTest, LinkFieldsAndCircularLinks) {
    // Both vectors start with one null entry, so empty results show that GetDetailLinkFields
    // clears them.
    std::vector<TField*> masterFields{nullptr}, detailFields{nullptr};
    query.GetDetailLinkFields(masterFields, detailFields);
    EXPECT_TRUE(masterFields.empty() && detailFields.empty()) << "no master";

    query.SetSQLText("SELECT MID, N FROM D WHERE MID = :MID OR N = :N");
    query.SetDataSource(&source);
    // N is bound by hand, so only MID is taken from the master and the link fields are MID on each
    // side.
    query.ParamByName("N").SetValue("c");
    query.Open();
    query.GetDetailLinkFields(masterFields, detailFields);
    EXPECT_EQ(masterFields, (std::vector<TField*>{&master.FieldByName("MID")}));
    EXPECT_EQ(detailFields, (std::vector<TField*>{&query.FieldByName("MID")}));

    TDataSource own(nullptr);
    // own shows the query itself, so making it the query's source would form a loop; that is
    // refused with the query's name in the message, and source stays in place.
    own.SetDataSet(&query);
    EXPECT_NE(tabletest::ErrorOf([&] {
                  query.SetDataSource(&own);
              }).find("Detail: Circular datalinks are not allowed"),
              std::string::npos);
    EXPECT_EQ(query.DataSource(), &source);

    // A parameter with no matching master field makes Open fail with an error that names it.
    query.SetSQLText("SELECT MID FROM D WHERE MID = :Missing");
    EXPECT_NE(tabletest::ErrorOf([&] { query.Open(); }).find("Missing"), std::string::npos);
}

} // namespace
