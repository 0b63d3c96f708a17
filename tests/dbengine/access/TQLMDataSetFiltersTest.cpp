/*
 * Tests how a dataset narrows its rows by filter text, by an OnFilterRecord handler and by the
 * Find, Locate and Lookup searches, on People datasets whose rows, as the expectations show, have
 * IDs 1, 2, 3… and names "A", "B", "C"…. Ids collects the IDs the dataset shows. TCaughtErrors
 * installs its own Application->OnException for as long as it lives, so exceptions a handler
 * raises during a scan are recorded rather than shown.
 */
#include "platform/app/TApplication.h"
#include "tests/dbengine/access/DataSetTestSupport.h"

using namespace accesstest;

namespace {

using TQLMDataSetFiltersTest = TDataSetTest;

// Collects what reaches the application's exception handler during a test.
class TCaughtErrors {
public:
    // Saves the current handler so the destructor can put it back. The lambda captures this, so
    // the object must outlive every exception reported while it is installed.
    TCaughtErrors() : saved_(Application->OnException) {
        Application->OnException = [this](TObject*, const Exception& e) {
            Messages.push_back(e.Message());
        };
    }
    ~TCaughtErrors() { Application->OnException = saved_; }
    // Holds the messages in the order they arrived; the failing-handler test compares it with a
    // snapshot taken before its scan.
    std::vector<std::string> Messages;

private:
    TExceptionEvent saved_;
};

} // namespace

TEST_F(TQLMDataSetFiltersTest, TheFilterTextGoesToTheCursorWhileFiltered) {
    auto dataSet = People(5);
    // The filter text is stored but has no effect until SetFiltered(true). With names A to E,
    // "NAME<>C" then drops only ID 3.
    dataSet->SetFilter("NAME<>C");
    EXPECT_EQ(Ids(*dataSet).size(), 5u) << "not in force before Filtered";
    dataSet->SetRecNo(4);
    // The cursor is on row 4, but turning filtering on moves it to the first row that passes.
    dataSet->SetFiltered(true);
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 1) << "filtering moves to the first row";
    EXPECT_EQ(Ids(*dataSet), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(dataSet->RecordCount(), 4);

    // With default options the lowercase "b" matches no row; once foCaseInsensitive is set, only
    // ID 2 ("B") passes.
    dataSet->SetFilter("name=b");
    EXPECT_EQ(Ids(*dataSet), std::vector<int>{}) << "case counts";
    dataSet->SetFilterOptions(foCaseInsensitive);
    EXPECT_EQ(Ids(*dataSet), std::vector<int>{2});
    dataSet->SetFilter("NAME=*");
    EXPECT_EQ(Ids(*dataSet).size(), 5u) << "a trailing '*' matches any beginning";
    // Once foNoPartialCompare is set, '*' no longer matches any beginning, so none of the five
    // names passes.
    dataSet->SetFilterOptions(foNoPartialCompare);
    EXPECT_EQ(Ids(*dataSet).size(), 0u);

    dataSet->SetFiltered(false);
    EXPECT_EQ(Ids(*dataSet).size(), 5u);
    // The filter fails as it is applied, and its message carries the cursor's native error code;
    // Filtered stays false afterwards.
    EXPECT_EQ(ErrorOf([&] {
                  dataSet->SetFilter("garbled");
                  dataSet->SetFiltered(true);
              }),
              "Test filter cannot read: garbled - Native error: 99999");
    EXPECT_FALSE(dataSet->Filtered()) << "a filter that fails to apply is not in force";
}

TEST_F(TQLMDataSetFiltersTest, OnFilterRecordSeesEachCandidateInTheFilterState) {
    auto dataSet = People(6);
    std::vector<TDataSetState> states;
    dataSet->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
        states.push_back(d->State());
        accept = d->FieldByName("ID").AsInteger() % 2 == 0;
    });
    // The dataset is not filtered yet, so the handler is never called and states stays empty.
    EXPECT_EQ(Ids(*dataSet).size(), 6u);
    EXPECT_TRUE(states.empty()) << "only a filtered dataset asks";

    dataSet->SetFiltered(true);
    // The handler accepts even IDs only, so 6 rows give 2, 4 and 6. While it is asked the state is
    // dsFilter, and afterwards the state is back to dsBrowse.
    EXPECT_EQ(Ids(*dataSet), (std::vector<int>{2, 4, 6}));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), dsFilter);
    EXPECT_EQ(dataSet->State(), dsBrowse);

    // Filtered is still true, but with no handler every row passes again.
    dataSet->SetOnFilterRecord(nullptr);
    EXPECT_EQ(Ids(*dataSet).size(), 6u);
}

TEST_F(TQLMDataSetFiltersTest, AFailingFilterHandlerReportsAndTheScanGoesOn) {
    auto dataSet = People(4);
    TCaughtErrors caught;
    // Both rows 2 and 3 throw. Row 2 sets accept to false first and is dropped; row 3 throws with
    // accept as it came in, and the result 1, 3, 4 shows that it is kept.
    dataSet->SetOnFilterRecord([](TDataSet* d, bool& accept) {
        const int id = d->FieldByName("ID").AsInteger();
        if (id == 2) {
            accept = false;
            throw Exception("row 2 is bad");
        }
        if (id == 3)
            throw Exception("row 3 is bad");
    });
    dataSet->SetFiltered(true);
    // Taken after SetFiltered, because turning filtering on already runs the handler; only
    // messages from the Ids scan below count against it.
    const std::vector<std::string> before = caught.Messages;
    EXPECT_EQ(Ids(*dataSet), (std::vector<int>{1, 3, 4})) << "each row keeps Accept as it stood";
    // At least one new message for each of rows 2 and 3. Rows are visited in order, so row 3's
    // message comes last.
    ASSERT_GE(caught.Messages.size(), before.size() + 2);
    EXPECT_EQ(caught.Messages.back(), "row 3 is bad");
}

TEST_F(TQLMDataSetFiltersTest, FindRecordSearchesWithTheFilterAndLeavesTheDataSetUnfiltered) {
    auto dataSet = People(6);
    // Find methods use the filter text without setting Filtered. Only ID 5 is named "E", so
    // FindNext after it fails and the cursor stays on row 5.
    dataSet->SetFilter("NAME=E");
    ASSERT_TRUE(dataSet->FindFirst());
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 5);
    EXPECT_TRUE(dataSet->Found());
    EXPECT_FALSE(dataSet->FindNext());
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 5) << "no match leaves the row";
    EXPECT_FALSE(dataSet->Filtered());
    EXPECT_EQ(dataSet->RecordCount(), 6);

    dataSet->SetFilter("NAME<>E");
    // "NAME<>E" passes every row but 5: FindLast lands on 6, and FindPrior skips 5 to reach 4.
    ASSERT_TRUE(dataSet->FindLast());
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 6);
    ASSERT_TRUE(dataSet->FindPrior());
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 4);
}

TEST_F(TQLMDataSetFiltersTest, LocateAndLookupSearchThroughTheCursor) {
    auto dataSet = People(4);
    dataSet->SetRecNo(2);
    // Searching from row 2, the case-insensitive search finds "C" at ID 3. The case-sensitive
    // search finds no "c" and leaves the cursor on 3.
    EXPECT_TRUE(dataSet->Locate("NAME", {"c"}, loCaseInsensitive));
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 3);
    EXPECT_FALSE(dataSet->Locate("NAME", {"c"}));
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 3);
    // With two key fields, the values follow the order of "ID;NAME".
    EXPECT_TRUE(dataSet->Locate("ID;NAME", {4, "D"}));
    EXPECT_EQ(dataSet->RecNo(), 4);

    dataSet->First();
    // Returns one value for each result field. A key that matches nothing (ID 9) gives a null
    // entry, and the cursor does not move either way.
    const std::vector<TVariant> found = dataSet->Lookup("ID", {2}, "NAME");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].AsString(), "B");
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 1) << "Lookup does not move";
    EXPECT_TRUE(dataSet->Lookup("ID", {9}, "NAME")[0].IsNull());
}
