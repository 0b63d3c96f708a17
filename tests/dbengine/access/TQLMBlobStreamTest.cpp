/*
 * Tests for TQLMBlobStream over a BLOB field. They cover reading in pieces with seeks, writes that
 * reach the table only after Post, and bmWrite starting from an empty value. They also cover
 * SetSize cutting the value and the error codes for refused openings and writes. The fixture
 * builds one two-row table per test and opens a fresh dataset on it for each call. That way,
 * StoredBody shows what has been posted rather than what sits in an edit buffer.
 */
#include "dbengine/access/TQLMBlobStream.h"

#include "tests/dbengine/access/QLMLocalDataSetSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace accesstest {
namespace {

class TQLMBlobStreamTest : public ::testing::Test {
protected:
    // ID, Body (BLOB) with the rows (1, "first value") and (2, null).
    std::unique_ptr<TQLMLocalTableDataSet> Table(bool readOnly = false) {
        // The table is created and filled only on the first call in a test; later calls reopen it,
        // so rows are never added twice.
        if (table_.empty()) {
            table_ = tables.Create({{"ID", aftInteger}, {"Body", aftBlob}});
            auto writer = tables.Open(table_);
            writer->AppendRecord({1, "first value"});
            writer->AppendRecord({2, TVariant()});
        }
        // The read-only flag is set before Open, and the new dataset starts on row 1.
        auto dataSet = std::make_unique<TQLMLocalTableDataSet>(table_);
        dataSet->SetReadOnly(readOnly);
        dataSet->Open();
        return dataSet;
    }

    // Sizes the buffer from GetSize, rewinds to 0 and expects one read to fill it, which leaves
    // the position at the end.
    static std::string ReadAll(TQLMStream& stream) {
        std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
        stream.SetPosition(0);
        EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    // The stored value of row 1, read back through a fresh dataset.
    std::string StoredBody() {
        auto reader = Table();
        return reader->FieldByName("Body").IsNull() ? "(null)"
                                                    : reader->FieldByName("Body").AsString();
    }

    TQLMMemoryTables tables;
    std::string table_;
};

TEST_F(TQLMBlobStreamTest, ReadsTheStoredValueInPieces) {
    auto dataSet = Table();
    TQLMBlobStream stream(dataSet->FieldByName("Body"), bmRead);
    // The stored "first value" is 11 bytes.
    EXPECT_EQ(stream.GetSize(), 11);
    char piece[5] = {};
    EXPECT_EQ(stream.Read(piece, 5), 5);
    EXPECT_EQ(std::string(piece, 5), "first");
    // Seeking -5 from the end of 11 bytes lands on 6, the start of "value".
    EXPECT_EQ(stream.Seek(-5, TQLMSeekOrigin::End), 6);
    EXPECT_EQ(stream.Read(piece, 5), 5);
    EXPECT_EQ(std::string(piece, 5), "value");
    // At the end of the value a read returns 0 bytes.
    EXPECT_EQ(stream.Read(piece, 5), 0);
    EXPECT_FALSE(stream.Modified());
}

TEST_F(TQLMBlobStreamTest, WritingReachesTheTableWithPost) {
    auto dataSet = Table();
    dataSet->Edit();
    {
        TQLMBlobStream stream(dataSet->FieldByName("Body"), bmReadWrite);
        // Seeking to the end appends: 11 bytes plus 9 gives the 20-byte "first value and more".
        stream.Seek(0, TQLMSeekOrigin::End);
        EXPECT_EQ(stream.Write(" and more", 9), 9);
        EXPECT_TRUE(stream.Modified());
    }
    // Once the stream has gone out of scope, the dataset is modified and the field shows the new
    // value. The stored row is unchanged until Post.
    EXPECT_TRUE(dataSet->Modified());
    EXPECT_EQ(dataSet->FieldByName("Body").AsString(), "first value and more");
    EXPECT_EQ(StoredBody(), "first value") << "nothing is stored before Post";
    dataSet->Post();
    EXPECT_EQ(StoredBody(), "first value and more");

    // The second row had no value.
    dataSet->Next();
    dataSet->Edit();
    // The temporary stream writes three bytes, one of them zero, and goes away before Post. The
    // stored value keeps all three bytes.
    TQLMBlobStream(dataSet->FieldByName("Body"), bmWrite).Write("\0\1\2", 3);
    dataSet->Post();
    EXPECT_EQ(dataSet->FieldByName("Body").AsString(), std::string("\0\1\2", 3));
}

TEST_F(TQLMBlobStreamTest, WriteModeReplacesTheWholeValueEvenWithoutWriting) {
    auto dataSet = Table();
    dataSet->Edit();
    {
        TQLMBlobStream stream(dataSet->FieldByName("Body"), bmWrite);
        // bmWrite starts at size 0 although 11 bytes are stored. Posting without writing stores
        // null.
        EXPECT_EQ(stream.GetSize(), 0);
    }
    dataSet->Post();
    EXPECT_EQ(StoredBody(), "(null)");

    // Clearing the field stores no value either.
    auto writer = Table();
    writer->Edit();
    writer->FieldByName("Body").SetAsString("again");
    writer->Post();
    EXPECT_EQ(StoredBody(), "again");
    writer->Edit();
    // Clearing the field and posting also stores null rather than an empty value.
    writer->FieldByName("Body").Clear();
    writer->Post();
    EXPECT_EQ(StoredBody(), "(null)");
}

TEST_F(TQLMBlobStreamTest, SettingTheSizeCutsTheValue) {
    auto dataSet = Table();
    dataSet->Edit();
    {
        TQLMBlobStream stream(dataSet->FieldByName("Body"), bmReadWrite);
        // Cutting the 11 bytes to 5 counts as a change and leaves "first".
        stream.SetSize(5);
        EXPECT_TRUE(stream.Modified());
        EXPECT_EQ(ReadAll(stream), "first");
    }
    dataSet->Post();
    EXPECT_EQ(StoredBody(), "first");
}

TEST_F(TQLMBlobStreamTest, RefusedOpeningsAndWrites) {
    {
        auto dataSet = Table(true);
        // A read-only dataset refuses both writing modes with error 10106, but opening for bmRead
        // raises nothing.
        for (TBlobStreamMode mode : {bmWrite, bmReadWrite}) {
            EXPECT_EQ(MessageOf([&] { TQLMBlobStream(dataSet->FieldByName("Body"), mode); }),
                      "Dataset is in read only mode - Native error: 10106");
        }
        EXPECT_EQ(CodeOf([&] { TQLMBlobStream(dataSet->FieldByName("Body"), bmRead); }), 0);
    }
    auto dataSet = Table();
    // The dataset is in browse state, so bmWrite is refused with 10111.
    EXPECT_EQ(MessageOf([&] { TQLMBlobStream(dataSet->FieldByName("Body"), bmWrite); }),
              "Dataset not in edit or insert mode - Native error: 10111");
    TQLMBlobStream reader(dataSet->FieldByName("Body"), bmRead);
    // A read stream refuses Write with 10115 and SetSize with 10116, and the value stays intact
    // after both.
    EXPECT_EQ(CodeOf([&] { reader.Write("x", 1); }), 10115);
    EXPECT_EQ(CodeOf([&] { reader.SetSize(0); }), 10116);
    EXPECT_EQ(ReadAll(reader), "first value");
}

} // namespace
} // namespace accesstest
