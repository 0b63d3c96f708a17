/*
 * Tests TQLMDataSet over a test table whose rows are raw record bytes plus BLOB strings indexed by
 * column. It covers: how opening maps engine column kinds to field and index definitions; that
 * values are stored in the engine's own forms and read back; that edits keep untouched bytes; and
 * navigation, bookmarks, refused writes, SQL-layer value access and projections. StoredValue reads
 * a column straight from a row's bytes, so the stored form can be checked without the dataset.
 * Rows changed through table->Rows bypass the dataset, which sees them only after Refresh or a
 * reopen.
 */
#include "dbengine/access/TQLMDataSet.h"

#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMConstraintDefNotNull.h"
#include "dbengine/base/TQLMExtended.h"
#include "platform/data/TBlobStream.h"
#include "platform/rtl/TDateTime.h"
#include "tests/dbengine/access/DataSetTestSupport.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cmath>
#include <cstring>

using namespace accesstest;

namespace {

using TQLMDataSetTest = TDataSetTest;

// Copies sizeof(T) bytes starting at the column's BufferOffset; memcpy is used because that offset
// need not be aligned for T. The column must exist, since FindFieldDef's result is dereferenced,
// and at() throws for a row past the end.
template <class T>
T StoredValue(const TTestTable& table, size_t row, const char* column) {
    const TQLMFieldDef& def = *table.Fields.FindFieldDef(column);
    T value;
    std::memcpy(&value, table.Rows.at(row).Bytes.data() + def.BufferOffset, sizeof value);
    return value;
}

} // namespace

TEST_F(TQLMDataSetTest, OpensWithTheCursorsColumnsIndexesAndRequiredFields) {
    auto table = std::make_shared<TTestTable>("T", std::vector<TColumn>{{"ID", aftAutoInc},
                                                                        {"CODE", aftChar, 4, true},
                                                                        {"AMOUNT", aftCurrency},
                                                                        {"STAMP", aftTimeStamp},
                                                                        {"NOTE", aftMemo},
                                                                        {"SMALL", aftShortInt}});
    table->AddIndex("PK", {"ID"}, true);
    auto dataSet = Open(table);

    struct TExpected {
        const char* name;
        TFieldType type;
        int size;
        bool required;
    };
    // Shows the mapping: aftChar becomes ftFixedChar and keeps its size 4 and its required flag,
    // aftTimeStamp becomes ftDateTime, and aftShortInt becomes ftSmallint. Fixed-size kinds report
    // size 0.
    const TExpected expected[] = {
        {"ID", ftAutoInc, 0, false},      {"CODE", ftFixedChar, 4, true},
        {"AMOUNT", ftCurrency, 0, false}, {"STAMP", ftDateTime, 0, false},
        {"NOTE", ftMemo, 0, false},       {"SMALL", ftSmallint, 0, false}};
    ASSERT_EQ(dataSet->FieldDefs().Count(), 6);
    for (int i = 0; i < 6; ++i) {
        const TFieldDef& def = dataSet->FieldDefs().Items(i);
        EXPECT_EQ(def.Name, expected[i].name);
        EXPECT_EQ(def.DataType, expected[i].type) << def.Name;
        EXPECT_EQ(def.Size, expected[i].size) << def.Name;
        EXPECT_EQ(def.Required, expected[i].required) << def.Name;
    }
    ASSERT_EQ(dataSet->IndexDefs().Count(), 1);
    EXPECT_EQ(dataSet->IndexDefs().Items(0).Fields, "ID");
    EXPECT_EQ(dataSet->IndexDefs().Items(0).Options, ixPrimary | ixUnique);
    // The core orders by the primary index; the cursor follows.
    EXPECT_EQ(dataSet->Cursor()->IndexName, "PK");
    // Index field numbers start at 1, so ID is field 1, and a key of one 4-byte integer gives
    // KeySize 4.
    EXPECT_EQ(dataSet->IndexFieldNumbers(), std::vector<uint16_t>{1});
    EXPECT_TRUE(dataSet->GetIsIndexField(dataSet->FieldByName("ID")));
    EXPECT_EQ(dataSet->KeySize(), 4);
    EXPECT_EQ(TQLMDataSet::CurrentVersion(), "4.04 ");
    // Opening registers the dataset in DataSetList and with the database. Closing drops the cursor
    // handle and brings the database's count back to 0.
    EXPECT_TRUE(DataSetList().Contains(dataSet.get()));
    EXPECT_EQ(dataSet->Database(), &database);
    EXPECT_EQ(database.DataSetCount(), 1);

    dataSet->Close();
    EXPECT_EQ(dataSet->Handle(), nullptr);
    EXPECT_EQ(database.DataSetCount(), 0);
}

TEST_F(TQLMDataSetTest, AnUnknownDatabaseCannotBeOpened) {
    auto dataSet = std::make_unique<TQLMTestDataSet>(nullptr, PeopleTable());
    dataSet->SetDatabaseName("Nowhere");
    // The open fails with the engine's error, and the dataset ends inactive, holding no database.
    EXPECT_EQ(ErrorOf([&] { dataSet->Open(); }),
              "Cannot open database 'Nowhere' - Native error: 11245");
    EXPECT_FALSE(dataSet->Active());
    EXPECT_EQ(dataSet->Database(), nullptr);
}

TEST_F(TQLMDataSetTest, ValuesTravelInTheEnginesFormsAndBack) {
    auto table = std::make_shared<TTestTable>("T", std::vector<TColumn>{{"S", aftSingle},
                                                                        {"X", aftExtended},
                                                                        {"D", aftDate},
                                                                        {"TM", aftTime},
                                                                        {"DT", aftDateTime},
                                                                        {"B", aftBoolean},
                                                                        {"L", aftLargeInt},
                                                                        {"C", aftChar, 5},
                                                                        {"W", aftWideString, 8},
                                                                        {"BY", aftBytes, 3}});
    auto dataSet = Open(table);
    const double date = EncodeDate(2000, 1, 1);
    // The expectations below show the stored forms. Time is stored as milliseconds: 12:30:15.250
    // is 12·3600000 + 30·60000 + 15·1000 + 250 = 45015250. The date is stored as the int32 730120,
    // and DT keeps both numbers.
    const double time = EncodeTime(12, 30, 15, 250);
    dataSet->Append();
    dataSet->FieldByName("S").SetAsFloat(0.1);
    dataSet->FieldByName("X").SetAsFloat(1.0 / 3);
    dataSet->FieldByName("D").SetAsDateTime(date);
    dataSet->FieldByName("TM").SetAsDateTime(time);
    dataSet->FieldByName("DT").SetAsDateTime(date + time);
    dataSet->FieldByName("B").SetAsBoolean(true);
    dataSet->FieldByName("L").SetAsLargeInt(int64_t{1} << 40);
    dataSet->FieldByName("C").SetAsString("abc");
    // The literal is split because "\xDFe" would be read as a single hex escape that takes in the
    // 'e'.
    dataSet->FieldByName("W").SetAsString("Gr\xF6\xDF"
                                          "e");
    // The length argument keeps the embedded zero byte, which a plain C string would cut off.
    dataSet->FieldByName("BY").SetAsString(std::string("\x01\x00\x02", 3));
    dataSet->Post();

    EXPECT_EQ(StoredValue<float>(*table, 0, "S"), 0.1f);
    EXPECT_EQ(StoredValue<int32_t>(*table, 0, "D"), 730120);
    EXPECT_EQ(StoredValue<int32_t>(*table, 0, "TM"), 45015250);
    // A true boolean is stored as the int16 -1.
    EXPECT_EQ(StoredValue<int16_t>(*table, 0, "B"), -1);
    const TQLMNativeDateTime stamp = StoredValue<TQLMNativeDateTime>(*table, 0, "DT");
    EXPECT_EQ(stamp.Date, 730120);
    EXPECT_EQ(stamp.Time, 45015250);

    dataSet->Close();
    dataSet->Open(); // a fresh cursor reads the stored row
    // S is stored as a float, so it reads back as 0.1f widened to double, not as 0.1.
    EXPECT_EQ(dataSet->FieldByName("S").AsFloat(), static_cast<double>(0.1f));
    EXPECT_NEAR(dataSet->FieldByName("X").AsFloat(), 1.0 / 3, 1e-15);
    EXPECT_EQ(dataSet->FieldByName("D").AsDateTime(), date);
    // Tolerances allow for the millisecond storage of times.
    EXPECT_NEAR(dataSet->FieldByName("TM").AsDateTime(), time, 1e-9);
    EXPECT_NEAR(dataSet->FieldByName("DT").AsDateTime(), date + time, 1e-9);
    EXPECT_TRUE(dataSet->FieldByName("B").AsBoolean());
    EXPECT_EQ(dataSet->FieldByName("L").AsLargeInt(), int64_t{1} << 40);
    EXPECT_EQ(dataSet->FieldByName("C").AsString(), "abc");
    EXPECT_EQ(dataSet->FieldByName("W").AsString(), "Gr\xF6\xDF"
                                                    "e");
    EXPECT_EQ(dataSet->FieldByName("BY").AsString(), std::string("\x01\x00\x02", 3));
}

// A wide string can start at an odd byte of the record (after a short
// column): its text is read unit by unit, not as aligned char16_t.
TEST_F(TQLMDataSetTest, AWideStringAfterAColumnOfAnySizeReadsBack) {
    for (int width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        auto table = std::make_shared<TTestTable>(
            "T", std::vector<TColumn>{{"C", aftChar, width}, {"W", aftWideString, 8}});
        auto dataSet = Open(table);
        dataSet->AppendRecord({"x", "Gr\xF6\xDF"
                                    "e"});
        dataSet->Close();
        // Reopening makes W come from the stored bytes, not from the values just posted.
        dataSet->Open();
        EXPECT_EQ(dataSet->FieldByName("W").AsString(), "Gr\xF6\xDF"
                                                        "e");
    }
}

TEST_F(TQLMDataSetTest, AnEditKeepsTheBytesOfColumnsNobodyChanged) {
    auto table = std::make_shared<TTestTable>(
        "T", std::vector<TColumn>{{"X", aftExtended}, {"N", aftInteger}});
    auto dataSet = Open(table);
    dataSet->AppendRecord({TVariant(), 1});
    // A value a double cannot hold, written behind the dataset's back.
    const TQLMExtended third = TQLMExtended::FromDouble(1.0 / 3);
    uint8_t bytes[10];
    third.ToBytes(bytes);
    bytes[0] ^= 1;
    const TQLMFieldDef& x = *table->Fields.FindFieldDef("X");
    std::memcpy(table->Rows[0].Bytes.data() + x.BufferOffset, bytes, sizeof bytes);
    // Marks column 0 (X) as not null in the stored row, so the dataset takes its bytes as a value;
    // Refresh loads the changed row.
    SetNullBit(table->Rows[0].Bytes.data(), 0, false);
    dataSet->Refresh();

    dataSet->Edit();
    dataSet->FieldByName("N").SetAsInteger(2);
    dataSet->Post();
    EXPECT_EQ(std::memcmp(table->Rows[0].Bytes.data() + x.BufferOffset, bytes, sizeof bytes), 0);
    EXPECT_EQ(StoredValue<int32_t>(*table, 0, "N"), 2);
}

// Values are read from a row's bytes only when a field asks: what a field
// shows must still be the row it was read with, and the checks of a post
// must still see every value, also one nobody asked for.
TEST_F(TQLMDataSetTest, ValuesReadLaterAreTheOnesOfTheRowReadAndCountForThePost) {
    auto table = std::make_shared<TTestTable>(
        "T", std::vector<TColumn>{{"ID", aftInteger}, {"CODE", aftChar, 4, true}});
    auto dataSet = Open(table);
    dataSet->AppendRecord({1, "A"});
    dataSet->AppendRecord({2, "B"});
    dataSet->First();
    dataSet->Next();
    // Changed behind the dataset's back after the row was read.
    table->Rows[1].Bytes[table->Fields.FindFieldDef("CODE")->BufferOffset] = 'Z';
    EXPECT_EQ(dataSet->FieldByName("CODE").AsString(), "B");
    dataSet->Prior();
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 1);

    // A stored null in a required column, read but never asked for.
    SetNullBit(table->Rows[0].Bytes.data(), 1, true);
    dataSet->Refresh();
    dataSet->Edit();
    dataSet->FieldByName("ID").SetAsInteger(5);
    // The message carries the dataset's name, "T1".
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "T1: Field 'CODE' must have a value");
    dataSet->Cancel();
}

TEST_F(TQLMDataSetTest, BlobValuesAreReadWhenAskedAndWrittenWithThePost) {
    auto table = std::make_shared<TTestTable>(
        "T", std::vector<TColumn>{{"ID", aftInteger}, {"NOTE", aftMemo}, {"PIC", aftBlob}});
    auto dataSet = Open(table);
    dataSet->Append();
    dataSet->FieldByName("ID").SetAsInteger(1);
    dataSet->FieldByName("NOTE").SetAsString("first note");
    {
        // The stream is destroyed at the end of the block, before Post, so its four bytes are in
        // the field when the row is written.
        TBlobStream stream(dataSet->FieldByName("PIC"), bmWrite);
        stream.Write("\x89PNG", 4);
    }
    dataSet->Post();
    // Blobs is indexed by column number: NOTE is column 1 and PIC is column 2.
    EXPECT_EQ(table->Rows[0].Blobs[1], "first note");
    EXPECT_EQ(table->Rows[0].Blobs[2], "\x89PNG");

    dataSet->Close();
    dataSet->Open();
    EXPECT_EQ(dataSet->FieldByName("NOTE").AsString(), "first note");
    dataSet->Edit();
    dataSet->FieldByName("NOTE").SetAsString("second");
    dataSet->Post();
    EXPECT_EQ(table->Rows[0].Blobs[1], "second");
    EXPECT_EQ(table->Rows[0].Blobs[2], "\x89PNG") << "a BLOB nobody read stays";

    dataSet->Edit();
    // Clearing the memo stores no value, so after Refresh the field reads as null.
    dataSet->FieldByName("NOTE").Clear();
    dataSet->Post();
    dataSet->Refresh();
    EXPECT_TRUE(dataSet->FieldByName("NOTE").IsNull());
}

TEST_F(TQLMDataSetTest, NavigatesByRowsAndRecordNumbersWithScrollEvents) {
    auto dataSet = People(10);
    std::vector<std::string> events;
    dataSet->BeforeScroll = [&](TDataSet*) { events.push_back("before"); };
    dataSet->AfterScroll = [&](TDataSet* d) {
        events.push_back("after " + d->FieldByName("NAME").AsString());
    };

    EXPECT_EQ(dataSet->RecordCount(), 10);
    dataSet->SetRecNo(5);
    // One SetRecNo gives exactly one before/after pair, and AfterScroll already sees the new row
    // "E".
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after E"}));
    EXPECT_EQ(dataSet->RecNo(), 5);
    dataSet->Next();
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 6);
    dataSet->Last();
    EXPECT_EQ(dataSet->RecNo(), 10);
    dataSet->Prior();
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "I");
    // From row 9, only 8 rows lie before it, so MoveBy(-20) moves 8, returns -8 and sets Bof.
    EXPECT_EQ(dataSet->MoveBy(-20), -8);
    EXPECT_TRUE(dataSet->Bof());
    dataSet->Insert();
    // A row being inserted has no record number and reports -1.
    EXPECT_EQ(dataSet->RecNo(), -1);
    dataSet->Cancel();
}

TEST_F(TQLMDataSetTest, BookmarksNameRowsUntilTheyGo) {
    auto dataSet = People(3);
    dataSet->SetRecNo(2);
    const TBookmark second = dataSet->GetBookmark();
    dataSet->Last();
    const TBookmark third = dataSet->GetBookmark();
    // A bookmark here is 7 bytes. CompareBookmarks gives -1 when the first names an earlier row
    // and 0 for the same row.
    EXPECT_EQ(second.size(), 7u);
    EXPECT_EQ(dataSet->CompareBookmarks(second, third), -1);
    EXPECT_EQ(dataSet->CompareBookmarks(second, dataSet->GetBookmark()), -1);
    EXPECT_EQ(dataSet->CompareBookmarks(third, third), 0);

    dataSet->GotoBookmark(second);
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "B");
    dataSet->Delete();
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "C") << "the following row shows";
    // Deleting B invalidates its bookmark but not C's, and a bookmark of a deleted row compares as
    // -1 against C's.
    EXPECT_FALSE(dataSet->BookmarkValid(second));
    EXPECT_TRUE(dataSet->BookmarkValid(third));
    EXPECT_EQ(dataSet->CompareBookmarks(second, third), -1) << "a row that went counts as -1";
    dataSet->Delete();
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "A") << "after the last, the one before";
}

TEST_F(TQLMDataSetTest, APostedRowIsShownWithoutReadingItAgain) {
    auto dataSet = People(2);
    // Reads counts the table's row reads; it is unchanged after Post because the dataset shows the
    // posted row from its own buffer.
    const int reads = dataSet->Table().Reads;
    dataSet->Append();
    dataSet->FieldByName("ID").SetAsInteger(3);
    dataSet->FieldByName("NAME").SetAsString("C");
    dataSet->Post();
    EXPECT_EQ(dataSet->Table().Reads, reads);
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "C");
    TQLMRecordID id;
    // The bookmark's leading bytes are the TQLMRecordID of the row just stored, which is the
    // table's last row.
    std::memcpy(&id, dataSet->GetBookmark().data(), sizeof id);
    EXPECT_EQ(id, dataSet->Table().Rows.back().ID);
    dataSet->Next();
    EXPECT_TRUE(dataSet->Eof());
}

TEST_F(TQLMDataSetTest, RefusedWritesBecomeErrorsNamingTheDataSet) {
    auto temporary = PeopleTable();
    // The table is made temporary for the open, released to append one row, then made temporary
    // again, so Edit and Delete are refused. The messages carry the dataset name "Result", the
    // state stays dsBrowse, and the row remains.
    temporary->Temporary = true;
    auto result = Open(temporary, "Result");
    temporary->Temporary = false;
    result->AppendRecord({1, "A"});
    temporary->Temporary = true;
    EXPECT_EQ(ErrorOf([&] { result->Edit(); }), "Result: Cannot update record in temporary mode");
    EXPECT_EQ(result->State(), dsBrowse);
    EXPECT_EQ(ErrorOf([&] { result->Delete(); }), "Result: Cannot delete record in temporary mode");
    EXPECT_EQ(temporary->Rows.size(), 1u);

    auto dataSet = People(1);
    // The table rejects the post with this text, prefixed by the dataset name. The dataset stays
    // in dsEdit, and Cancel both ends the cursor's lock and restores "A".
    dataSet->Table().RefusePost = "Check CK_NAME failed";
    dataSet->Edit();
    dataSet->FieldByName("NAME").SetAsString("Z");
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "T1: Check CK_NAME failed");
    EXPECT_EQ(dataSet->State(), dsEdit);
    dataSet->Cancel();
    EXPECT_EQ(dataSet->Table().LockedRecords, 0) << "cancelling ends the cursor's edit";
    EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "A");

    dataSet->Table().RefusePost.clear();
    dataSet->Edit();
    dataSet->Close();
    EXPECT_EQ(dataSet->Table().LockedRecords, 0) << "closing cancels too";
}

TEST_F(TQLMDataSetTest, AConstraintViolationFoundByTheCursorKeepsItsMessage) {
    auto dataSet = Open(PeopleTable());
    // The table insists where the fields do not.
    TQLMConstraintDefNotNull* notNull = dataSet->Cursor()->ConstraintDefs->AddNotNull();
    notNull->Refs[2].Name = "NAME";
    dataSet->Append();
    dataSet->FieldByName("ID").SetAsInteger(1);
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "T1: Field 'NAME' cannot be NULL");
    EXPECT_TRUE(dataSet->Table().Rows.empty());
}

TEST_F(TQLMDataSetTest, TheSqlLayerReadsAndWritesEngineValues) {
    auto dataSet = People(3);
    TQLMVariant value;
    // Column 1 of the first row is NAME, "A".
    dataSet->GetFieldValue(value, 1, false, true);
    EXPECT_EQ(value.GetAsString(), "A");

    dataSet->Append();
    TQLMVariant id;
    id.SetAsInteger(4);
    // During Append, SetFieldValue fills the row being edited, and GetFieldValue reads that value
    // back before Post.
    dataSet->SetFieldValue(id, 0, true);
    TQLMVariant name;
    name.SetAsString("D");
    dataSet->SetFieldValue(name, 1, false);
    dataSet->GetFieldValue(value, 0, true, true);
    EXPECT_EQ(value.GetAsInteger(), 4) << "values being edited read back";
    dataSet->Post();
    EXPECT_EQ(Ids(*dataSet), (std::vector<int>{1, 2, 3, 4}));

    // Returns the number of rows removed, here all 4.
    EXPECT_EQ(dataSet->DeleteAllRecords(), 4);
    EXPECT_TRUE(dataSet->IsEmpty());
}

// A statement reads browsed rows by table column number: each step shows
// that row's values, a null stays null, and a projection that moves or hides
// columns changes nothing about which column a number names.
TEST_F(TQLMDataSetTest, BrowsedRowsReadByTableColumnShowTheRowTheDataSetIsOn) {
    auto dataSet = People(2);
    // A default TVariant stores a null NAME for ID 3, which read shows as "null".
    dataSet->AppendRecord({3, TVariant()});
    dataSet->First();
    TQLMVariant value;
    const auto read = [&](int32_t column) {
        dataSet->GetFieldValue(value, column, true, true);
        return value.IsNull() ? std::string("null") : value.GetAsString();
    };
    std::vector<std::string> seen;
    for (; !dataSet->Eof(); dataSet->Next())
        seen.push_back(read(0) + ":" + read(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:A", "2:B", "3:null"}));

    // The shown order becomes NAME, ID, but column 0 still reads ID, and after NAME is hidden,
    // column 1 still reads it.
    dataSet->SetProjection({"NAME", "ID"}, {"", ""});
    dataSet->First();
    EXPECT_EQ(read(0) + ":" + read(1), "1:A");
    dataSet->SetProjection({"NAME"}, {""});
    dataSet->Next();
    EXPECT_EQ(read(0) + ":" + read(1), "2:B") << "a hidden column is still read";
}

TEST_F(TQLMDataSetTest, AProjectionThatMovesABlobColumnReadsEveryColumnAsItsOwnKind) {
    auto table = std::make_shared<TTestTable>(
        "T", std::vector<TColumn>{{"ID", aftInteger}, {"NOTE", aftMemo}, {"N", aftInteger}});
    auto dataSet = Open(table);
    dataSet->AppendRecord({1, "first", 7});
    dataSet->AppendRecord({2, TVariant(), 8});
    // With NOTE moved first, it is still read as a BLOB and N as an integer; row 2's null memo
    // stays null.
    dataSet->SetProjection({"NOTE", "N"}, {"", ""});
    EXPECT_EQ(dataSet->FieldByName("NOTE").AsString(), "first");
    EXPECT_EQ(dataSet->FieldByName("N").AsInteger(), 7);
    dataSet->Next();
    EXPECT_TRUE(dataSet->FieldByName("NOTE").IsNull());
    EXPECT_EQ(dataSet->FieldByName("N").AsInteger(), 8);
}

TEST_F(TQLMDataSetTest, AProjectionReopensOnTheSameCursorWithTheChosenColumns) {
    auto dataSet = People(2);
    TQLMCursor* cursor = dataSet->Handle();
    // The second list gives ID the shown name "Key", so the names become NAME, Key. The projection
    // keeps the same cursor and leaves its KeepVisibleFields off.
    dataSet->SetProjection({"NAME", "ID"}, {"", "Key"});
    EXPECT_EQ(dataSet->Handle(), cursor);
    EXPECT_TRUE(dataSet->Projected());
    EXPECT_EQ(dataSet->GetFieldNames(), (std::vector<std::string>{"NAME", "Key"}));
    EXPECT_EQ(dataSet->FieldByName("Key").AsInteger(), 1);
    EXPECT_FALSE(cursor->KeepVisibleFields);
    ASSERT_EQ(dataSet->EngineFieldDefs().GetCount(), 2);
    EXPECT_EQ(dataSet->EngineFieldDefs().GetFieldDef(1)->Name, "Key");
    dataSet->Close();
    // Closing ends the projection.
    EXPECT_FALSE(dataSet->Projected());

    // Shown names that clash fail the reopen, as they always did.
    dataSet = People(2);
    // "Same" and "SAME" clash, as the failure shows, so the reopen fails with the engine's error
    // code and the dataset is left inactive.
    EXPECT_EQ(CodeOf([&] { dataSet->SetProjection({"NAME", "ID"}, {"Same", "SAME"}); }), 10424);
    EXPECT_FALSE(dataSet->Active());
}
