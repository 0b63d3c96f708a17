/*
 * Tests the dataset behaviour of TMemoryTable. This covers cursor movement and flags, edit and
 * insert states with their events, validation errors, bookmarks, Locate and Lookup, field value
 * conversions, blob streams, reopening, secondary indexes with key search and ranges, and
 * TBatchMove copying between tables. The People fixture adds rows out of key order. Its primary
 * index on ID then makes browsing run 10, 20, 30, 40, 50. Memo is left null in every row.
 */
#include "platform/data/EDatabaseError.h"
#include "platform/data/TBatchMove.h"
#include "platform/data/TBlobStream.h"
#include "platform/data/TMemoryTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// A table (ID I primary, Name A10, Memo M) with rows 10, 20, 30, 40, 50.
struct People : ::testing::Test {
    TMemoryTable table{nullptr};
    void SetUp() override {
        table.SetName("People");
        // The fourth argument marks ID as required. Posting without it fails, as
        // FailedPostsKeepTheEditAndNameTheDataSet shows.
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("Name", ftString, 10);
        table.FieldDefs().Add("Memo", ftMemo);
        table.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table.IndexDefs().Add("ByName", "Name", ixCaseInsensitive);
        table.Open();
        for (int id : {30, 10, 50, 20, 40}) {
            table.AppendRecord({id, "n" + std::to_string(id)});
        }
        table.First();
    }
    // Leaves the cursor at Eof after the last row, which callers must allow for.
    std::vector<int> Ids() {
        std::vector<int> ids;
        for (table.First(); !table.Eof(); table.Next()) {
            ids.push_back(table.FieldByName("ID").AsInteger());
        }
        return ids;
    }
};

TEST_F(People, NavigationFlagsAndNumbers) {
    EXPECT_EQ(Ids(), (std::vector<int>{10, 20, 30, 40, 50}));
    table.First();
    EXPECT_TRUE(table.Bof());
    EXPECT_FALSE(table.Eof());
    table.Prior(); // at the start: stays, Bof stays
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(table.RecNo(), 1);
    // MoveBy returns how many rows it actually moved. From row 1, moving 3 lands on row 4, ID 40.
    EXPECT_EQ(table.MoveBy(3), 3);
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40);
    // Moving past the end stops on the last row and sets Eof while the row stays current.
    EXPECT_EQ(table.MoveBy(5), 1); // only one row left
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 50);
    EXPECT_EQ(table.RecNo(), 5);
    table.SetRecNo(2);
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 20);
    table.Last();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_THROW(table.SetRecNo(6), EDatabaseError);
}

TEST_F(People, EditInsertDeleteAndEventOrder) {
    std::vector<std::string> log;
    table.BeforePost = [&](TDataSet*) { log.push_back("BeforePost"); };
    table.AfterPost = [&](TDataSet*) { log.push_back("AfterPost"); };
    table.OnNewRecord = [&](TDataSet* ds) {
        log.push_back("OnNewRecord");
        ds->FieldByName("Name").SetAsString("fresh");
    };
    table.BeforeDelete = [&](TDataSet* ds) {
        log.push_back("BeforeDelete " + ds->FieldByName("ID").AsString());
    };

    table.Insert();
    EXPECT_EQ(table.State(), dsInsert);
    // The unposted new row has no record number.
    EXPECT_EQ(table.RecNo(), -1);
    table.FieldByName("ID").SetAsInteger(25);
    table.Post();
    EXPECT_EQ(table.FieldByName("Name").AsString(), "fresh");
    // ID 25 sorts between 20 and 30, so after Post it becomes row 3. Its Name was filled in by
    // OnNewRecord, which ran at Insert.
    EXPECT_EQ(table.RecNo(), 3); // the new row is current, in key order

    table.Edit();
    table.FieldByName("Name").SetAsString("changed");
    table.Cancel();
    EXPECT_EQ(table.FieldByName("Name").AsString(), "fresh");

    table.Delete();
    // Deleting moves to the next row. Deleting the last row, below, moves to the new last row.
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 30); // the following row
    table.Last();
    table.Delete();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40); // the new last row
    EXPECT_EQ(log, (std::vector<std::string>{"OnNewRecord", "BeforePost", "AfterPost",
                                             "BeforeDelete 25", "BeforeDelete 50"}));
}

TEST_F(People, FailedPostsKeepTheEditAndNameTheDataSet) {
    table.Append();
    table.FieldByName("Name").SetAsString("x");
    try {
        table.Post();
        FAIL() << "a required field without a value must not post";
    } catch (const EDatabaseError& e) {
        // The error message is prefixed with the dataset's name, set in SetUp.
        EXPECT_STREQ(e.what(), "People: Field 'ID' must have a value");
    }
    EXPECT_EQ(table.State(), dsInsert);
    table.FieldByName("ID").SetAsInteger(10);
    // ID 10 already exists in the unique primary index. The failed Post leaves the insert open so
    // it can be corrected or cancelled.
    EXPECT_THROW(table.Post(), EDatabaseError); // key violation
    EXPECT_EQ(table.State(), dsInsert);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 5);
    EXPECT_THROW(table.FieldByName("Name").SetAsString("no"), EDatabaseError); // browse state
    EXPECT_THROW(table.FieldByName("Nope"), EDatabaseError);
}

TEST_F(People, BookmarksSurviveOtherChanges) {
    table.Locate("ID", {30});
    TBookmark mark = table.GetBookmark();
    table.AppendRecord({5, "first"});
    table.First();
    table.Delete(); // removes 5
    // The bookmark still finds row 30 after rows were added and removed around it.
    table.GotoBookmark(mark);
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 30);
    table.Next();
    TBookmark later = table.GetBookmark();
    // The mark (30) comes before `later` (40), so the comparison gives -1.
    EXPECT_EQ(table.CompareBookmarks(mark, later), -1);
    table.Delete();
    EXPECT_FALSE(table.BookmarkValid(later));
    EXPECT_THROW(table.GotoBookmark(later), EDatabaseError);
}

TEST_F(People, LocateAndLookupOptions) {
    // Without options, Locate needs an exact, case-sensitive, whole-value match, so "N3" does not
    // find "n30".
    EXPECT_FALSE(table.Locate("Name", {"N3"}));
    EXPECT_TRUE(table.Locate("Name", {"N3"}, loCaseInsensitive | loPartialKey));
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 30);
    // Multiple fields are named with ';' and take their values in the same order.
    EXPECT_TRUE(table.Locate("ID;Name", {40, "n40"}));
    std::vector<TVariant> found = table.Lookup("ID", {20}, "Name");
    EXPECT_EQ(found.at(0).AsString(), "n20");
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40); // Lookup does not move
    EXPECT_TRUE(table.Lookup("ID", {99}, "Name").at(0).IsNull());
}

TEST_F(People, FieldConversions) {
    table.Edit();
    TField& id = table.FieldByName("ID");
    TField& name = table.FieldByName("Name");
    name.SetAsString("far too long a name");
    // The field size of 10 truncates the string to its first 10 characters.
    EXPECT_EQ(name.AsString(), "far too lo");
    id.SetAsString("123");
    EXPECT_EQ(id.AsInteger(), 123);
    EXPECT_THROW(id.SetAsString("12x"), EDatabaseError);
    // 3e10 is outside the integer field's range, so it is rejected rather than stored.
    EXPECT_THROW(id.SetAsFloat(3e10), EDatabaseError);
    // An empty string clears the field. A null integer then reads as 0 and as "".
    id.SetAsString("");
    EXPECT_TRUE(id.IsNull());
    EXPECT_EQ(id.AsInteger(), 0);
    EXPECT_EQ(id.AsString(), "");
    table.Cancel();
}

TEST(FieldTypes, TextAndValueRoundTrips) {
    TMemoryTable table(nullptr);
    table.FieldDefs().Add("D", ftDate);
    table.FieldDefs().Add("T", ftTime);
    table.FieldDefs().Add("DT", ftDateTime);
    table.FieldDefs().Add("S", ftSmallint);
    table.FieldDefs().Add("F", ftFloat);
    table.FieldDefs().Add("L", ftBoolean);
    table.Open();
    table.Append();
    // Date-times here are day counts. A date field drops the fraction, so 36526.75 is stored as
    // 36526.0.
    table.FieldByName("D").SetAsDateTime(36526.75); // 2000-01-01 18:00, date part kept
    table.FieldByName("T").SetAsString("12:30:01.500");
    // Day 0 is 1899-12-30 in this representation, so 06:00 on that day is a quarter day, 0.25.
    table.FieldByName("DT").SetAsString("1899-12-30 06:00:00");
    table.FieldByName("F").SetAsFloat(1e20);
    table.FieldByName("L").SetAsString("True");
    // 40000 is rejected for the small integer field, so S stays null after Post.
    EXPECT_THROW(table.FieldByName("S").SetAsInteger(40000), EDatabaseError);
    table.Post();
    EXPECT_EQ(table.FieldByName("D").AsString(), "2000-01-01");
    EXPECT_DOUBLE_EQ(table.FieldByName("D").AsDateTime(), 36526.0);
    EXPECT_EQ(table.FieldByName("T").AsString(), "12:30:01.500");
    EXPECT_DOUBLE_EQ(table.FieldByName("DT").AsDateTime(), 0.25);
    EXPECT_EQ(table.FieldByName("F").AsString(), "1E20");
    EXPECT_TRUE(table.FieldByName("L").AsBoolean());
    EXPECT_TRUE(table.FieldByName("S").IsNull());
}

TEST_F(People, BlobStreams) {
    table.Edit();
    {
        auto stream = table.CreateBlobStream(table.FieldByName("Memo"), bmWrite);
        stream->Write("hello world", 11);
        // The written bytes reach the field on Commit, which happens while the row is still in
        // edit state, before Post.
        stream->Commit();
    }
    table.Post();
    auto reader = table.CreateBlobStream(table.FieldByName("Memo"), bmRead);
    char buffer[5] = {};
    // Offset 6 skips "hello ", so the next 5 bytes are "world".
    reader->Seek(6, TBlobStream::soBeginning);
    EXPECT_EQ(reader->Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_THROW(reader->Write("x", 1), EDatabaseError);
    // Opening a write stream needs edit state. After Post the table is back in browse state.
    EXPECT_THROW(table.CreateBlobStream(table.FieldByName("Memo"), bmWrite), EDatabaseError);
    table.Edit();
    // Committing a write stream with nothing written leaves the Memo null.
    table.CreateBlobStream(table.FieldByName("Memo"), bmWrite)->Commit(); // empties it
    table.Post();
    EXPECT_TRUE(table.FieldByName("Memo").IsNull());
}

TEST_F(People, FieldObjectsSurviveReopen) {
    TField* id = &table.FieldByName("ID");
    table.Close();
    // Field objects outlive Close and read null while the table is closed. The same object comes
    // back on Open, and the rows are still there.
    EXPECT_TRUE(id->IsNull());
    table.Open();
    EXPECT_EQ(id, &table.FieldByName("ID"));
    EXPECT_EQ(id->AsInteger(), 10);
}

TEST_F(People, OpenWithoutRowShowsNoRowUntilMoved) {
    table.Close();
    table.OpenWithoutRow();
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(table.Eof());
    EXPECT_TRUE(table.FieldByName("ID").IsNull());
    EXPECT_EQ(Ids(), (std::vector<int>{10, 20, 30, 40, 50}));
}

TEST_F(People, SecondaryIndexAndKeyState) {
    table.SetIndexName("ByName");
    // Changing the index keeps the current row. Only the browse order changes.
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 10); // the current row stays current
    table.SetKey();
    // In key state, only fields of the current index, here Name, can be set.
    EXPECT_THROW(table.FieldByName("ID").SetAsInteger(1), EDatabaseError); // not in the index
    table.FieldByName("Name").SetAsString("N40");
    EXPECT_TRUE(table.GotoKey()); // case-insensitive index
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40);
    table.SetIndexFieldNames("ID");
    // No row has ID 35. A failed FindKey leaves the cursor where it was.
    EXPECT_FALSE(table.FindKey({35}));
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40); // a miss does not move
    // FindNearest goes to the first key not below 35, which is 40. For 99, no key qualifies, so it
    // ends at Eof.
    table.FindNearest({35});
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 40);
    table.FindNearest({99});
    EXPECT_TRUE(table.Eof());
    EXPECT_THROW(table.SetIndexName("Missing"), EDatabaseError);
    // The failed SetIndexName leaves the ID index in place.
    EXPECT_EQ(table.IndexFieldCount(), 1);
}

// Key search and ranges over a two-field index agree with a brute-force scan.
TEST(KeySearch, MatchesBruteForceOnRandomRows) {
    TMemoryTable table(nullptr);
    table.FieldDefs().Add("A", ftInteger);
    table.FieldDefs().Add("B", ftString, 8);
    table.FieldDefs().Add("N", ftInteger);
    // Options 0 makes the index non-unique, so the many duplicate (A, B) pairs are all kept.
    table.IndexDefs().Add("AB", "A;B", 0);
    table.Open();
    // The fixed seed makes the rows repeatable. A takes values 0 to 19 and B 'a' to 'f'. Probes
    // reach 21 and 'g', so some keys are known to be missing.
    std::mt19937 random(7);
    struct Row {
        int a;
        std::string b;
        int n;
    };
    std::vector<Row> rows;
    for (int n = 0; n < 400; ++n) {
        Row row{static_cast<int>(random() % 20), std::string(1, char('a' + random() % 6)), n};
        rows.push_back(row);
        table.AppendRecord({row.a, row.b, row.n});
    }
    table.SetIndexName("AB");
    for (int probe = 0; probe < 60; ++probe) {
        int a = static_cast<int>(random() % 22);
        std::string b(1, char('a' + random() % 7));
        bool expected = std::any_of(rows.begin(), rows.end(),
                                    [&](const Row& r) { return r.a == a && r.b == b; });
        EXPECT_EQ(table.FindKey({a, b}), expected);
        if (expected) {
            EXPECT_EQ(table.FieldByName("A").AsInteger(), a);
            EXPECT_EQ(table.FieldByName("B").AsString(), b);
        }
        int high = a + static_cast<int>(random() % 3);
        // The range is given on the first index field only and includes both ends. RecordCount and
        // browsing both count only the rows inside it.
        table.SetRange({a}, {high});
        int count = static_cast<int>(std::count_if(
            rows.begin(), rows.end(), [&](const Row& r) { return r.a >= a && r.a <= high; }));
        EXPECT_EQ(table.RecordCount(), count);
        int seen = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            int value = table.FieldByName("A").AsInteger();
            EXPECT_TRUE(value >= a && value <= high);
            ++seen;
        }
        EXPECT_EQ(seen, count);
        table.CancelRange();
    }
    EXPECT_EQ(table.RecordCount(), 400);
}

TEST(BatchMove, AppendsByPosition) {
    TMemoryTable source(nullptr);
    source.FieldDefs().Add("X", ftInteger);
    source.FieldDefs().Add("Y", ftString, 5);
    source.Open();
    source.AppendRecord({1, "a"});
    source.AppendRecord({2, TVariant()});
    TMemoryTable target(nullptr);
    target.FieldDefs().Add("P", ftInteger);
    target.FieldDefs().Add("Q", ftString, 5);
    TBatchMove move(nullptr);
    move.Source = &source;
    move.Destination = &target;
    // Fields are paired by position, X to P and Y to Q, regardless of their names. The null Y of
    // the second row arrives as null.
    move.Execute();
    EXPECT_EQ(move.MovedCount(), 2);
    target.Open();
    target.Last();
    EXPECT_EQ(target.FieldByName("P").AsInteger(), 2);
    EXPECT_TRUE(target.FieldByName("Q").IsNull());
}

} // namespace
