/*
 * Tests for CopyDataSetRecords, which copies every row of any dataset into an engine table,
 * matching fields by name and reporting progress through a hook. Problems are written to a log
 * string. Helpers build an in-memory source with an extra column and render a dataset as text. The
 * fixture creates a destination ordered Name, ID, Note and records each progress call. It also
 * sets abort once a percent reaches abortAt. The tests cover progress steps, abort, bad values,
 * rejected posts, autoincrement tracking and a source that fails mid-read.
 */
#include "dbengine/access/QLMRecordCopy.h"

#include "platform/data/TMemoryTable.h"
#include "tests/dbengine/access/QLMLocalDataSetSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace accesstest {
namespace {

// Source rows kept by the framework's in-memory driver: copying works from
// any dataset, not only from the engine's.
std::unique_ptr<TMemoryTable> Source(const std::vector<std::vector<TVariant>>& rows) {
    auto table = std::make_unique<TMemoryTable>(nullptr);
    table->FieldDefs().Add("ID", ftInteger);
    table->FieldDefs().Add("Name", ftString, 20);
    table->FieldDefs().Add("Extra", ftString, 5); // the destination has no such column
    table->Open();
    for (const auto& row : rows)
        table->AppendRecord(row);
    // The cursor is left on the first row; the first test moves it from here and checks that the
    // copy puts it back.
    table->First();
    return table;
}

// Row i is (i, "name"+i, "x"), so a count of 2 gives (1, name1, x) and (2, name2, x); a count of
// zero gives no rows.
std::vector<std::vector<TVariant>> Numbered(int count) {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, "name" + std::to_string(i), "x"});
    return rows;
}

// Joins each row's fields with "|" in the dataset's own field order, writing null fields as
// "null". It reads from First to Eof, so the cursor ends at Eof. Source row (1, name1, x) shows up
// in the destination as "name1|1|null": Extra has no target and Note has no source.
std::vector<std::string> Rows(TDataSet& dataSet) {
    std::vector<std::string> rows;
    dataSet.First();
    while (!dataSet.Eof()) {
        std::string row;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            row += (i ? "|" : "") + (dataSet.Fields(i).IsNull() ? std::string("null")
                                                                : dataSet.Fields(i).AsString());
        rows.push_back(row);
        dataSet.Next();
    }
    return rows;
}

// A source whose n-th forward read (counting from First) fails.
class TFailingSource : public TMemoryTable {
public:
    TFailingSource() : TMemoryTable(nullptr) {}
    // Zero turns the failure off.
    int failAt = 0;

protected:
    // The read counter restarts at every First, so failAt counts forward reads since the latest
    // return to the top.
    void InternalFirst() override {
        reads_ = 0;
        TMemoryTable::InternalFirst();
    }
    // Only gmNext fetches are counted, and only the fetch whose count equals failAt throws. Later
    // fetches pass through because the counter has already moved past failAt.
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override {
        if (failAt > 0 && mode == gmNext && ++reads_ == failAt)
            throw Exception("disk gone");
        return TMemoryTable::GetRecord(buffer, mode);
    }

private:
    int reads_ = 0;
};

class QLMRecordCopyTest : public ::testing::Test {
protected:
    // Name before ID: fields are matched by name, not by position.
    std::unique_ptr<TQLMLocalTableDataSet>
    Destination(const std::vector<TQLMTestIndex>& indexes = {}, bool primaryKey = false) {
        TQLMConstraintDefs constraints;
        if (primaryKey)
            AddKeyConstraint(constraints, "PK", "PK", {"ID"}, true);
        // The columns are in a different order from the source, and Note has no source column, so
        // every copied row has a null Note.
        const std::string table =
            tables.Create({{"Name", aftString, 20}, {"ID", aftInteger}, {"Note", aftString, 10}},
                          indexes, constraints);
        auto dataSet = tables.Open(table);
        // The hook sets abort once a percent reaches abortAt. The default of 1000 is never
        // reached, because reports run from 0 to 100.
        dataSet->OnProgressHook = [this](double percent, TQLMTableOperation operation,
                                         bool& abort) {
            progress.push_back(percent);
            operations.push_back(operation);
            abort = percent >= abortAt;
        };
        return dataSet;
    }

    TQLMMemoryTables tables;
    std::vector<double> progress;
    std::vector<TQLMTableOperation> operations;
    double abortAt = 1000;
    // Starting from "stale" shows that the copy replaces the log rather than appending to it: an
    // error-free copy leaves it empty.
    std::string log = "stale";
};

TEST_F(QLMRecordCopyTest, CopiesEveryRecordByFieldNameAndReportsEachTenthOfTen) {
    auto source = Source(Numbered(10));
    // MoveBy(3) moves the source from ID 1 to ID 4; the check at the end expects it back on ID 4.
    source->MoveBy(3);
    auto destination = Destination();
    CopyDataSetRecords(*source, *destination, false, tbopCopy, log);

    EXPECT_EQ(log, "");
    const auto rows = Rows(*destination);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "name1|1|null");
    EXPECT_EQ(rows[9], "name10|10|null");
    // Ten records give twelve reports. There is 0 at the start, then one after each record in
    // steps of 100/10 = 10, then a closing 100.
    EXPECT_EQ(progress, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
    EXPECT_EQ(operations.front(), tbopCopy);
    EXPECT_EQ(source->FieldByName("ID").AsInteger(), 4) << "the source is back where it was";
}

// With no records there are no per-record reports, only the opening 0 and the closing 100.
TEST_F(QLMRecordCopyTest, AnEmptySourceReportsStartAndEndOnly) {
    auto source = Source({});
    auto destination = Destination();
    CopyDataSetRecords(*source, *destination, false, tbopImport, log);
    EXPECT_EQ(log, "");
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));
    EXPECT_TRUE(Rows(*destination).empty());
    EXPECT_TRUE(source->IsEmpty());
}

// Passing true sends progress to the source's hook, so the fixture's progress vector stays empty.
TEST_F(QLMRecordCopyTest, ProgressGoesToTheSourceWhenAsked) {
    const std::string table = tables.Create({{"ID", aftInteger}, {"Name", aftString, 20}});
    auto source = tables.Open(table);
    source->AppendRecord({1, "a"});
    source->AppendRecord({2, "b"});
    std::vector<double> onSource;
    source->OnProgressHook = [&](double percent, TQLMTableOperation, bool&) {
        onSource.push_back(percent);
    };
    auto destination = Destination();
    CopyDataSetRecords(*source, *destination, true, tbopRestructure, log);
    EXPECT_EQ(log, "");
    // Two records give steps of 100/2 = 50: 0, 50 after the first, 100 after the second, then the
    // closing 100.
    EXPECT_EQ(onSource, (std::vector<double>{0, 50, 100, 100}));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(Rows(*destination), (std::vector<std::string>{"a|1|null", "b|2|null"}));
}

TEST_F(QLMRecordCopyTest, AbortStopsTheCopy) {
    {
        // An abortAt of 0 makes the opening report abort. No record is copied and no closing
        // report follows. The log has no leading line break.
        abortAt = 0;
        auto source = Source(Numbered(4));
        auto destination = Destination();
        CopyDataSetRecords(*source, *destination, false, tbopCopy, log);
        EXPECT_EQ(log, "Operation aborted");
        EXPECT_EQ(progress, (std::vector<double>{0})) << "an abort at the start ends at once";
        EXPECT_TRUE(Rows(*destination).empty());
    }
    {
        // With four records the reports are 0, 25, then 50 after the second record, which aborts.
        // Two rows stay copied and the closing 100 still comes. The log message now starts with a
        // line break.
        abortAt = 50;
        progress.clear();
        auto source = Source(Numbered(4));
        auto destination = Destination();
        CopyDataSetRecords(*source, *destination, false, tbopCopy, log);
        EXPECT_EQ(log, "\r\nOperation aborted");
        EXPECT_EQ(Rows(*destination).size(), 2u);
        EXPECT_EQ(progress, (std::vector<double>{0, 25, 50, 100}));
    }
}

// Source IDs are strings, so "two" cannot go into the integer ID. Record numbers in the log count
// from 1.
TEST_F(QLMRecordCopyTest, AValueThatDoesNotFitLeavesItsFieldNullAndKeepsTheRecord) {
    auto source = std::make_unique<TMemoryTable>(nullptr);
    source->FieldDefs().Add("ID", ftString, 10);
    source->FieldDefs().Add("Name", ftString, 20);
    source->Open();
    source->AppendRecord({"1", "a"});
    source->AppendRecord({"two", "b"});
    source->AppendRecord({"3", "c"});
    auto destination = Destination();
    CopyDataSetRecords(*source, *destination, false, tbopImport, log);

    EXPECT_EQ(log.rfind("Error copying table. Record #2, field 'ID' was copied with Null value due "
                        "to error: ",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    // A record whose values all convert adds nothing to the log.
    EXPECT_EQ(log.find("Record #1"), std::string::npos);
    EXPECT_EQ(Rows(*destination),
              (std::vector<std::string>{"a|1|null", "b|null|null", "c|3|null"}));
}

TEST_F(QLMRecordCopyTest, ARecordThatCannotBePostedIsLoggedAndTheCopyGoesOn) {
    // The second row repeats ID 1, which the destination's primary key on ID rejects.
    auto source = Source({{1, "a", "x"}, {1, "dup", "x"}, {2, "b", "x"}});
    auto destination = Destination({{"PK", {"ID"}, true, true}}, true);
    CopyDataSetRecords(*source, *destination, false, tbopCopy, log);

    EXPECT_EQ(log.rfind("Error copying table. Record #2 was not imported due to error: ", 0), 0u)
        << log;
    EXPECT_EQ(log.find("Record #3"), std::string::npos) << log;
    EXPECT_EQ(Rows(*destination), (std::vector<std::string>{"a|1|null", "b|2|null"}));
    // After the rejected post the destination is back in browse state, so the rows that follow can
    // still be appended.
    EXPECT_EQ(destination->State(), dsBrowse);
}

TEST_F(QLMRecordCopyTest, ImportedAutoincrementValuesMoveTheSequenceOn) {
    // Import, repair and restructure move the autoincrement sequence on to the copied values; a
    // plain copy does not.
    const struct {
        TQLMTableOperation operation;
        bool tracked;
    } cases[] = {
        {tbopImport, true}, {tbopRepair, true}, {tbopRestructure, true}, {tbopCopy, false}};
    for (const auto& c : cases) {
        auto source = std::make_unique<TMemoryTable>(nullptr);
        source->FieldDefs().Add("ID", ftInteger);
        source->Open();
        // The highest value 9 is not the last one, so the sequence must take the maximum rather
        // than the last value written.
        for (int id : {5, 9, 7})
            source->AppendRecord({id});
        const std::string table =
            tables.Create({{"ID", aftAutoIncInteger}, {"Name", aftString, 5}});
        auto destination = tables.Open(table);
        CopyDataSetRecords(*source, *destination, false, c.operation, log);
        EXPECT_EQ(log, "");
        EXPECT_EQ(Rows(*destination), (std::vector<std::string>{"5|null", "9|null", "7|null"}));
        if (!c.tracked) {
            EXPECT_NE(destination->Handle()->GetLastAutoinc(0), 9);
            continue;
        }
        EXPECT_EQ(destination->Handle()->GetLastAutoinc(0), 9) << c.operation;
        // With the sequence at 9 and an increment of 1, the next appended row gets ID 10.
        destination->Append();
        destination->FieldByName("Name").SetAsString("new");
        destination->Post();
        destination->Last();
        EXPECT_EQ(destination->FieldByName("ID").AsInteger(), 10) << c.operation;
    }
}

// With an increment of -1 the sequence runs downward. Among -5, -9 and -7 it keeps the lowest
// value, -9.
TEST_F(QLMRecordCopyTest, ADescendingSequenceKeepsTheLowestValue) {
    auto source = std::make_unique<TMemoryTable>(nullptr);
    source->FieldDefs().Add("ID", ftInteger);
    source->Open();
    for (int id : {-5, -9, -7})
        source->AppendRecord({id});
    auto fields = Fields({{"ID", aftAutoIncInteger}});
    fields->GetFieldDef(0)->AutoincIncrement = -1;
    fields->GetFieldDef(0)->AutoincMinValue = -1000;
    auto destination = tables.Open(tables.Create(*fields, TQLMIndexDefs(), TQLMConstraintDefs()));
    CopyDataSetRecords(*source, *destination, false, tbopImport, log);
    EXPECT_EQ(log, "");
    EXPECT_EQ(destination->Handle()->GetLastAutoinc(0), -9);
}

// When the first read fails the log gets one message with no line breaks and nothing is copied.
// When read 3 fails, the two rows already copied stay, and the message gives that count.
TEST_F(QLMRecordCopyTest, ASourceThatCannotBeReadEndsTheCopyWithWhatWasCopied) {
    const struct {
        int failAt;
        const char* log;
        size_t copied;
    } cases[] = {
        {1, "Cannot retrieve first record", 0},
        {3,
         "\r\nCannot retieve record #3, operation aborted. 2 records were successfully copied\r\n",
         2},
    };
    for (const auto& c : cases) {
        TFailingSource source;
        source.FieldDefs().Add("ID", ftInteger);
        source.Open();
        for (int id = 1; id <= 4; ++id)
            source.AppendRecord({id});
        source.failAt = c.failAt;
        // Progress is cleared for each case so that progress.back() checks this case's closing
        // report.
        progress.clear();
        auto destination = Destination();
        CopyDataSetRecords(source, *destination, false, tbopCopy, log);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Rows(*destination).size(), c.copied);
        EXPECT_EQ(progress.back(), 100) << "the closing report comes on every path";
    }
}

} // namespace
} // namespace accesstest
