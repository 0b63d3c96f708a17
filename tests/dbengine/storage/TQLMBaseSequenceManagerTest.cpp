/*
 * Tests the sequences made for autoincrement columns and the field manager that draws from them
 * when it fills in defaults. TSchema defines four columns, works out their offsets and then asks
 * the sequence manager for one sequence per autoincrement column. The sequences are named after
 * table "Parts" and take object IDs from a counter, and each field definition then holds the ID of
 * its sequence. The tests cover naming, draws and last values per session, what happens at the
 * maximum, saving and loading through a stream, and ApplyDefaults on new and existing records.
 */
#include "dbengine/storage/TQLMBaseSequenceManager.h"

#include "TQLMIndexTestSession.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Columns Id (autoincrement integer), Name (string with a default), Code
// (a second autoincrement), Note (no default).
struct TSchema {
    // fields keeps a pointer to sequences, which works because sequences is declared before fields
    // and so is built first.
    TSchema() : fields(&sequences) {
        TQLMFieldDefs& defs = fields.FieldDefs();
        Add(defs, "Id", aftAutoIncInteger, 0);
        TQLMFieldDef& name = Add(defs, "Name", aftString, 4);
        name.DefaultValue.SetAsString("longer");
        // The first draw for Code is 9 + 10 = 19.
        TQLMFieldDef& code = Add(defs, "Code", aftAutoIncSmallInt, 0);
        code.AutoincInitialValue = 9;
        code.AutoincIncrement = 10;
        Add(defs, "Note", aftInteger, 0);
        // Offsets must be worked out before NullRecord or Value read fields at BufferOffset.
        defs.CalcFieldOffsets();
        // The lambda hands out object IDs 1, 2, ... in the order the sequences are created, and
        // lastID is already 0 by the time the constructor body runs.
        sequences.CreateAutoincSequences(defs, "Parts", [this] { return ++lastID; });
    }

    static TQLMFieldDef& Add(TQLMFieldDefs& defs, const std::string& name, int type, int32_t size) {
        TQLMFieldDef& field = *defs.AddFieldDef();
        field.Name = name;
        field.SetDataType(type, size);
        return field;
    }

    // The 0xEE filler shows which bytes ApplyDefaults wrote, and every null bit starts set. The
    // four columns must fit in 64 bytes.
    std::vector<uint8_t> NullRecord() const {
        std::vector<uint8_t> record(64, 0xEE);
        for (int32_t i = 0; i < fields.FieldDefs().GetCount(); ++i)
            SetNullBit(record.data(), i, true);
        return record;
    }

    template <class T>
    T Value(const std::vector<uint8_t>& record, int32_t fieldNo) const {
        // memcpy reads the value without assuming the field offset is aligned for T.
        T value;
        std::memcpy(&value, record.data() + fields.FieldDefs().GetFieldDef(fieldNo)->BufferOffset,
                    sizeof value);
        return value;
    }

    int32_t SequenceOf(int32_t fieldNo) const {
        return fields.FieldDefs().GetFieldDef(fieldNo)->SequenceObjectID;
    }

    TQLMBaseSequenceManager sequences;
    TQLMBaseFieldManager fields;
    int32_t lastID = 0;
};

TEST(TQLMBaseSequenceManager, OneSequencePerAutoincrementColumn) {
    TSchema schema;
    // Two autoincrement columns give two sequences, and Name and Note get none.
    ASSERT_EQ(schema.sequences.SequenceDefs().GetCount(), 2);
    const TQLMSequenceDef& id = schema.sequences.GetSequenceDef(schema.SequenceOf(0));
    const TQLMSequenceDef& code = schema.sequences.GetSequenceDef(schema.SequenceOf(2));
    EXPECT_EQ(id.Name, "$S_Autoinc$Parts$Id");
    EXPECT_EQ(code.Name, "$S_Autoinc$Parts$Code");
    // A small-integer autoincrement column gives a signed 16-bit sequence.
    EXPECT_EQ(code.ValueType, bftSignedInt16);
    // Before any draw, CurrentValue holds the initial value.
    EXPECT_EQ(code.CurrentValue, 9);

    // A taken name gets a number below 65535 behind it.
    std::string name;
    // "PARTS" and "ID" differ from the existing name only in letter case, yet the name counts as
    // taken and gets a number appended.
    schema.sequences.MakeSequenceName(TQLMBaseSequenceManager::AutoincKind, "ID", name, "PARTS");
    ASSERT_GT(name.size(), id.Name.size());
    EXPECT_EQ(name.substr(0, id.Name.size()), "$S_Autoinc$PARTS$ID");
    // The suffix after the prefix parses as a number.
    EXPECT_LT(std::stol(name.substr(id.Name.size())), 65535);
}

TEST(TQLMBaseSequenceManager, DrawsAndLastValuesPerSession) {
    TSchema schema;
    TQLMIndexTestSession one(1);
    TQLMIndexTestSession two(2);
    const int32_t id = schema.SequenceOf(0);
    // A session that has drawn nothing has no last value.
    EXPECT_EQ(CodeOf([&] { schema.sequences.GetLastValue(&one, id); }), 30012);
    EXPECT_EQ(schema.sequences.GetNextValue(&one, id), 1);
    // Both sessions draw from one shared counter (1, then 2), but each keeps its own last value.
    EXPECT_EQ(schema.sequences.GetNextValue(&two, id), 2);
    EXPECT_EQ(schema.sequences.GetLastValue(&one, id), 1);
    EXPECT_EQ(schema.sequences.GetLastValue(&two, id), 2);

    // The next draw adds the step of 1 to whatever CurrentValue holds, which gives 101.
    schema.sequences.GetSequenceDef(id).CurrentValue = 100; // what SetLastAutoinc stores
    EXPECT_EQ(schema.sequences.GetNextValue(&one, id), 101);

    // An unknown ID raises a different code from each of the three methods.
    EXPECT_EQ(CodeOf([&] { schema.sequences.GetSequenceDef(-9); }), 30013);
    EXPECT_EQ(CodeOf([&] { schema.sequences.GetNextValue(&one, -9); }), 30010);
    EXPECT_EQ(CodeOf([&] { schema.sequences.GetLastValue(&one, -9); }), 30011);
}

TEST(TQLMBaseSequenceManager, MaximumCyclesOrRefuses) {
    TSchema schema;
    TQLMSequenceDef& sequence = schema.sequences.GetSequenceDef(schema.SequenceOf(0));
    sequence.MinValue = 5;
    sequence.MaxValue = 7;
    sequence.CurrentValue = 7;
    sequence.Cycled = true;
    // At MaxValue with Cycled set, the draw wraps to MinValue 5. No session is needed here.
    EXPECT_EQ(schema.sequences.GetNextValue(nullptr, sequence.ObjectID), 5);
    sequence.CurrentValue = 7;
    sequence.Cycled = false;
    // Without Cycled the draw at the maximum fails, and the value is not moved.
    EXPECT_EQ(CodeOf([&] { schema.sequences.GetNextValue(nullptr, sequence.ObjectID); }), 30009);
    EXPECT_EQ(sequence.CurrentValue, 7);
}

TEST(TQLMBaseSequenceManager, StreamFormRoundTrip) {
    TSchema schema;
    TQLMIndexTestSession session(1);
    // Drawing 19 from Code makes the saved state differ from the initial value.
    schema.sequences.GetNextValue(&session, schema.SequenceOf(2));
    TQLMMemoryStream stream;
    schema.sequences.SaveSequences(stream, schema.fields.FieldDefs());
    stream.SetPosition(0);
    int32_t count = 0;
    // The stream starts with a 4-byte count of sequences.
    stream.Read(&count, 4);
    EXPECT_EQ(count, 2);

    stream.SetPosition(0);
    TQLMBaseSequenceManager loaded;
    loaded.LoadSequences(stream);
    // Loading reads the stream to its end and leaves no trailing bytes.
    EXPECT_EQ(stream.Position(), stream.GetSize());
    EXPECT_EQ(loaded.GetSequenceDef(schema.SequenceOf(2)).CurrentValue, 19);
    EXPECT_EQ(loaded.GetSequenceDef(schema.SequenceOf(0)).Name, "$S_Autoinc$Parts$Id");

    TQLMMemoryStream empty;
    // Loading from an empty stream raises an error instead of leaving the manager empty.
    EXPECT_EQ(CodeOf([&] { loaded.LoadSequences(empty); }), 10218);
}

TEST(TQLMBaseFieldManager, ApplyDefaultsFillsDefaultsAndDrawsValues) {
    TSchema schema;
    TQLMIndexTestSession session(1);
    std::vector<uint8_t> record = schema.NullRecord();
    // true marks a new record, so autoincrement columns draw values as well as taking defaults.
    schema.fields.ApplyDefaults(&session, record.data(), true);
    EXPECT_EQ(schema.Value<int32_t>(record, 0), 1);
    // Code draws 9 + 10 = 19.
    EXPECT_EQ(schema.Value<int16_t>(record, 2), 19);
    // The text default is cut to the column with its terminator kept.
    const int32_t nameOffset = schema.fields.FieldDefs().GetFieldDef(1)->BufferOffset;
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + nameOffset), "long");
    EXPECT_FALSE(IsNullBitSet(record.data(), 0));
    EXPECT_FALSE(IsNullBitSet(record.data(), 1));
    // Note has no default, so its null bit stays set.
    EXPECT_TRUE(IsNullBitSet(record.data(), 3));

    // A prepared record uses its value up even when its insert is cancelled.
    record = schema.NullRecord();
    schema.fields.ApplyDefaults(&session, record.data(), true);
    // This is the second draw from Id's sequence.
    EXPECT_EQ(schema.Value<int32_t>(record, 0), 2);
    // Not a new record: defaults only.
    record = schema.NullRecord();
    schema.fields.ApplyDefaults(&session, record.data(), false);
    // For an existing record, autoincrement columns stay null.
    EXPECT_TRUE(IsNullBitSet(record.data(), 0));
    EXPECT_FALSE(IsNullBitSet(record.data(), 1));
}

TEST(TQLMBaseFieldManager, NoDefaultsLeaveTheBufferAlone) {
    TQLMBaseSequenceManager sequences;
    TQLMBaseFieldManager fields(&sequences);
    TQLMFieldDef& field = *fields.FieldDefs().AddFieldDef();
    field.Name = "A";
    field.SetDataType(aftInteger, 0);
    fields.FieldDefs().CalcFieldOffsets();
    // With no default and no autoincrement column, ApplyDefaults must leave every byte alone, null
    // bits included, and no session is needed.
    std::vector<uint8_t> record(16, 0xAB);
    const std::vector<uint8_t> before = record;
    fields.ApplyDefaults(nullptr, record.data(), true);
    EXPECT_EQ(record, before);

    // The metadata version travels with the definitions.
    TQLMMemoryStream stream;
    // The version is set on both managers before saving and before loading.
    fields.Version = 2.0;
    fields.SaveToStream(stream);
    stream.SetPosition(0);
    TQLMBaseFieldManager loaded(&sequences);
    loaded.Version = 2.0;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.FieldDefs().GetCount(), 1);
    // The loaded definitions report the version they were saved with.
    EXPECT_EQ(loaded.FieldDefs().FormatVersion, 2.0);
}

} // namespace
