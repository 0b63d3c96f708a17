// Changes to every row of a dataset at once go through the engine cursor,
// which works in the dataset's row buffer: that buffer must still be alive
// whatever the dataset did before (opening, reading, posting, cancelling).

#include "dbengine/base/TQLMVariant.h"
#include "platform/data/TField.h"
#include "tests/dbengine/access/TQLMTableTestSupport.h"

namespace {

// The fixture runs once for each database name passed to Table: "MEMORY" and "DISK".
class TQLMDataSetAllRecordsTest : public tabletest::TTableTest,
                                  public ::testing::WithParamInterface<const char*> {
protected:
    // Builds T with a primary key on ID and rows (1, "row 1", 10), (2, "row 2", 20) and (3, "row
    // 3", 30). It closes T so that each step starts by opening it.
    TQLMTable& MakeTable() {
        TQLMTable& table = Table(GetParam(), "T");
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("NAME", ftString, 30);
        table.FieldDefs().Add("N", ftInteger);
        table.IndexDefs().Add("PK", "ID", ixPrimary);
        table.CreateTable();
        table.Open();
        for (int id = 1; id <= 3; ++id)
            table.AppendRecord({id, "row " + std::to_string(id), id * 10});
        table.Close();
        return table;
    }

    // Sets NAME on every row to the same string and returns the count that UpdateAllRecords
    // reports.
    static int64_t SetAll(TQLMTable& table, const std::string& name) {
        TQLMVariant value(bftString);
        value.SetAsString(name);
        return table.UpdateAllRecords({"NAME"}, {&value});
    }
};

TEST_P(TQLMDataSetAllRecordsTest, WorkOnAFreshRowBufferAfterAnyStep) {
    TQLMTable& table = MakeTable();
    // The steps share one table and their effects add up. The edit sets N of row 1 to 11 and the
    // insert adds row 4, while the cancelled insert adds nothing. That is why the final N column
    // reads 11, 20, 30, 40.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"open", [&] { table.Open(); }},
        {"read to the end",
         [&] {
             table.Open();
             table.Last();
             table.Prior();
         }},
        {"locate",
         [&] {
             table.Open();
             EXPECT_TRUE(table.Locate("N", {TVariant(20)}, 0));
         }},
        {"post an edit",
         [&] {
             table.Open();
             table.Edit();
             table.FieldByName("N").SetAsInteger(11);
             table.Post();
         }},
        {"post an insert",
         [&] {
             table.Open();
             table.AppendRecord({4, "row 4", 40});
         }},
        {"cancel an insert",
         [&] {
             table.Open();
             table.Append();
             table.FieldByName("ID").SetAsInteger(9);
             table.Cancel();
         }},
    };
    for (const auto& [what, step] : steps) {
        step();
        const std::string name = std::string("after ") + what;
        // Every row must be changed, so the count must equal RecordCount and each NAME must read
        // "after <step>".
        EXPECT_EQ(SetAll(table, name), table.RecordCount()) << what;
        for (const std::string& value : Column(table, "NAME"))
            EXPECT_EQ(value, name) << what;
        // Closing here lets the next step start from Open.
        table.Close();
    }
    table.Open();
    EXPECT_EQ(Column(table, "N"), (std::vector<std::string>{"11", "20", "30", "40"}));
    // All four rows go, and DeleteAllRecords returns how many it removed.
    EXPECT_EQ(table.DeleteAllRecords(), 4);
    EXPECT_EQ(table.RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMDataSetAllRecordsTest, ::testing::Values("MEMORY", "DISK"));

} // namespace
