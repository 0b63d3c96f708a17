/*
 * Checks the schema definition classes: sequence, field, index and constraint definitions and the
 * lists that hold them. A table of forms saves each kind, compares the result byte for byte with
 * expected hex, loads that hex into a fresh object and saves it again, so save and load must agree
 * on every layout. Cut and damaged forms must fail with the code of the item being read. Other
 * tests cover sequence counting and overflow, field sizes and record offsets, per-version list
 * forms, index lookup by columns, constraint type bytes and flags, and duplicate names in Assign.
 */
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMSequenceDefs.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// "0A ff 1b" -> bytes; blanks are ignored.
std::string Hex(const std::string& text) {
    // Blanks are dropped first, then the digits are read in pairs. A trailing odd digit is ignored
    // because the loop needs two characters left, so Hex("1F 2") gives the single byte 0x1F.
    std::string bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// Uppercase pairs separated by single blanks; comparing these strings instead of raw bytes makes a
// failure message show which byte differs.
std::string ToHex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string Bytes(TQLMMemoryStream& stream) {
    // The whole buffer, from 0 to GetSize(), is copied, wherever the stream's position stands
    // after writing.
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

template <class Save>
std::string Saved(Save save) {
    // Each call uses a fresh memory stream, so the result holds only what this one save wrote.
    TQLMMemoryStream stream;
    save(stream);
    return Bytes(stream);
}

void LoadBytes(TQLMStream& stream, const std::string& bytes) {
    // Truncating first stops longer earlier contents from surviving past the new bytes. The rewind
    // lets the next load start at the first byte.
    stream.SetSize(0);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

// ---------------------------------------------------------------------------
// Stream forms: one row per kind and version. Each row is saved and compared
// with the expected bytes, then loaded into a fresh definition and saved again.

struct TFormCase {
    // Kind labels the row in traces and is also the key the truncation test uses to find a form.
    const char* Kind;
    std::function<std::unique_ptr<TQLMMetaObjectDef>()> Make; // a fresh definition
    // Runs on the object from Make before the save, to set the fields the expected bytes depend
    // on.
    std::function<void(TQLMMetaObjectDef&)> Fill;
    std::string Expected;
};

// Valid only for rows whose Make comes from FieldAt.
TQLMFieldDef& Field(TQLMMetaObjectDef& d) {
    return static_cast<TQLMFieldDef&>(d);
}

// FormatVersion is set before Fill and before the load because the field layout depends on it: the
// rows at 2.0, 2.099 and 4.04 expect forms of different lengths for the same kind of column.
std::function<std::unique_ptr<TQLMMetaObjectDef>()> FieldAt(double version) {
    return [version] {
        auto field = std::make_unique<TQLMFieldDef>();
        field->FormatVersion = version;
        return field;
    };
}

std::vector<TFormCase> FormCases() {
    // The list is rebuilt on every call, and rows are found by Kind, so their order carries no
    // meaning.
    std::vector<TFormCase> cases;
    cases.push_back({"sequence with defaults", [] { return std::make_unique<TQLMSequenceDef>(); },
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "S";
                         d.ObjectID = 7;
                     },
                     Hex("01 53 07000000 0B 0000000000000000 FFFFFFFF00000000 0000000000000000"
                         " 0100000000000000 01")});
    cases.push_back({"integer column, no default", FieldAt(4.04),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "ID";
                         d.ObjectID = 1;
                         Field(d).SetDataType(aftInteger, 0);
                     },
                     Hex("02 4944 01000000 07 07 00000000 07 FF")});
    // This differs from the previous row only in having a default of 5, so the two rows show how a
    // default changes the end of the form.
    cases.push_back({"integer column with default 5", FieldAt(4.04),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "Q";
                         d.ObjectID = 1;
                         Field(d).SetDataType(aftInteger, 0);
                         Field(d).DefaultValue.SetAsInteger(5);
                     },
                     Hex("01 51 01000000 07 07 00000000 07 00 04000000 05000000")});
    cases.push_back({"string column at version 2.0", FieldAt(2.0),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "N";
                         d.ObjectID = 2;
                         Field(d).SetDataType(aftString, 20);
                     },
                     Hex("01 4E 02000000 03 02 14000000 03 FF")});
    cases.push_back({"string column at version 4.04", FieldAt(4.04),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "N";
                         d.ObjectID = 2;
                         Field(d).SetDataType(aftString, 20);
                     },
                     Hex("01 4E 02000000 03 02 14000000 00 00 00900100 03 FF")});
    // Exactly 2.099 already takes the longer form that 4.04 uses, while the 2.0 row lacks its six
    // extra bytes.
    cases.push_back({"string column at exactly version 2.099", FieldAt(2.099),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "N";
                         d.ObjectID = 2;
                         Field(d).SetDataType(aftWideString, 20);
                     },
                     Hex("01 4E 02000000 04 04 14000000 00 00 00900100 04 FF")});
    cases.push_back({"BLOB column at version 2.0", FieldAt(2.0),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "B";
                         d.ObjectID = 3;
                         Field(d).SetDataType(aftBlob, 0);
                         Field(d).BLOBCompressionAlgorithm = 1;
                         Field(d).BLOBCompressionMode = 2;
                         Field(d).BLOBBlockSize = 4096;
                     },
                     Hex("01 42 03000000 12 1F 00000000 01 02 00100000 12 FF")});
    cases.push_back({"autoincrement column", FieldAt(4.04),
                     [](TQLMMetaObjectDef& d) {
                         d.Name = "A";
                         d.ObjectID = 4;
                         Field(d).SetDataType(aftAutoIncInteger, 0);
                         Field(d).SequenceObjectID = 9;
                     },
                     Hex("01 41 04000000 07 0F 00000000 09000000 0100000000000000"
                         " 0000000000000000 0000000000000000 FFFFFFFFFFFFFF7F 00")});
    cases.push_back({"index", [] { return std::make_unique<TQLMIndexDef>(); },
                     [](TQLMMetaObjectDef& d) {
                         auto& index = static_cast<TQLMIndexDef&>(d);
                         index.Name = "PK";
                         index.ObjectID = 5;
                         index.Unique = true;
                         index.Primary = true;
                         index.RootPageNo = 12;
                         index.SetColumnCount(2);
                         index.GetColumn(0).FieldName = "ID";
                         // The aggregate sets the column's name and its two flags. The lookup test
                         // below uses the same three-part order: name, descending,
                         // case-insensitive.
                         index.GetColumn(1) = {"Name", true, true};
                     },
                     Hex("02 504B 05000000 00 01 01 02000000 0C000000 02 4944 00 00"
                         " 04 4E616D65 01 01")});
    cases.push_back({"NOT NULL", [] { return std::make_unique<TQLMConstraintDefNotNull>(); },
                     [](TQLMMetaObjectDef& d) {
                         auto& c = static_cast<TQLMConstraintDefNotNull&>(d);
                         c.Name = "NN";
                         c.ObjectID = 6;
                         c.Refs[2] = {"ID", 1};
                     },
                     Hex("02 4E4E 06000000 FFFFFFFF FFFFFFFF 01000000 01 00 01 00 03 02 4944")});
    cases.push_back({"CHECK", [] { return std::make_unique<TQLMConstraintDefCheck>(); },
                     [](TQLMMetaObjectDef& d) {
                         auto& c = static_cast<TQLMConstraintDefCheck&>(d);
                         c.Name = "CK";
                         c.ObjectID = 7;
                         c.Refs[2] = {"Qty", 2};
                         c.MinValue.SetAsInteger(0);
                     },
                     Hex("02 434B 07000000 FFFFFFFF FFFFFFFF 02000000 01 00 01 00 04 03 517479"
                         " 07 00 04000000 00000000 00 FF")});
    cases.push_back({"UNIQUE", [] { return std::make_unique<TQLMConstraintDefUnique>(); },
                     [](TQLMMetaObjectDef& d) {
                         auto& c = static_cast<TQLMConstraintDefUnique&>(d);
                         c.Name = "UQ";
                         c.ObjectID = 8;
                         c.Refs[2] = {"UQ_IDX", 3};
                         c.Columns = {{"Code", 5}};
                     },
                     Hex("02 5551 08000000 FFFFFFFF FFFFFFFF 03000000 01000000 00 01000000 00"
                         " 07000000 06 55515F494458 01000000 05000000 05000000 04 436F6465")});
    cases.push_back({"FOREIGN KEY", [] { return std::make_unique<TQLMConstraintDefForeignKey>(); },
                     [](TQLMMetaObjectDef& d) {
                         auto& c = static_cast<TQLMConstraintDefForeignKey&>(d);
                         c.Name = "FK";
                         c.ObjectID = 9;
                         c.Refs[0] = {"Parent", 10};
                         c.Refs[1] = {"FK_Action", 11};
                         c.OnDeleteAction = raCascade;
                         c.OnUpdateAction = raNoAction;
                         c.MatchOption = moFull;
                         c.Columns = {{"PID", 2}};
                     },
                     Hex("02 464B 09000000 06000000 506172656E74 0A000000"
                         " 09000000 464B5F416374696F6E 0B000000 01 04 01"
                         " 01000000 02000000 03000000 504944")});
    return cases;
}

TEST(QLMSchemaDefs, StreamFormsAreByteExact) {
    for (const TFormCase& c : FormCases()) {
        SCOPED_TRACE(c.Kind);
        auto made = c.Make();
        c.Fill(*made);
        // The save must match Expected exactly. Reloading Expected must then consume the whole
        // stream, with Position equal to Size, and a second save must reproduce the same bytes.
        std::string saved = Saved([&](TQLMStream& s) { made->SaveToStream(s); });
        EXPECT_EQ(ToHex(saved), ToHex(c.Expected));

        TQLMMemoryStream stream;
        LoadBytes(stream, c.Expected);
        auto loaded = c.Make();
        loaded->LoadFromStream(stream);
        EXPECT_EQ(stream.Position(), stream.GetSize());
        std::string again = Saved([&](TQLMStream& s) { loaded->SaveToStream(s); });
        EXPECT_EQ(ToHex(again), ToHex(c.Expected));
    }
}

TEST(QLMSchemaDefs, TruncatedFormsRaiseTheItemsReadCode) {
    struct TCut {
        const char* Kind;
        size_t Keep;
        int32_t Code;
    };
    // Cut each form inside a chosen item; the code names that item.
    const TCut cuts[] = {
        {"sequence with defaults", 0, 10166},
        {"sequence with defaults", 3, 10169},
        {"sequence with defaults", 35, 10216},
        {"string column at version 4.04", 15, 10194},
        {"autoincrement column", 14, 10195},
        {"index", 22, 10361},
        {"NOT NULL", 23, 10256},
        {"UNIQUE", 42, 30309},
        {"FOREIGN KEY", 12, 11399},
    };
    // Each cut keeps the first Keep bytes of a row's Expected form; 0 leaves nothing to read at
    // all.
    auto cases = FormCases();
    for (const TCut& cut : cuts) {
        SCOPED_TRACE(cut.Kind);
        const TFormCase* form = nullptr;
        for (const auto& c : cases)
            if (std::string(c.Kind) == cut.Kind)
                form = &c;
        // A misspelt Kind stops this iteration instead of dereferencing null.
        ASSERT_NE(form, nullptr);
        TQLMMemoryStream stream;
        LoadBytes(stream, form->Expected.substr(0, cut.Keep));
        auto loaded = form->Make();
        EXPECT_EQ(CodeOf([&] { loaded->LoadFromStream(stream); }), cut.Code);
    }
}

TEST(QLMSchemaDefs, DamagedCountsAndNamesAreErrors) {
    // A column count far beyond the stream, and a name whose length byte
    // claims more characters than its count holds.
    TQLMMemoryStream stream;
    LoadBytes(stream, Hex("01 58 01000000 00 00 00 FFFFFF7F FFFFFFFF"));
    TQLMIndexDef index;
    EXPECT_EQ(CodeOf([&] { index.LoadFromStream(stream); }), 10358);

    LoadBytes(stream, Hex("01 58 01000000 FFFFFFFF FFFFFFFF 01000000 01 00 01 00 02 05 41"));
    TQLMConstraintDefNotNull notNull;
    EXPECT_EQ(CodeOf([&] { notNull.LoadFromStream(stream); }), 10257);

    // A column size no record buffer could hold, nor its byte count be
    // computed for.
    for (int32_t size : {0x7FFFFFF0, -5}) {
        // The bad size is written into Size after SetDataType, and saving still succeeds; only the
        // load refuses it, with the same code for the huge size and for the negative one.
        TQLMFieldDef made;
        made.Name = "W";
        made.SetDataType(bftWideString, 10);
        made.Size = size;
        std::string saved = Saved([&](TQLMStream& s) { made.SaveToStream(s); });
        LoadBytes(stream, saved);
        TQLMFieldDef loaded;
        EXPECT_EQ(CodeOf([&] { loaded.LoadFromStream(stream); }), 11634) << size;
    }
}

// A NOT NULL form takes a 254-character name but refuses 255, and an index column name of 256
// characters is refused. These failures, and GetColumn past the column count, all throw
// EQLMMathError.
TEST(QLMSchemaDefs, NamesTooLongForTheirCountAreRangeErrors) {
    TQLMMemoryStream stream;
    TQLMConstraintDefNotNull notNull;
    notNull.Refs[2].Name = std::string(255, 'c');
    EXPECT_THROW(notNull.SaveToStream(stream), EQLMMathError);
    notNull.Refs[2].Name = std::string(254, 'c');
    EXPECT_NO_THROW(notNull.SaveToStream(stream));

    TQLMConstraintDefUnique unique; // an int32 count holds a 255-character name
    unique.Refs[2].Name = std::string(255, 'c');
    EXPECT_NO_THROW(unique.SaveToStream(stream));

    TQLMIndexDef index;
    index.SetColumnCount(1);
    index.GetColumn(0).FieldName = std::string(256, 'c');
    EXPECT_THROW(index.SaveToStream(stream), EQLMMathError);
    EXPECT_THROW(index.GetColumn(1), EQLMMathError);
}

// ---------------------------------------------------------------------------

TEST(TQLMSequenceDef, CountsCyclesAndOverflows) {
    // A new sequence returns 1 and then 2. At CurrentValue 4294967295 the default cycled sequence
    // returns 0 next.
    TQLMSequenceDef sequence;
    sequence.Name = "Seq";
    EXPECT_EQ(sequence.GetNextValue(), 1);
    EXPECT_EQ(sequence.GetNextValue(), 2);
    sequence.CurrentValue = 4294967295LL;
    EXPECT_EQ(sequence.GetNextValue(), 0); // cycled by default

    sequence.CurrentValue = 4294967295LL;
    sequence.Cycled = false;
    try {
        sequence.GetNextValue();
        FAIL() << "no overflow";
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 30009);
        EXPECT_NE(e.Message().find("Sequence 'Seq' overflow"), std::string::npos);
    }
    // The overflow throws only after CurrentValue has already moved to 4294967296.
    EXPECT_EQ(sequence.CurrentValue, 4294967296LL);

    sequence.MaxValue = std::numeric_limits<int64_t>::max();
    sequence.CurrentValue = std::numeric_limits<int64_t>::max();
    // With MaxValue and CurrentValue both at the int64 maximum, the increment itself would
    // overflow, and it throws instead of wrapping.
    EXPECT_THROW(sequence.GetNextValue(), EQLMMathError);
}

TEST(TQLMFieldDef, TypesSizesAndCopies) {
    TQLMFieldDef field;
    EXPECT_EQ(CodeOf([&] { field.SetDataType(aftUnknown, 0); }), 30007);

    struct TSize {
        int Advanced;
        int32_t Size;
        int32_t Full;
        int32_t Stored;
    };
    // Full counts a terminator for character types (Char 10 gives 11, WideString 10 gives 22). The
    // stored size is inline for Char (11), but for String, WideString and Memo it is 6 bytes
    // whatever the length.
    const TSize sizes[] = {{aftChar, 10, 11, 11},
                           {aftString, 10, 11, 6},
                           {aftWideString, 10, 22, 6},
                           {aftLargeInt, 0, 8, 8},
                           {aftMemo, 0, -1, 6}};
    for (const TSize& s : sizes) {
        field.SetDataType(s.Advanced, s.Size);
        // A Full of -1 marks a row whose FullSize is not compared.
        if (s.Full >= 0) {
            EXPECT_EQ(field.FullSize, s.Full) << s.Advanced;
        }
        EXPECT_EQ(field.StoredSize, s.Stored) << s.Advanced;
    }

    field.Name = "Qty";
    field.SetDataType(aftInteger, 0);
    field.DefaultValue.SetAsInteger(3);
    field.TableFieldNumber = 4;
    field.FormatVersion = 2.0;
    TQLMFieldDef copy;
    // Assign copies the name and gives the default value its own storage. It resets
    // TableFieldNumber to 0 and FormatVersion to QLMDefaultMetadataVersion instead of copying
    // them.
    copy.Assign(field);
    EXPECT_EQ(copy.Name, "Qty");
    EXPECT_EQ(copy.DefaultValue.GetAsInteger(), 3);
    EXPECT_NE(copy.DefaultValue.Data(), field.DefaultValue.Data()); // a copy
    EXPECT_EQ(copy.TableFieldNumber, 0);
    EXPECT_EQ(copy.FormatVersion, QLMDefaultMetadataVersion);

    TQLMIndexDef index;
    // Assigning from a definition of another kind throws EQLMInvalidCast.
    EXPECT_THROW(copy.Assign(index), EQLMInvalidCast);
}

TEST(TQLMFieldDefs, OffsetsAndFlags) {
    TQLMFieldDefs fields;
    const int types[] = {aftInteger,  aftString, aftAutoInc, aftChar,   aftBlob,
                         aftSmallInt, aftDouble, aftDate,    aftBoolean};
    for (int type : types)
        fields.AddFieldDef()->SetDataType(type, 5);
    fields.CalcFieldOffsets();
    // Nine columns: a two-byte null bitmap in front of both layouts.
    const int32_t stored[] = {2, 6, 12, 16, 22, 28, 30, 38, 42};
    // Buffer offsets hold full sizes, so String takes 6 (5+1), the same as its stored size. Only
    // the first six are checked because the Blob's full size is read back rather than fixed here.
    const int32_t buffer[] = {2, 6, 12, 16, 22, 22 + fields.GetFieldDef(4)->FullSize};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fields.GetFieldDef(i)->StoredOffset, stored[i]) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fields.GetFieldDef(i)->BufferOffset, buffer[i]) << i;
    // The flags come from CalcFieldOffsets. HasDefaultValues changes only when offsets are
    // calculated again after a default is set.
    EXPECT_TRUE(fields.HasBLOBOrStringFields);
    EXPECT_TRUE(fields.HasAutoincFields);
    EXPECT_FALSE(fields.HasDefaultValues);
    fields.GetFieldDef(0)->DefaultValue.SetAsInteger(1);
    fields.CalcFieldOffsets();
    EXPECT_TRUE(fields.HasDefaultValues);
}

TEST(TQLMFieldDefs, ListStreamsEveryFieldWithItsVersion) {
    TQLMFieldDefs fields;
    fields.FormatVersion = 2.0;
    auto* name = fields.AddFieldDef();
    name->Name = "N";
    name->SetDataType(aftString, 20);
    std::string old = Saved([&](TQLMStream& s) { fields.SaveToStream(s); });
    // The list form is a count followed by each field in the list's own FormatVersion.
    EXPECT_EQ(ToHex(old), ToHex(Hex("01000000 01 4E FFFFFFFF 03 02 14000000 03 FF")));

    TQLMFieldDefs loaded;
    loaded.FormatVersion = 2.0;
    TQLMMemoryStream stream;
    LoadBytes(stream, old);
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetFieldDef(0)->StoredSize, 6); // sizes computed on load
    EXPECT_EQ(loaded.GetFieldDef(0)->FullSize, 21);

    // A table upgraded to the current version writes the compression settings.
    loaded.FormatVersion = 4.04;
    std::string current = Saved([&](TQLMStream& s) { loaded.SaveToStream(s); });
    // One field at 4.04 adds six bytes to the 2.0 form.
    EXPECT_EQ(current.size(), old.size() + 6);
}

TEST(TQLMIndexDefs, StreamsOnlyStoredIndexes) {
    TQLMIndexDefs indexes;
    for (const char* name : {"A", "Work", "C"}) {
        auto* index = indexes.AddIndexDef();
        index->Name = name;
        // An index marked NotStored is skipped on save, so the loaded list holds A and C in their
        // original order, and LoadedCount agrees.
        index->NotStored = std::string(name) == "Work";
    }
    std::string saved = Saved([&](TQLMStream& s) { indexes.SaveToStream(s); });
    TQLMMemoryStream stream;
    LoadBytes(stream, saved);
    TQLMIndexDefs loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.LoadedCount(), 2);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetIndexDef(0)->Name, "A");
    EXPECT_EQ(loaded.GetIndexDef(1)->Name, "C");
}

TEST(TQLMIndexDefs, FindIndexIDByFields) {
    TQLMIndexDefs indexes;
    // Columns are given as {name, descending, case-insensitive}. Index 1 is ascending and
    // case-sensitive on A, index 2 is descending and case-sensitive on a then B, and index 3 is
    // descending and case-insensitive on A.
    auto add = [&](int32_t id, std::vector<TQLMIndexColumn> columns) {
        auto* index = indexes.AddIndexDef();
        index->ObjectID = id;
        index->SetColumnCount(static_cast<int32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            index->GetColumn(static_cast<int32_t>(i)) = columns[i];
    };
    add(1, {{"A", false, false}});
    add(2, {{"a", true, false}, {"B", false, false}});
    add(3, {{"A", true, true}});
    using L = std::vector<std::string>;
    L a{"A"}, ab{"A", "B"}, asc{"ASC"}, desc{"DESC"}, any{"-"}, any2{"-", "-"};
    L caseSensitive{"CASE"}, noCase{"NO_CASE"}, any2case{"NO", "CASE"};
    EXPECT_EQ(indexes.FindIndexIDByFields(&a, &asc, &any), 1);
    // Names compare case-insensitively, and index 2's leading column serves a one-column request.
    // When 2 and 3 both match, the earlier one in the list wins.
    EXPECT_EQ(indexes.FindIndexIDByFields(&a, &desc, &any), 2); // descending A leads (A, B)
    // NO_CASE excludes index 2, whose A is case-sensitive, which leaves index 3.
    EXPECT_EQ(indexes.FindIndexIDByFields(&a, &desc, &noCase), 3);
    // "NO" is not a keyword, so it sets no condition on A, while "CASE" requires B to be
    // case-sensitive, which it is.
    EXPECT_EQ(indexes.FindIndexIDByFields(&ab, &any2, &any2case), 2);
    L c{"C"};
    EXPECT_EQ(indexes.FindIndexIDByFields(&c, &any, &any), -1);
    L dd{"desc"}; // directions compare exactly: no condition
    EXPECT_EQ(indexes.FindIndexIDByFields(&a, &dd, &caseSensitive), 1);

    // A null list gives its own code, and a direction or case list shorter than the field list
    // gives another.
    EXPECT_EQ(CodeOf([&] { indexes.FindIndexIDByFields(nullptr, &asc, &any); }), 10389);
    EXPECT_EQ(CodeOf([&] { indexes.FindIndexIDByFields(&a, nullptr, &any); }), 10390);
    EXPECT_EQ(CodeOf([&] { indexes.FindIndexIDByFields(&a, &asc, nullptr); }), 10391);
    EXPECT_EQ(CodeOf([&] { indexes.FindIndexIDByFields(&ab, &asc, &any2); }), 10276);
    EXPECT_EQ(CodeOf([&] { indexes.FindIndexIDByFields(&ab, &any2, &any); }), 10277);
}

TEST(TQLMConstraintDefs, StreamWithTypesAndFlags) {
    TQLMConstraintDefs constraints;
    constraints.AddPrimary()->Name = "PK";
    auto* fk = constraints.AddForeignKey();
    fk->Name = "FK";
    fk->OnDeleteAction = raCascade;
    // The foreign key's cascade action does not count toward HasDeleteActions.
    EXPECT_TRUE(constraints.HasForeignKeys);
    EXPECT_FALSE(constraints.HasDeleteActions()); // only foreign-key actions count

    std::string saved = Saved([&](TQLMStream& s) { constraints.SaveToStream(s); });
    // Count, then the type byte in front of each item.
    EXPECT_EQ(saved.substr(0, 5), Hex("02000000 00"));
    TQLMConstraintDefs loaded;
    TQLMMemoryStream stream;
    LoadBytes(stream, saved);
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetConstraintDef(0)->ConstraintType(), ctPrimaryKey);
    EXPECT_NE(dynamic_cast<TQLMConstraintDefPrimary*>(loaded.GetConstraintDef(0)), nullptr);
    EXPECT_TRUE(loaded.HasForeignKeys);
    // Loading rebuilds the object for each type byte and restores the flags. No foreign-key action
    // items exist yet.
    EXPECT_FALSE(loaded.HasForeignKeyActions);
    EXPECT_FALSE(loaded.HasDeleteActions());

    auto* action = loaded.AddForeignKeyAction();
    action->OnDeleteAction = raSetNull;
    action->OnUpdateAction = raNoAction;
    EXPECT_TRUE(loaded.HasDeleteActions());
    EXPECT_FALSE(loaded.HasUpdateActions());

    TQLMConstraintDefs copy;
    // Assign keeps each constraint's type. Deleting the foreign key clears HasForeignKeys but
    // leaves HasForeignKeyActions set.
    copy.Assign(loaded);
    ASSERT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetConstraintDef(2)->ConstraintType(), ctForeignKeyAction);
    EXPECT_TRUE(copy.HasForeignKeys && copy.HasForeignKeyActions);
    copy.Delete(1);
    EXPECT_FALSE(copy.HasForeignKeys);
    EXPECT_TRUE(copy.HasForeignKeyActions);

    std::string unknown = saved;
    // The count takes bytes 0 to 3, as the earlier check of the first five bytes shows, so byte 4
    // is the first type byte; 9 is not a known type.
    unknown[4] = 9; // the first type byte
    LoadBytes(stream, unknown);
    EXPECT_EQ(CodeOf([&] { loaded.LoadFromStream(stream); }), 30316);
}

TEST(TQLMMetaObjectDefs, AssignAndLookups) {
    TQLMFieldDefs fields;
    fields.AddFieldDef()->Name = "ID";
    fields.AddFieldDef()->Name = "id";
    TQLMFieldDefs copy;
    // "ID" and "id" differ only in case and count as duplicates, so the Assign fails.
    EXPECT_EQ(CodeOf([&] { copy.Assign(fields); }), 10424);

    fields.GetFieldDef(1)->Name = "Name";
    fields.GetFieldDef(1)->ObjectID = 12;
    copy.Assign(fields);
    // Lookup by name ignores case. FindByObjectID returns the same item that GetItem(1) returns,
    // and a missing name gives nullptr.
    EXPECT_EQ(copy.IndexOfName("nAmE"), 1);
    EXPECT_EQ(copy.FindByObjectID(12), copy.GetItem(1));
    EXPECT_EQ(copy.FindByName("missing"), nullptr);
    copy.Move(1, 0);
    EXPECT_EQ(copy.GetItem(0)->Name, "Name");

    TQLMMetaObjectDefs plain;
    // The base list cannot create items itself, and a field list refuses an index definition.
    EXPECT_EQ(CodeOf([&] { plain.InternalAddCreated(); }), 30339);
    EXPECT_THROW(fields.Add(std::make_unique<TQLMIndexDef>()), EQLMInvalidCast);
}

// Short lists compare names in place, long ones through a set: both must
// match names the way the engine upper-cases them, and keep the items copied
// before the duplicate.
TEST(TQLMMetaObjectDefs, AssignFindsDuplicateNamesInShortAndLongLists) {
    struct Case {
        std::string first, second;
        bool duplicate;
    };
    const Case cases[] = {
        {"Name", "nAME", true},        {"caf\xE9", "CAF\xC9", true}, {"\x9A", "\x8A", true},
        {"stra\xDF", "STRASS", false}, {"ID", "ID2", false},         {"A_B", "a-b", false},
    };
    // Padding 0 and 40 give lists of 3 and 43 items, so both the short and the long comparison
    // path run.
    for (const int32_t padding : {0, 40}) {
        for (const Case& c : cases) {
            TQLMFieldDefs fields;
            fields.AddFieldDef()->Name = c.first;
            for (int32_t i = 0; i < padding; ++i)
                fields.AddFieldDef()->Name = "F" + std::to_string(i);
            fields.AddFieldDef()->Name = c.second;
            fields.AddFieldDef()->Name = "LAST";
            TQLMFieldDefs copy;
            const int32_t code = CodeOf([&] { copy.Assign(fields); });
            SCOPED_TRACE(c.second + " after " + std::to_string(padding));
            EXPECT_EQ(code, c.duplicate ? 10424 : 0);
            // On a duplicate, the copy keeps the items before it: the first name plus the padding.
            // Otherwise all padding+3 items are copied.
            EXPECT_EQ(copy.GetCount(), c.duplicate ? padding + 1 : padding + 3);
            EXPECT_EQ(CodeOf([&] { fields.CheckUniqueNames(); }), code) << "checked, not copied";
        }
    }
}

} // namespace
