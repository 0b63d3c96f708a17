/*
 * Tests for the cursor base: record and key buffer layout, raw and converted field access, whole
 * BLOB reads, column renaming, and the index, position and restriction state. MakeCursor builds a
 * TStandInCursor from column specs. It computes field offsets and the record layout, then copies
 * the chosen table columns into the visible list. TStandInCursor serves BLOB contents from its map
 * and counts each open and close. Its InitRecordBuffer sets every null bit. CodeOf runs an action
 * and returns the native error code it throws, so each case checks its code without a try block.
 */
#include "dbengine/base/TQLMCursor.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMVariant.h"
#include "tests/dbengine/base/TQLMUnusedCursor.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace {

// A stream whose reads fail, to show that a failed BLOB read still closes the BLOB.
class TBrokenStream : public TQLMMemoryStream {
public:
    // Returns 0 for any request, so a reader that expects the stream's full size gets no bytes at
    // all.
    int32_t Read(void*, int32_t) override { return 0; }
};

// The record-buffer functions of the base over a table held in the test:
// BLOB contents per visible field number, every other operation unused.
class TStandInCursor : public TQLMUnusedCursor {
public:
    // Keyed by the field number OpenBlob receives; operator[] inserts an empty string for a field
    // never set, so such a column reads as empty content.
    std::map<int32_t, std::string> blobs;
    bool brokenBlobs = false;
    // Compared with the number of BLOB reads to show that each open is matched by a close, even
    // when the read fails.
    int opened = 0;
    int closed = 0;

    // The stream is owned by OpenBlobStreams, so the returned raw pointer stays valid only until
    // CloseBlob clears that list.
    TQLMStream* OpenBlob(bool, int32_t fieldNo, TQLMBlobOpenMode mode) override {
        // Every BLOB open in these tests must be a read, since setting a BLOB value through the
        // base is refused before anything is opened.
        EXPECT_EQ(mode, bomRead);
        ++opened;
        std::unique_ptr<TQLMMemoryStream> stream =
            brokenBlobs ? std::make_unique<TBrokenStream>() : std::make_unique<TQLMMemoryStream>();
        const std::string& content = blobs[fieldNo];
        stream->Write(content.data(), static_cast<int32_t>(content.size()));
        if (brokenBlobs)
            stream->SetSize(static_cast<int64_t>(content.size()));
        OpenBlobStreams.push_back(std::move(stream));
        return OpenBlobStreams.back().get();
    }
    void CloseBlob(int32_t) override {
        ++closed;
        // Drops every open stream whatever field number is given, so the BLOB test can check that
        // the list is empty after a failed read.
        OpenBlobStreams.clear();
    }
    // Counts the table fields, not the visible ones, so a fresh buffer reads every column as null;
    // the value bytes are left as allocated.
    void InitRecordBuffer(void* buffer, bool) override {
        for (int32_t i = 0; i < FieldDefs->GetCount(); ++i)
            SetNullBit(buffer, i, true);
    }

    // Not used here.
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode) override { return grrError; }

private:
};

// advancedType takes an aft constant; size is the character count for string columns and 0 for
// fixed-size types.
struct TColumnSpec {
    const char* name;
    int advancedType;
    int32_t size;
};

// A cursor over the columns, laid out, with every column visible in table
// order (or in the order of `visible`, table field numbers).
std::unique_ptr<TStandInCursor> MakeCursor(const std::vector<TColumnSpec>& columns,
                                           std::vector<int32_t> visible = {}) {
    auto cursor = std::make_unique<TStandInCursor>();
    cursor->TableName = "T";
    cursor->FieldDefs = std::make_unique<TQLMFieldDefs>();
    for (const TColumnSpec& column : columns) {
        TQLMFieldDef* field = cursor->FieldDefs->AddFieldDef();
        field->Name = column.name;
        field->SetDataType(column.advancedType, column.size);
    }
    // Offsets are calculated once all columns exist, and the record layout only after that.
    cursor->FieldDefs->CalcFieldOffsets();
    cursor->CalcRecordLayout();
    // An empty list means identity order, so visible number i is table column i.
    if (visible.empty())
        for (int32_t i = 0; i < cursor->FieldDefs->GetCount(); ++i)
            visible.push_back(i);
    cursor->VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
    for (int32_t tableNo : visible) {
        TQLMFieldDef* field = cursor->VisibleFieldDefs->AddFieldDef();
        // Assign copies the column definition, and TableFieldNumber then records which table
        // column this visible entry maps to. The tests rely on that mapping when they address a
        // field by visible number.
        field->Assign(*cursor->FieldDefs->GetFieldDef(tableNo));
        field->TableFieldNumber = tableNo;
    }
    return cursor;
}

// Nine columns need 9 null bits, so the bitmap takes 2 bytes. Eight integers take 32 bytes, and
// the 10-character string takes 11 with its terminator. DataSize is 2 + 32 + 11 = 45, the key
// buffer 51 and the record 52.
TEST(TQLMCursor, LaysOutRecordAndKeyBuffers) {
    std::vector<TColumnSpec> columns;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
        columns.push_back({name, aftInteger, 0});
    columns.push_back({"S", aftString, 10});
    auto cursor = MakeCursor(columns);

    // 9 columns: a 2-byte bitmap, 8 integers, 11 bytes of text.
    EXPECT_EQ(cursor->FirstFieldOffset, 2);
    EXPECT_EQ(cursor->DataSize, 2 + 8 * 4 + 11);
    EXPECT_EQ(cursor->RecordIDOffset, cursor->DataSize);
    EXPECT_EQ(cursor->KeyBufferSize, cursor->DataSize + 6);
    EXPECT_EQ(cursor->RecordSize, cursor->DataSize + 7);
    EXPECT_EQ(cursor->RecordBufferSize, cursor->RecordSize);
    EXPECT_EQ(cursor->CalcFieldsOffset, cursor->RecordSize);

    TQLMMemoryBlock key = cursor->AllocKeyBuffer();
    // The 0xAB fill makes sure InitKeyBuffer really writes the extras and the bitmap instead of
    // finding zeros already there.
    std::memset(key.Get(), 0xAB, static_cast<size_t>(cursor->KeyBufferSize));
    cursor->InitKeyBuffer(key.Get());
    // The key extras start right after the data area, at offset DataSize.
    const auto* extras = reinterpret_cast<const TQLMKeyExtras*>(key.Bytes() + cursor->DataSize);
    EXPECT_EQ(extras->KeyFieldCount, 0);
    EXPECT_EQ(extras->Modified, 0);
    // All nine null bits are set: eight fill byte 0, and the ninth is the low bit of byte 1.
    EXPECT_EQ(key.Bytes()[0], 0xFF);
    EXPECT_EQ(key.Bytes()[1], 0x01);

    TQLMMemoryBlock record = cursor->AllocRecordBuffer();
    cursor->InitRecordBuffer(record.Get(), false);
    // GetFieldValue reads from the cursor's RecordBuffer rather than from a passed buffer, so it
    // must point at the record first.
    cursor->RecordBuffer = record.Get();
    for (int32_t i = 0; i < 9; ++i) {
        // With a null destination GetFieldData only reports whether the field holds a value.
        EXPECT_FALSE(cursor->GetFieldData(i, nullptr, record.Get()));
        TQLMVariant value;
        cursor->GetFieldValue(value, i, false, true);
        EXPECT_TRUE(value.IsNull());
    }

    auto empty = MakeCursor({});
    EXPECT_EQ(empty->DataSize, 0);
    // With no columns only the 7 bytes past the data area remain, the same gap as RecordSize −
    // DataSize above.
    EXPECT_EQ(empty->RecordBufferSize, 7);
}

TEST(TQLMCursor, FieldDataMovesRawValues) {
    auto cursor = MakeCursor(
        {{"I", aftInteger, 0}, {"S", aftString, 5}, {"W", aftWideString, 3}, {"F", aftDouble, 0}});
    TQLMMemoryBlock record = cursor->AllocRecordBuffer();
    cursor->InitRecordBuffer(record.Get(), false);

    const int32_t number = -7;
    const double real = 2.5;
    cursor->SetFieldData(0, &number, record.Get());
    cursor->SetFieldData(1, "abcdefgh", record.Get()); // cut to the column's 5 characters
    // The wide column holds 3 characters, so "xyzw" is stored as "xyz".
    cursor->SetFieldData(2, u"xyzw", record.Get());
    cursor->SetFieldData(3, &real, record.Get());

    int32_t gotNumber = 0;
    // Five characters plus the terminator.
    char text[6] = {};
    const char16_t* wide = nullptr;
    double gotReal = 0;
    ASSERT_TRUE(cursor->GetFieldData(0, &gotNumber, record.Get()));
    ASSERT_TRUE(cursor->GetFieldData(1, text, record.Get()));
    // For a wide string GetFieldData fills in a pointer into the record itself, as the check after
    // it shows, rather than copying characters.
    ASSERT_TRUE(cursor->GetFieldData(2, &wide, record.Get()));
    ASSERT_TRUE(cursor->GetFieldData(3, &gotReal, record.Get()));
    EXPECT_EQ(gotNumber, -7);
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(std::u16string(wide), u"xyz");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(wide),
              record.Bytes() + cursor->FieldDefs->GetFieldDef(2)->BufferOffset);
    EXPECT_EQ(gotReal, 2.5);

    // A null source marks only this field null.
    cursor->SetFieldData(1, nullptr, record.Get());
    EXPECT_FALSE(cursor->GetFieldData(1, text, record.Get()));
    EXPECT_TRUE(cursor->GetFieldData(0, nullptr, record.Get())); // neighbours untouched

    // Field 4 is one past the last of 4 columns. Reading and writing out of range each have their
    // own code.
    EXPECT_EQ(CodeOf([&] { cursor->GetFieldData(4, &gotNumber, record.Get()); }), 10005);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldData(-1, &number, record.Get()); }), 10006);
    // The error text carries both the requested number and the field count.
    try {
        cursor->GetFieldData(4, &gotNumber, record.Get());
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid field number - FieldNo = 4, FieldCount = 4 - Native error: 10005");
    }
}

// The third argument picks the numbering: true addresses table columns and false addresses the
// visible list.
TEST(TQLMCursor, FieldValuesConvertAndFollowTheVisibleList) {
    // Visible: S (table column 1), then I (table column 0).
    auto cursor = MakeCursor({{"I", aftInteger, 0}, {"S", aftString, 8}}, {1, 0});
    TQLMMemoryBlock record = cursor->AllocRecordBuffer();
    cursor->InitRecordBuffer(record.Get(), false);
    cursor->RecordBuffer = record.Get();

    TQLMVariant text;
    text.SetAsString("42");
    // Also checks that a value can be stored through its visible number.
    cursor->SetFieldValue(text, 1, false); // visible 1 = I: the text is converted
    TQLMVariant value;
    cursor->GetFieldValue(value, 0, true, true);
    EXPECT_EQ(value.DataType(), bftSignedInt32);
    EXPECT_EQ(value.GetAsInteger(), 42);

    TQLMVariant number;
    number.SetAsInteger(123);
    cursor->SetFieldValue(number, 1, true); // table column 1 = S
    // With the last argument false the variant refers to the bytes in the record buffer, which the
    // check below shows.
    cursor->GetFieldValue(value, 0, false, false);
    EXPECT_EQ(value.GetAsString(), "123");
    EXPECT_EQ(value.Data(), record.Bytes() + cursor->FieldDefs->GetFieldDef(1)->BufferOffset);

    TQLMVariant bad;
    bad.SetAsString("x");
    // "x" cannot be converted to an integer, so the refused value leaves the stored 42 untouched.
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldValue(bad, 1, false); }), 30051);
    cursor->GetFieldValue(value, 0, true, true);
    EXPECT_EQ(value.GetAsInteger(), 42); // a refused value changes nothing

    // An empty variant sets table column 0, I, to null, and reading visible 1, also I, sees that.
    cursor->SetFieldValue(TQLMVariant(), 0, true);
    cursor->GetFieldValue(value, 1, false, true);
    EXPECT_TRUE(value.IsNull());

    // Column 2 is out of range in both numberings. Get and set under table numbers and under
    // visible numbers each report a different code.
    const std::pair<std::function<void()>, int32_t> badNumbers[] = {
        {[&] { cursor->GetFieldValue(value, 2, true, true); }, 10317},
        {[&] { cursor->SetFieldValue(number, 2, true); }, 10318},
        {[&] { cursor->GetFieldValue(value, 2, false, true); }, 10737},
        {[&] { cursor->SetFieldValue(number, -1, false); }, 10738},
    };
    for (const auto& [action, code] : badNumbers)
        EXPECT_EQ(CodeOf(action), code);
}

TEST(TQLMCursor, BlobValuesAreReadWholeAndNeverSetHere) {
    auto cursor = MakeCursor({{"M", aftMemo, 0}, {"W", aftWideMemo, 0}, {"B", aftBlob, 0}});
    TQLMMemoryBlock record = cursor->AllocRecordBuffer();
    // Zeroing the whole buffer clears every null bit, so each BLOB column counts as non-null and
    // is opened on read.
    std::memset(record.Get(), 0, static_cast<size_t>(cursor->RecordBufferSize));
    cursor->RecordBuffer = record.Get();
    cursor->blobs[0] = "abc";
    cursor->blobs[1] = std::string("\x41\x00", 2); // one wide character

    TQLMVariant value;
    // The memo "abc" is read whole and given a terminating zero, so 3 bytes become 4.
    cursor->GetFieldValue(value, 0, false, true);
    EXPECT_EQ(value.DataType(), bftMemo);
    ASSERT_EQ(value.DataSize(), 4);
    EXPECT_EQ(std::memcmp(value.Data(), "abc\0", 4), 0);

    // One 2-byte wide character plus a 2-byte terminator gives 4 bytes.
    cursor->GetFieldValue(value, 1, true, true);
    EXPECT_EQ(value.DataType(), bftWideMemo);
    ASSERT_EQ(value.DataSize(), 4);
    EXPECT_EQ(std::memcmp(value.Data(), "\x41\x00\x00\x00", 4), 0);

    // Column B has no content in the map. It is opened but reads back as null with size 0 even
    // though its null bit is clear.
    cursor->GetFieldValue(value, 2, false, true);
    EXPECT_EQ(value.DataType(), bftBlob);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.DataSize(), 0);
    // Three reads gave three opens and three matching closes.
    EXPECT_EQ(cursor->opened, 3);
    EXPECT_EQ(cursor->closed, 3);

    cursor->brokenBlobs = true;
    // The broken read throws, yet closed rises to 4 and no stream is left open.
    EXPECT_EQ(CodeOf([&] { cursor->GetFieldValue(value, 0, false, true); }), 11594);
    EXPECT_EQ(cursor->closed, 4);
    EXPECT_TRUE(cursor->OpenBlobStreams.empty());

    // Null BLOB columns are not opened; a null value only sets the bit.
    cursor->SetFieldValue(TQLMVariant(), 0, false);
    EXPECT_TRUE(IsNullBitSet(record.Get(), 0));
    cursor->GetFieldValue(value, 0, false, true);
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(cursor->opened, 4);

    TQLMVariant memo;
    memo.SetAsString("new");
    // A non-null BLOB value is refused by table number and by visible number with separate codes.
    // Neither attempt changes the null bits, so column 0 stays null and column 1 does not.
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldValue(memo, 0, true); }), 11589);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldValue(memo, 1, false); }), 11591);
    EXPECT_TRUE(IsNullBitSet(record.Get(), 0));
    EXPECT_FALSE(IsNullBitSet(record.Get(), 1));
    try {
        cursor->SetFieldValue(memo, 1, false);
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Setting blob field value is not allowed in this method, "
                               "FieldNo = 1, TableName = T - Native error: 11591");
    }
}

TEST(TQLMCursor, RenamesColumnsOfItsFieldList) {
    auto cursor = MakeCursor({{"Alpha", aftInteger, 0}, {"Beta", aftInteger, 0}});
    // The lookup ignores case, and a new name that differs from the old one only in case is
    // accepted.
    cursor->RenameField("alpha", "ALPHA"); // only the case changes
    EXPECT_EQ(cursor->FieldDefs->GetFieldDef(0)->Name, "ALPHA");
    cursor->RenameField("ALPHA", std::string(300, 'x'));
    // A 300-character name is cut to 255.
    EXPECT_EQ(cursor->FieldDefs->GetFieldDef(0)->Name.size(), 255u);
    try {
        cursor->RenameField("Gamma", "Delta");
        ADD_FAILURE();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Field 'Gamma' not found - Native error: 30345");
    }
    try {
        // The first column is now 255 'x' characters. Renaming Beta to 255 'X' characters clashes
        // with it when case is ignored, so it is refused with 30346.
        cursor->RenameField("Beta", std::string(255, 'X'));
        ADD_FAILURE();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 30346);
        EXPECT_EQ(e.Message(), "Cannot rename field 'Beta'. Field '" + std::string(255, 'X') +
                                   "' already exists - Native error: 30346");
    }
}

TEST(TQLMCursor, KeepsIndexPositionAndRestrictions) {
    auto cursor = MakeCursor({{"A", aftInteger, 0}});
    cursor->IndexDefs = std::make_unique<TQLMIndexDefs>();
    TQLMIndexDef* index = cursor->IndexDefs->AddIndexDef();
    index->Name = "ByA";
    index->ObjectID = 17;
    // Index names match ignoring case, so "bya" selects "ByA" and takes its ObjectID. An unknown
    // name resets the ID to −1.
    cursor->SetIndexName("bya");
    EXPECT_EQ(cursor->IndexObjectID, 17);
    EXPECT_TRUE(cursor->IsIndexActive());
    cursor->SetIndexName("missing");
    EXPECT_EQ(cursor->IndexObjectID, -1);
    EXPECT_FALSE(cursor->IsIndexActive());

    cursor->CurrentRecordID = {12, 3};
    cursor->SetToEnd();
    // The saved position carries the end flags and the record ID. Both are overwritten before
    // restoring, so the checks below prove the restore and not leftovers.
    const TQLMCursorPosition saved = cursor->SavePositionRecord();
    cursor->SetToBegin();
    cursor->CurrentRecordID = {};
    cursor->RestorePositionRecord(saved);
    EXPECT_TRUE(cursor->AfterLast);
    EXPECT_FALSE(cursor->BeforeFirst);
    EXPECT_EQ(cursor->CurrentRecordID, (TQLMRecordID{12, 3}));

    // The cursor is unrestricted while it has no filter, no range end key and no distinct key
    // count. Each one alone makes IsRestricted true, as the steps below set one at a time.
    EXPECT_FALSE(cursor->IsRestricted());
    cursor->RecordFilter = [](const void*, TQLMDataSet*) { return true; };
    EXPECT_TRUE(cursor->IsFiltered());
    cursor->RecordFilter = nullptr;
    int key = 0;
    cursor->RangeEndKey = &key;
    EXPECT_TRUE(cursor->IsRestricted());
    cursor->RangeEndKey = nullptr;
    cursor->DistinctKeyFieldCount = 1;
    EXPECT_TRUE(cursor->IsRestricted());
}

} // namespace
