/*
 * Drives the in-memory table through test cursors in a built-in test database. It covers record
 * numbers, deletes and index order; filtered mass deletes; the codes that table operations refuse
 * with; the ownership of BLOB values; and the saved-table stream. The saved form starts with a
 * fixed header holding signature, version, row count and flags, then the table name and the
 * database's object ID counter. Next come the sequences, the field, constraint and index
 * definitions, and the slot block, and then each used row followed by its BLOB value. Loading
 * checks signature, version and sizes and refuses damaged input without changing the table; like
 * saving, it is refused while a cursor is open.
 */
#include "dbengine/storage/TQLMMemoryTableData.h"

#include "QLMBuiltInDatabaseTestSupport.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMMemoryDatabaseData.h"
#include "dbengine/storage/TQLMMemoryRecordManager.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMSavedTableHeader.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using TEnv = TQLMBuiltInTestEnvironment<TQLMMemoryDatabaseData>;

// Casts without a check, so Find must return a table of the memory kind.
TQLMMemoryTableData& MemoryTable(TEnv& env, const std::string& name) {
    return static_cast<TQLMMemoryTableData&>(*env.Find(name));
}

using TValues = std::vector<std::optional<int32_t>>;

TEST(TQLMMemoryTableData, RecordNumbersFollowTheUsedSlotsAndIndexesStayCurrent) {
    TEnv env;
    env.CreateTable("T", {{"A"}, {"B"}}, {{"ByB", {"B"}}});
    auto t = env.Open("T");
    for (int32_t a : {1, 2, 3})
        Insert(*t, {{"A", a}, {"B", 10 - a}});
    // Record number 2 is slot 1, the row with A = 2.
    t->SetRecNo(2);
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    t->DeleteRecord();
    // The cursor moved on to the next record.
    EXPECT_EQ(t->CurrentRecordID, (TQLMRecordID{2, 0}));
    EXPECT_EQ(Get(*t, "A"), 3);
    // The insert takes slot 3, after the highest, and leaves slot 1 free.
    EXPECT_EQ(Insert(*t, {{"A", 4}, {"B", 0}}), (TQLMRecordID{3, 0}));

    // Record numbers skip the free slot: numbers 1, 2 and 3 map to slots 0, 2 and 3.
    for (auto [slot, recNo] : {std::pair{0, 1}, {2, 2}, {3, 3}}) {
        t->SetRecNo(recNo);
        EXPECT_EQ(int32_t{t->CurrentRecordID.PageNo}, slot); // a packed field: copied
        EXPECT_EQ(t->GetRecNo(), recNo);
    }
    EXPECT_EQ(Column(*t, "A"), (TValues{1, 3, 4}));
    t->SetIndexName("ByB");
    // B is 10 − A for the first rows and 0 for A = 4, so the ByB order is 4, 3, 1.
    EXPECT_EQ(Column(*t, "A"), (TValues{4, 3, 1}));

    t->SetRecNo(2); // A = 3 in the index order
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    std::memcpy(t->OldRecordBuffer, t->RecordBuffer, size_t(t->RecordSize));
    Put(*t, "B", 20);
    t->PostRecord(false);
    // With its B raised to 20, A = 3 moves to the end of the ByB order.
    EXPECT_EQ(Column(*t, "A"), (TValues{4, 1, 3}));

    // The last record in the cursor's order goes: the cursor steps back.
    t->SetRecNo(3);
    t->GetRecord(grmCurrent);
    t->DeleteRecord();
    // Deleting A = 3, the last row in ByB order, leaves the cursor on the row before it, A = 1.
    EXPECT_EQ(Get(*t, "A"), 1);
    // The next two deletes take A = 1 and then A = 4.
    t->DeleteRecord();
    t->DeleteRecord();
    EXPECT_TRUE(t->BeforeFirst) << "no record left";
    EXPECT_EQ(t->GetRecordCount(), 0);
}

TEST(TQLMMemoryTableData, DeleteAllRecordsKeepsWhatAFilterHides) {
    TEnv env;
    env.CreateTable("T", {{"A"}}, {{"ByA", {"A"}}});
    auto t = env.Open("T");
    for (int32_t a = 1; a <= 6; ++a)
        Insert(*t, {{"A", a}});
    // The filter keeps rows with A > 4, so DeleteAllRecords removes only 5 and 6 and returns 2.
    auto filter = std::make_unique<TQLMTestScanExpression>(t->FieldDefs.get());
    filter->Add("A", TQLMScanSearchCondition::sckGreater, 4);
    t->SetFilterExpression(std::move(filter));
    EXPECT_EQ(t->DeleteAllRecords(), 2);
    t->SetFilterExpression(nullptr);
    EXPECT_EQ(Column(*t, "A"), (TValues{1, 2, 3, 4}));

    // Without the filter, all four remaining rows are removed.
    EXPECT_EQ(t->DeleteAllRecords(), 4);
    EXPECT_EQ(t->GetRecordCount(), 0);
    EXPECT_EQ(Insert(*t, {{"A", 7}}), (TQLMRecordID{0, 0})) << "emptied at once";
    t->SetIndexName("ByA");
    // The ByA index was kept in step with the mass delete and lists only the new row.
    EXPECT_EQ(Column(*t, "A"), (TValues{7}));
}

TEST(TQLMMemoryTableData, TableOperationsRefuseWithTheirCodes) {
    TEnv env;
    EXPECT_EQ(CodeOf([&] { env.CreateTable("Empty", {}); }), 10025);
    EXPECT_EQ(env.Find("Empty")->FieldManager(), nullptr) << "a failed creation leaves nothing";
    env.CreateTable("Parent", {{"ID"}}, {{"PK", {"ID"}, true, true}});
    TQLMConstraintDefs constraints;
    constraints.Add(ForeignKey("FK", "Parent", {"PID"}, raCascade));
    env.CreateTable("Child", {{"ID"}, {"PID"}}, {}, constraints);
    TQLMConstraintDefs missing;
    missing.Add(ForeignKey("FK2", "Nowhere", {"PID"}));
    // A foreign key that names a table which does not exist is refused.
    EXPECT_EQ(CodeOf([&] { env.CreateTable("Orphan", {{"PID"}}, {}, missing); }), 11435);

    TQLMTableTestCursor parent(env.session, "Parent");
    // Emptying Parent, and renaming Child to Parent's name in lower case, are refused with their
    // codes; renaming it to Kid succeeds.
    EXPECT_EQ(CodeOf([&] { MemoryTable(env, "Parent").EmptyTable(parent); }), 11494);
    EXPECT_EQ(CodeOf([&] { MemoryTable(env, "Child").RenameTable(parent, "parent"); }), 11491);
    MemoryTable(env, "Child").RenameTable(parent, "Kid");
    EXPECT_NE(env.Find("Kid"), nullptr);

    {
        auto p = env.Open("Parent");
        Insert(*p, {{"ID", 1}});
        auto k = env.Open("Kid");
        Insert(*k, {{"ID", 10}, {"PID", 1}});
        p->SetRecNo(1);
        p->GetRecord(grmCurrent);
        p->DeleteRecord(); // the cascade takes the child row
        EXPECT_EQ(k->GetRecordCount(), 0);
        // While cursors p and k are open and no session is passed, dropping Kid is refused.
        EXPECT_EQ(CodeOf([&] { MemoryTable(env, "Kid").DeleteTable(nullptr, true, false); }),
                  20017);
    }
    // Once the block has closed the cursors, the drop with a session succeeds and removes Kid.
    MemoryTable(env, "Kid").DeleteTable(&env.session, true, false);
    EXPECT_EQ(env.Find("Kid"), nullptr);
    EXPECT_FALSE(
        MemoryTable(env, "Parent").ConstraintManager()->ConstraintDefs().HasDeleteActions())
        << "the parent forgot the dropped foreign key";
}

TEST(TQLMMemoryTableData, BlobValuesBelongToTheirRowsAndGoWithThem) {
    // Every block taken during the test must be back once the environment is gone.
    const int64_t before = MemoryManager().AllocatedBytes();
    {
        TEnv env;
        env.CreateTable("T", {{"A"}, {"Data", aftBlob}});
        TQLMMemoryTableData& table = MemoryTable(env, "T");
        auto t = env.Open("T");
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", 1);
        WriteBlob(table, *t, 1, "first value");
        t->PostRecord(true);
        // Posting the buffer as read again makes a second row with a value
        // of its own.
        Put(*t, "A", 2);
        t->PostRecord(true);
        t->SetRecNo(1);
        t->GetRecord(grmCurrent);
        std::memcpy(t->OldRecordBuffer, t->RecordBuffer, size_t(t->RecordSize));
        // Changing row 1's value must leave row 2's copy untouched, as the read after the delete
        // shows.
        WriteBlob(table, *t, 1, "changed");
        t->PostRecord(false);
        t->DeleteRecord();
        ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
        EXPECT_EQ(Get(*t, "A"), 2);
        EXPECT_EQ(ReadBlob(table, *t, 1), "first value");
        Insert(*t, {{"A", 3}});
        WriteBlob(table, *t, 1, "not posted");
        t->DeleteRecord(); // frees the unposted value too
        t->InitRecordBuffer(t->RecordBuffer, true);
        WriteBlob(table, *t, 1, "kept until the table goes");
        t->PostRecord(true);
    }
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

// ---- the saved-table stream

void AppendLE(std::vector<uint8_t>& bytes, const void* value, size_t size) {
    // Appends the raw bytes of a value as they lie in memory.
    const auto* p = static_cast<const uint8_t*>(value);
    bytes.insert(bytes.end(), p, p + size);
}

template <class T>
void Append(std::vector<uint8_t>& bytes, T value) {
    AppendLE(bytes, &value, sizeof value);
}

// A table "T" of A (integer) and Data (BLOB), growing by 4 rows, with the
// rows (1, "hello"), (3, "xy") in slots 0 and 2: slot 1 was deleted.
void MakeSmallTable(TEnv& env) {
    // MemoryTableAllocBy sets the slot step to 4, so the three rows fit in one block of capacity
    // 4.
    TQLMTableTestCursor creator(env.session, "T");
    creator.MemoryTableAllocBy = 4;
    creator.CreateTable(*Fields({{"A"}, {"Data", aftBlob}}), TQLMIndexDefs(), TQLMConstraintDefs());
    TQLMTableData& table = *env.Find("T");
    auto t = env.Open("T");
    for (auto [a, text] : {std::pair{1, "hello"}, {2, "gone"}, {3, "xy"}}) {
        t->InitRecordBuffer(t->RecordBuffer, true);
        Put(*t, "A", a);
        WriteBlob(table, *t, 1, text);
        t->PostRecord(true);
    }
    // Record 2 is slot 1, the row holding "gone".
    t->SetRecNo(2);
    t->GetRecord(grmCurrent);
    t->DeleteRecord();
}

TEST(TQLMMemoryTableData, SavedTableHasItsFixedLayout) {
    TEnv env;
    MakeSmallTable(env);
    TQLMMemoryTableData& table = MemoryTable(env, "T");
    // Field 1 starts after the 1-byte null bitmap and the 4-byte A; its 8-byte slot completes the
    // 13-byte row.
    ASSERT_EQ(table.FieldManager()->FieldDefs().GetFieldDef(1)->BufferOffset, 5);
    ASSERT_EQ(table.GetRecordBufferSize(), 13);

    TQLMMemoryStream stream;
    stream.Write("xxxxx", 5); // the table is saved behind other data
    // Algorithm 0 writes no compressed part, the caller's value 7 goes into the header, and mode 0
    // is stored as 1.
    table.SaveToStream(stream, 0, 7, 0);

    // The signature and version follow the 5 bytes already in the stream.
    std::vector<uint8_t> expected = {'x', 'x', 'x', 'x', 'x', 'A', 'C', 'S', '1'};
    Append<double>(expected, 4.04);
    Append<int64_t>(expected, 2); // rows
    Append<int64_t>(expected, 0); // uncompressed size: not set
    Append<int64_t>(expected, 0); // unused
    Append<int32_t>(expected, 7); // the caller's value
    Append<uint8_t>(expected, 0); // no compression
    Append<uint8_t>(expected, 1); // mode 0 counts as 1
    Append<uint8_t>(expected, 1); // name length
    expected.push_back('T');
    // The database's object ID counter is saved right after the name.
    Append<int64_t>(expected, env.database.ObjectIDValue());
    TQLMMemoryStream definitions; // the definitions' own stream forms
    table.SaveSequences(definitions);
    table.FieldManager()->SaveToStream(definitions);
    table.ConstraintManager()->SaveToStream(definitions);
    table.IndexManager()->SaveToStream(definitions);
    for (uint8_t byte : BytesOf(definitions))
        expected.push_back(byte);
    // The slot block follows: capacity 4 from the alloc step, then the flag, both ends and the
    // bitmap.
    Append<int32_t>(expected, 4); // capacity
    Append<uint8_t>(expected, 0); // no-gaps flag cleared by the delete
    Append<int32_t>(expected, 0); // lowest used slot
    Append<int32_t>(expected, 2); // highest used slot
    Append<uint8_t>(expected, 0xFA);
    for (auto [a, text] : {std::pair{1, std::string("hello")}, {3, std::string("xy")}}) {
        // Each row's BLOB slot holds the stream offset of its value header, which comes right
        // after the 13 row bytes. rowAt counts the 5 prefix bytes, so the offset is the position
        // in the stream as written.
        const int64_t rowAt = int64_t(expected.size());
        Append<uint8_t>(expected, 0xFC); // null bitmap: A and Data set
        Append<int32_t>(expected, a);
        Append<int64_t>(expected, rowAt + 13); // where the value's header lies
        Append<int32_t>(expected, 0);          // block count of a plain value
        // A plain value stores its text length in both size fields.
        Append<int64_t>(expected, int64_t(text.size()));
        Append<int64_t>(expected, int64_t(text.size()));
        AppendLE(expected, text.data(), text.size());
    }
    EXPECT_EQ(BytesOf(stream), expected);
    EXPECT_EQ(stream.Position(), stream.GetSize()) << "left at the end";

    // The copy loads from another place than the one it was written at.
    TEnv other;
    // The copy drops the 5 prefix bytes, so each stored offset is 5 past where its header now
    // lies, and yet the value still reads back.
    auto copy = StreamOfBytes({expected.begin() + 5, expected.end()});
    TQLMTableTestCursor loader(other.session, "T");
    TQLMTableData& loaded = *other.database.GetTableData(loader);
    loaded.LoadFromStream(*copy);
    auto t = other.Open("T");
    t->SetRecNo(2);
    ASSERT_EQ(t->GetRecord(grmCurrent), grrOK);
    EXPECT_EQ(ReadBlob(loaded, *t, 1), "xy");
}

TEST(TQLMMemoryTableData, SavedTablesLoadWithTheirSlotsValuesIndexesAndSequences) {
    // Each algorithm value saves and loads the same table; for the nonzero ones, the header's size
    // fields are checked as well.
    for (uint8_t algorithm : {0, 1, 2}) {
        SCOPED_TRACE(int(algorithm));
        std::vector<uint8_t> saved;
        int64_t objectIDs = 0;
        {
            TEnv env;
            env.CreateTable("Saved", {{"ID", aftAutoIncInteger}, {"A"}, {"Data", aftMemo}},
                            {{"ByA", {"A"}}});
            TQLMTableData& table = *env.Find("Saved");
            auto t = env.Open("Saved");
            // IDs 1 to 5 come from the auto-increment field in insert order. Odd A values get a
            // memo of A × 1000 copies of the letter 'a' + A.
            for (int32_t a : {5, 4, 3, 2, 1}) {
                t->InitRecordBuffer(t->RecordBuffer, true);
                Put(*t, "A", a);
                if (a % 2 == 1)
                    WriteBlob(table, *t, 2, std::string(size_t(a) * 1000, char('a' + a)));
                t->PostRecord(true);
            }
            // Record 2 is A = 4, with ID 2, in slot 1.
            t->SetRecNo(2);
            t->GetRecord(grmCurrent);
            t->DeleteRecord();
            // The cursor is closed first because saving is refused while one is open.
            t.reset();
            TQLMMemoryStream stream;
            table.SaveToStream(stream, algorithm, 0, 0);
            saved = BytesOf(stream);
            objectIDs = env.database.ObjectIDValue();
            if (algorithm != 0) {
                // The head is the fixed header (its last byte is the name length, as kSize + 1 in
                // a later test skips the one letter of T), then the 5 letters of "Saved" and the
                // 8-byte object ID counter.
                const int32_t head = TQLMSavedTableHeader::kSize + 5 + 8;
                // The int32 at 36 holds the length of everything after the head, and the int64 at
                // 20, the uncompressed size, is larger.
                EXPECT_EQ(GetLE<int32_t>(saved.data() + 36), int32_t(saved.size()) - head);
                EXPECT_GT(GetLE<int64_t>(saved.data() + 20), int64_t(saved.size()) - head);
            }
        }
        TEnv env;
        auto stream = StreamOfBytes(saved);
        // The loader's name does not matter: the table takes the stored name.
        TQLMTableTestCursor loader(env.session, "Anything");
        TQLMTableData& table = *env.database.GetTableData(loader);
        table.LoadFromStream(*stream);
        EXPECT_EQ(table.TableName(), "Saved");
        // The object ID counter comes back as the saving database had it.
        EXPECT_EQ(env.database.ObjectIDValue(), objectIDs);

        auto t = env.Open("Saved");
        std::vector<int32_t> slots;
        for (t->SetToBegin(); t->GetRecord(grmNext) == grrOK;)
            slots.push_back(int32_t{t->CurrentRecordID.PageNo});
        // Slot 1, freed by the delete, is still empty after the load.
        EXPECT_EQ(slots, (std::vector<int32_t>{0, 2, 3, 4}));
        EXPECT_EQ(Column(*t, "ID"), (TValues{1, 3, 4, 5}));
        t->SetIndexName("ByA");
        EXPECT_EQ(Column(*t, "A"), (TValues{1, 2, 3, 5}));
        // In ByA order, record 3 is A = 3, whose memo is 3000 'd' letters.
        t->SetRecNo(3);
        t->GetRecord(grmCurrent);
        EXPECT_EQ(ReadBlob(table, *t, 2), std::string(3000, 'd'));
        t->SetRecNo(2);
        t->GetRecord(grmCurrent);
        // A = 2 was given no memo, so its Data field is null.
        EXPECT_TRUE(IsNullBitSet(t->RecordBuffer, 2));
        // The new row takes slot 5, after the highest, and the ID continues at 6.
        EXPECT_EQ(Insert(*t, {{"A", 0}}), (TQLMRecordID{5, 0}));
        EXPECT_EQ(Get(*t, "ID"), 6) << "the sequence goes on";
        EXPECT_EQ(Column(*t, "A"), (TValues{0, 1, 2, 3, 5}));
    }
}

// A saved copy of MakeSmallTable's table.
std::vector<uint8_t> SmallTableBytes() {
    // Builds MakeSmallTable's table in a fresh environment and saves it with algorithm 0.
    TEnv env;
    MakeSmallTable(env);
    TQLMMemoryStream stream;
    MemoryTable(env, "T").SaveToStream(stream, 0, 0, 0);
    return BytesOf(stream);
}

TEST(TQLMMemoryTableData, LoadingRefusesForeignSignaturesAndVersions) {
    const std::vector<uint8_t> good = SmallTableBytes();
    struct TCase {
        const char* what;
        double version;
        const char* signature;
        int32_t code;
    };
    // Each case writes a signature and a version over the good header. Apart from the untouched
    // original, only the last case, 1.0201, loads; the others fail with the codes given.
    const std::vector<TCase> cases = {
        {"another signature", 4.04, "ACS2", 10161}, {"newer", 4.05, "ACS1", 10162},
        {"before 1.0001", 1.0, "ACS1", 10443},      {"before 1.010001", 1.01, "ACS1", 10454},
        {"before 1.020001", 1.015, "ACS1", 10455},  {"oldest read", 1.0201, "ACS1", 0},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data(), c.signature, 4);
        PutLE<double>(bytes.data() + 4, c.version);
        TEnv env;
        TQLMTableTestCursor loader(env.session, "T");
        auto stream = StreamOfBytes(bytes);
        EXPECT_EQ(CodeOf([&] { env.database.GetTableData(loader)->LoadFromStream(*stream); }),
                  c.code)
            << c.what;
    }
    // The message for a rejected version names both the version read and the one expected.
    std::vector<uint8_t> bytes = good;
    PutLE<double>(bytes.data() + 4, 1.01);
    TEnv env;
    TQLMTableTestCursor loader(env.session, "T");
    auto stream = StreamOfBytes(bytes);
    EXPECT_NE(MessageOf([&] {
                  env.database.GetTableData(loader)->LoadFromStream(*stream);
              }).find("Invalid version number = 1.01. Should be 4.04"),
              std::string::npos);
}

// Every damaged input below must fail, and table T, whose only row is B = 42, must keep its
// contents.
TEST(TQLMMemoryTableData, DamagedStreamsLeaveTheTableAsItWas) {
    const std::vector<uint8_t> good = SmallTableBytes();
    TEnv env;
    env.CreateTable("T", {{"B"}});
    auto t = env.Open("T");
    Insert(*t, {{"B", 42}});
    t.reset();
    TQLMTableData& table = *env.Find("T");
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t size = 0; size < good.size(); ++size)
        damaged.emplace_back(good.begin(), good.begin() + long(size));
    std::vector<uint8_t> bytes = good;
    // The int64 at offset 12 is the row count.
    PutLE<int64_t>(bytes.data() + 12, 3); // more rows than used slots
    damaged.push_back(bytes);
    bytes = good;
    // 2^40 rows is far more than the stream holds.
    PutLE<int64_t>(bytes.data() + 12, int64_t{1} << 40);
    damaged.push_back(bytes);
    bytes = good;
    // The first value's length: its header lies before the first value's
    // 5 bytes, the second row (13) and the second value (20 + 2).
    bytes[good.size() - 2 - 20 - 13 - 5 - 20 + 12 + 7] = 0x7F;
    damaged.push_back(bytes);
    bytes = good;
    bytes[40] = 1; // claims a compressed data part
    damaged.push_back(bytes);
    for (const std::vector<uint8_t>& input : damaged) {
        auto stream = StreamOfBytes(input);
        EXPECT_NE(CodeOf([&] { table.LoadFromStream(*stream); }), 0) << input.size();
    }
    auto again = env.Open("T");
    // After all the failed loads, T still has only its own row.
    EXPECT_EQ(Column(*again, "B"), (TValues{42}));
}

TEST(TQLMMemoryTableData, SavingAndLoadingWaitForTheCursorsToClose) {
    TEnv env;
    MakeSmallTable(env);
    TQLMMemoryTableData& table = MemoryTable(env, "T");
    TQLMMemoryStream stream;
    {
        auto t = env.Open("T");
        // With a cursor open, both saving and loading are refused.
        EXPECT_EQ(CodeOf([&] { table.SaveToStream(stream, 0, 0, 0); }), 10153);
        EXPECT_EQ(CodeOf([&] { table.LoadFromStream(stream); }), 10152);
    }
    table.SaveToStream(stream, 0, 0, 0);
    stream.SetPosition(0);
    // Loading the table over itself gives the same table; its old values go.
    const int64_t before = MemoryManager().AllocatedBytes();
    // The load frees the old values as it makes new ones, so the allocated count comes out
    // unchanged.
    table.LoadFromStream(stream);
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
    EXPECT_EQ(table.GetPhysicalRecordCount(), 2);

    // Another table of the stored name is not overwritten.
    TQLMTableTestCursor other(env.session, "Other");
    stream.SetPosition(0);
    // The stream names T, which already exists here, so loading it into the table named Other is
    // refused.
    EXPECT_EQ(CodeOf([&] { env.database.GetTableData(other)->LoadFromStream(stream); }), 10857);
}

TEST(TQLMMemoryTableData, LoadingRaisesTheObjectIDsButNeverLowersThem) {
    const std::vector<uint8_t> saved = SmallTableBytes();
    // kSize + 1 skips the one-letter name and reaches the saved object ID counter.
    const int64_t stored = GetLE<int64_t>(saved.data() + TQLMSavedTableHeader::kSize + 1);
    for (int64_t start : {int64_t{0}, stored + 100}) {
        TEnv env;
        // The counter is raised before loading, first to 0 and then past the stored value.
        env.database.RaiseObjectIDValue(start);
        TQLMTableTestCursor loader(env.session, "T");
        auto stream = StreamOfBytes(saved);
        env.database.GetTableData(loader)->LoadFromStream(*stream);
        EXPECT_EQ(env.database.ObjectIDValue(), std::max(start, stored));
    }
}

} // namespace
