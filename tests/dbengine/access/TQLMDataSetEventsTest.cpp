/*
 * Tests for the database record events raised by a dataset's inserts, updates and deletes.
 * Before-handlers receive the row values and may set abort. This makes the operation raise a
 * "blocked by database event" error and leave the stored rows unchanged. After-handlers see the
 * values that were written or removed. Handlers receive EventSender as the sender when it is set.
 * The provider-support methods are tested too. Row turns a value array into comma-joined text for
 * comparison.
 */
#include "dbengine/base/TQLMVariant.h"
#include "tests/dbengine/access/DataSetTestSupport.h"

using namespace accesstest;

namespace {

using TQLMDataSetEventsTest = TDataSetTest;

// Writes null values as "null"; the values 2 and "B" give "2,B".
std::string Row(const TQLMArrayOfTQLMVariant& values) {
    std::string text;
    for (const auto& value : values)
        text += (text.empty() ? "" : ",") + (value->IsNull() ? "null" : value->GetAsString());
    return text;
}

} // namespace

TEST_F(TQLMDataSetEventsTest, InsertEventsSeeTheNewRowAndMayBlockIt) {
    auto dataSet = People(1);
    std::vector<std::string> seen;
    database.BeforeInsertRecord = [&](TQLMDataSet* sender, const std::string& table,
                                      const TQLMArrayOfTQLMVariant& values, bool& abort) {
        // A "?" is appended if the sender is not the dataset doing the insert.
        seen.push_back("before " + table + " " + Row(values) +
                       (sender == dataSet.get() ? "" : "?"));
        // The insert is blocked when the second value, the name, is "X".
        abort = values[1]->GetAsString() == "X";
    };
    database.AfterInsertRecord = [&](TQLMDataSet*, const std::string&,
                                     const TQLMArrayOfTQLMVariant& values) {
        seen.push_back("after " + Row(values));
    };

    dataSet->AppendRecord({2, "B"});
    EXPECT_EQ(seen, (std::vector<std::string>{"before PEOPLE 2,B", "after 2,B"}));
    EXPECT_EQ(ErrorOf([&] {
                  dataSet->AppendRecord({3, "X"});
              }),
              "T1: Insert record is blocked by database event");
    // The blocked row is still pending after the error, so Cancel drops it. The table keeps the
    // original row plus "B".
    dataSet->Cancel();
    EXPECT_EQ(dataSet->Table().Rows.size(), 2u);
}

TEST_F(TQLMDataSetEventsTest, UpdateEventsSeeOldAndNewValues) {
    auto dataSet = People(2);
    std::vector<std::string> seen;
    database.BeforeUpdateRecord = [&](TQLMDataSet*, const std::string&,
                                      const TQLMArrayOfTQLMVariant& oldValues,
                                      const TQLMArrayOfTQLMVariant& newValues, bool& abort) {
        seen.push_back(Row(oldValues) + " -> " + Row(newValues));
        // An update that would leave the name null is blocked.
        abort = newValues[1]->IsNull();
    };
    dataSet->Edit();
    dataSet->FieldByName("NAME").SetAsString("Anna");
    dataSet->Post();
    EXPECT_EQ(seen, std::vector<std::string>{"1,A -> 1,Anna"});

    dataSet->Edit();
    dataSet->FieldByName("NAME").Clear();
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "T1: Update record is blocked by database event");
    dataSet->Cancel();
    // Refresh reads the stored row, which still holds the last posted name.
    dataSet->Refresh();
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "Anna");
}

TEST_F(TQLMDataSetEventsTest, DeleteEventsSeeTheRowAndMayKeepIt) {
    auto dataSet = People(3);
    // Record 2 is the row (2, "B").
    dataSet->SetRecNo(2);
    std::string before, after;
    bool keep = true;
    database.BeforeDeleteRecord = [&](TQLMDataSet*, const std::string&,
                                      const TQLMArrayOfTQLMVariant& values, bool& abort) {
        before = Row(values);
        // While keep is true the delete is blocked and all three rows stay.
        abort = keep;
    };
    database.AfterDeleteRecord = [&](TQLMDataSet*, const std::string&,
                                     const TQLMArrayOfTQLMVariant& values) { after = Row(values); };
    EXPECT_EQ(ErrorOf([&] { dataSet->Delete(); }),
              "T1: Delete record is blocked by database event");
    EXPECT_EQ(before, "2,B");
    EXPECT_EQ(dataSet->RecordCount(), 3);
    keep = false;
    dataSet->Delete();
    EXPECT_EQ(after, "2,B");
    EXPECT_EQ(Ids(*dataSet), (std::vector<int>{1, 3}));
}

TEST_F(TQLMDataSetEventsTest, EventsNameTheEventSender) {
    auto dataSet = People(0);
    auto query = std::make_unique<TQLMTestDataSet>(nullptr, PeopleTable());
    // With EventSender set, handlers receive that dataset as the sender instead of the one
    // posting.
    dataSet->EventSender = query.get();
    TQLMDataSet* sender = nullptr;
    database.AfterInsertRecord = [&](TQLMDataSet* s, const std::string&,
                                     const TQLMArrayOfTQLMVariant&) { sender = s; };
    // These report which database handlers are assigned; only the after-insert handler is set
    // here.
    EXPECT_TRUE(dataSet->HasAfterInsertRecordHandler());
    EXPECT_FALSE(dataSet->HasBeforeInsertRecordHandler());
    dataSet->AppendRecord({1, "A"});
    EXPECT_EQ(sender, query.get());
}

TEST_F(TQLMDataSetEventsTest, ProviderSupportAppliesUpdatesAndRunsTransactions) {
    auto dataSet = People(1);
    // With no OnUpdateRecord handler assigned, PSUpdateRecord returns false. A handler that sets
    // uaApplied makes it return true and gets the update kind passed through.
    EXPECT_FALSE(dataSet->PSUpdateRecord(ukModify, dataSet.get()));
    TUpdateKind kind = ukInsert;
    dataSet->OnUpdateRecord = [&](TDataSet*, TUpdateKind k, TUpdateAction& action) {
        kind = k;
        action = uaApplied;
    };
    EXPECT_TRUE(dataSet->PSUpdateRecord(ukDelete, dataSet.get()));
    EXPECT_EQ(kind, ukDelete);
    EXPECT_EQ(dataSet->PSGetQuoteChar(), " @ ");

    dataSet->Close();
    // Starting a provider transaction sets the dbfProvider flag, and ending it clears the
    // in-transaction state.
    dataSet->PSStartTransaction();
    EXPECT_TRUE(dataSet->DBFlag(dbfProvider));
    EXPECT_TRUE(dataSet->PSInTransaction());
    dataSet->PSEndTransaction(true);
    EXPECT_FALSE(dataSet->PSInTransaction());
    EXPECT_EQ(dataSet->Database(), nullptr) << "the last use flag gives the database back";
}
