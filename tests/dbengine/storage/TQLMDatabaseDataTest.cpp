/*
 * Tests the database object's table registry, its behaviour without a backing file, the database
 * list that owns databases, and the helpers that read and write single fields of a record buffer.
 * TPlainDatabase makes each table as a stub and counts how many it made, so the tests can tell
 * GetTableData creating a table apart from finding one already open. FieldDataTest lays out four
 * columns and starts with every byte at 0xEE and every null bit set, so each write can be checked
 * against untouched filler.
 */
#include "dbengine/storage/TQLMDatabaseData.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/QLMFieldData.h"
#include "dbengine/storage/QLMLockTypes.h"
#include "dbengine/storage/TQLMDatabaseList.h"
#include "tests/dbengine/base/QLMUnalignedText.h"
#include "tests/dbengine/storage/QLMDatabaseTestSupport.h"
#include "tests/dbengine/storage/QLMStorageTestSupport.h"
#include "tests/dbengine/storage/TQLMStubTableData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A database without a file whose tables are plain table objects.
class TPlainDatabase : public TQLMDatabaseData {
public:
    using TQLMDatabaseData::TQLMDatabaseData;
    // Called when no open table matches the cursor's name. AddTableData takes ownership of the
    // stub and returns it.
    TQLMTableData* CreateTableData(TQLMCursor& cursor) override {
        ++created;
        return AddTableData(std::make_unique<TQLMStubTableData>(*this, cursor.TableName));
    }
    int created = 0;
};

TEST(TQLMDatabaseData, FindsOpenTablesWhateverTheLetterCase) {
    TPlainDatabase memory("MEMORY");
    TQLMTestSession session;
    TQLMTestCursor bags(session, "Bags");
    TQLMTestCursor shouting(session, "BAGS");
    // Nothing is registered before the first GetTableData, so find and exists both fail.
    EXPECT_EQ(memory.FindTableData(bags), nullptr);
    EXPECT_FALSE(memory.TableExists("bags"));
    TQLMTableData* table = memory.GetTableData(bags);
    // "BAGS" finds the table opened as "Bags", so no second table is made.
    EXPECT_EQ(memory.GetTableData(shouting), table);
    EXPECT_EQ(memory.FindTableData(shouting), table);
    EXPECT_EQ(memory.created, 1);
    EXPECT_TRUE(memory.TableExists("bAGs"));
    std::vector<std::string> names;
    memory.GetTableNames(names);
    // The registry keeps the spelling of the first cursor.
    EXPECT_EQ(names, std::vector<std::string>{"Bags"});
    // Once freed, the table is no longer reported, whatever the case of the name.
    memory.FreeTableData(table);
    EXPECT_FALSE(memory.TableExists("Bags"));
}

TEST(TQLMDatabaseData, WithoutAFileEveryLockIsGrantedAndNoneKept) {
    TPlainDatabase temp("TEMP");
    TQLMTestSession session;
    temp.ConnectSession(session);
    EXPECT_EQ(temp.SessionCount(), 1);
    // Two sessions both get an exclusive lock on the same table, so no conflict is checked.
    EXPECT_TRUE(temp.LockTable("T", 1, nullptr, ltX));
    EXPECT_TRUE(temp.LockTable("T", 2, nullptr, ltX));
    std::vector<TQLMTableLockItemForSession> locks;
    // No lock is recorded for the session.
    temp.GetSessionLocks(1, locks);
    EXPECT_TRUE(locks.empty());
    EXPECT_TRUE(temp.HasPassword(session));
    EXPECT_TRUE(temp.CheckPassword(session));
    EXPECT_FALSE(temp.IsEncrypted(session));
    EXPECT_FALSE(temp.FreeIfUnused());
    temp.DisconnectSession(session);
    EXPECT_EQ(temp.SessionCount(), 0);
    // Object IDs count up from 1.
    EXPECT_EQ(temp.NextObjectID(), 1);
    EXPECT_EQ(temp.NextObjectID(), 2);
}

TEST(TQLMDatabaseList, OwnsItsDatabasesAndFindsThemByName) {
    TQLMDatabaseList list;
    // Add takes ownership and returns the database with its List pointer set to this list.
    auto* memory = list.Add(std::make_unique<TPlainDatabase>("MEMORY"));
    list.Add(std::make_unique<TPlainDatabase>("c:\\data\\Card.adb"));
    EXPECT_EQ(memory->List(), &list);
    // Lookup by name ignores letter case, for file paths as well.
    EXPECT_EQ(list.FindByName("memory"), memory);
    EXPECT_NE(list.FindByName("C:\\DATA\\CARD.ADB"), nullptr);
    EXPECT_EQ(list.FindByName("TEMP"), nullptr);
    // After removal the list no longer contains the database, and its count drops to 1.
    list.Remove(memory);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Contains(memory));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// A record of one 8-bit text column of 5 characters, one wide text column of
// 3 characters, one 32-bit integer and one memo.
class FieldDataTest : public ::testing::Test {
protected:
    // The columns are added in order and get offsets from CalcFieldOffsets, so field numbers 0..3
    // follow the order of the add calls.
    FieldDataTest() {
        auto add = [&](const char* name, int type, int32_t size) {
            TQLMFieldDef* field = fields_.AddFieldDef();
            field->Name = name;
            field->SetDataType(type, size);
        };
        add("Text", BaseToAdvancedFieldType(bftString), 5);
        add("Wide", BaseToAdvancedFieldType(bftWideString), 3);
        add("Number", BaseToAdvancedFieldType(bftSignedInt32), 0);
        add("Memo", BaseToAdvancedFieldType(bftMemo), 0);
        fields_.CalcFieldOffsets();
        const TQLMFieldDef& last = *fields_.GetFieldDef(3);
        // The record ends at the last field's offset plus its full size.
        record_.assign(static_cast<size_t>(last.BufferOffset + last.FullSize), 0xEE);
        for (int32_t i = 0; i < 4; ++i)
            SetNullBit(record_.data(), i, true);
    }
    // Reads into a zeroed 64-byte buffer and returns "<null>" when ReadFieldData reports the field
    // null.
    std::string ReadText(int32_t fieldNo) {
        char text[64] = {};
        if (!ReadFieldData(fieldNo, fields_, text, record_.data()))
            return "<null>";
        return text;
    }

    TQLMFieldDefs fields_;
    std::vector<uint8_t> record_;
};

TEST_F(FieldDataTest, TextIsCutToItsColumnAndEmptyTextIsNull) {
    // A 5-character column keeps "abcde" whole and cuts "abcdefgh" to it, and writing "" leaves
    // the field null.
    const struct {
        const char* written;
        const char* read;
    } cases[] = {{"abc", "abc"}, {"abcde", "abcde"}, {"abcdefgh", "abcde"}, {"", "<null>"}};
    for (const auto& c : cases) {
        WriteFieldData(0, fields_, c.written, record_.data());
        EXPECT_EQ(ReadText(0), c.read) << c.written;
    }
    WriteFieldData(0, fields_, "x", record_.data());
    // Writing nullptr makes the field null again after it held "x".
    WriteFieldData(0, fields_, nullptr, record_.data());
    EXPECT_EQ(ReadText(0), "<null>");
}

TEST_F(FieldDataTest, WideTextIsReadInPlaceAndOtherValuesWhole) {
    const char16_t wide[] = u"wxyz";
    WriteFieldData(1, fields_, wide, record_.data());
    const char16_t* inPlace = nullptr;
    // Given a pointer's address, the read points it into the record and copies nothing.
    ASSERT_TRUE(ReadFieldData(1, fields_, &inPlace, record_.data()));
    EXPECT_EQ(WideTextAt(inPlace), u"wxy"); // in place, so not necessarily aligned
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(inPlace),
              record_.data() + fields_.GetFieldDef(1)->BufferOffset);

    int32_t number = -77, read = 0;
    // The integer field starts null, so the read reports false.
    EXPECT_FALSE(ReadFieldData(2, fields_, &read, record_.data()));
    WriteFieldData(2, fields_, &number, record_.data());
    EXPECT_TRUE(ReadFieldData(2, fields_, &read, record_.data()));
    EXPECT_EQ(read, -77);

    // A BLOB column copies nothing: its value comes through BLOB streams.
    std::vector<uint8_t> reference(static_cast<size_t>(fields_.GetFieldDef(3)->FullSize), 1);
    WriteFieldData(3, fields_, reference.data(), record_.data());
    uint8_t untouched[32];
    std::memset(untouched, 0x5A, sizeof untouched);
    EXPECT_TRUE(ReadFieldData(3, fields_, untouched, record_.data()));
    // The read reports true but leaves the caller's buffer unchanged.
    EXPECT_EQ(untouched[0], 0x5A);
}

TEST_F(FieldDataTest, RefusesFieldNumbersOutsideTheList) {
    int32_t value = 1;
    // Field 4 is one past the last column, and read and write raise different codes.
    EXPECT_EQ(NativeErrorOf([&] { ReadFieldData(4, fields_, &value, record_.data()); }), 10000);
    EXPECT_EQ(NativeErrorOf([&] { WriteFieldData(4, fields_, &value, record_.data()); }), 10004);
    EXPECT_EQ(NativeErrorOf([&] { WriteFieldData(-1, fields_, &value, record_.data()); }), 10004);
    // A null record raises its own code even for a valid field number.
    EXPECT_EQ(NativeErrorOf([&] { ReadFieldData(0, fields_, &value, nullptr); }), 10003);
}

} // namespace
