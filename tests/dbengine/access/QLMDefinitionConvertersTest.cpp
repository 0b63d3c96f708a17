/*
 * Checks the conversions between framework field and index definitions, advanced column
 * definitions, and the engine's column, index and constraint definitions, in both directions. Most
 * tests build a source list and run one converter into a target that already holds a stale entry.
 * They then compare item by item, so most also pin that the converter replaces what its target
 * held. Error cases run the converter inside Raised and compare the exception's native code and
 * message. Two fixtures supply shared input: a cursor that shows table columns out of order, and
 * framework fields plus one advanced-only column for building indexes.
 */
#include "dbengine/access/QLMDefinitionConverters.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "platform/data/TFieldDefs.h"
#include "platform/data/TIndexDefs.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// What a failing call raised: the exception's native code and message, or code 0 and an empty
// message when nothing was thrown.
struct TRaised {
    int32_t code = 0;
    std::string message;
};

// Catches only EQLMException, so any other exception still reaches the test, and a call that
// returns normally yields the default TRaised.
TRaised Raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return {e.NativeError(), e.Message()};
    }
    return {};
}

// One column in the framework's and the engine's vocabulary.
struct TTypeCase {
    // The framework's type for the column, paired with the engine's advanced type code.
    TFieldType framework;
    uint8_t advanced;
};

// Framework types and the advanced type each becomes (the first of the type
// table's rows for it), and back.
const TTypeCase kRoundTripTypes[] = {
    {ftString, aftString},       {ftFixedChar, aftChar},
    {ftWideString, aftWideChar}, {ftSmallint, aftSmallInt},
    {ftInteger, aftInteger},     {ftWord, aftWord},
    {ftLargeint, aftLargeInt},   {ftAutoInc, aftAutoInc},
    {ftBoolean, aftBoolean},     {ftFloat, aftDouble},
    {ftCurrency, aftCurrency},   {ftDate, aftDate},
    {ftTime, aftTime},           {ftDateTime, aftDateTime},
    {ftBytes, aftBytes},         {ftVarBytes, aftVarBytes},
    {ftBlob, aftBlob},           {ftGraphic, aftGraphic},
    {ftMemo, aftMemo},           {ftFmtMemo, aftFormattedMemo},
};

// Advanced types that share a framework type with another one.
const TTypeCase kAdvancedOnlyTypes[] = {
    {ftDateTime, aftTimeStamp},
    {ftMemo, aftWideMemo},
    {ftLargeint, aftCardinal},
    {ftLargeint, aftAutoIncLargeInt},
    {ftWideString, aftWideString},
    {ftSmallint, aftShortInt},
    {ftWord, aftByte},
    {ftAutoInc, aftAutoIncWord},
    {ftFloat, aftSingle},
    {ftFloat, aftExtended},
};

// Builds one framework field per round-trip row, named F0, F1 and so on. Each has size 20, or 0
// for BLOB types, and Required is set on even positions so both flag values occur. Converting to
// advanced definitions and back must give the same name, type, size and flag at every position.
TEST(QLMDefinitionConverters, FrameworkAndAdvancedDefinitionsConvertBothWays) {
    TFieldDefs fields;
    int n = 0;
    for (const TTypeCase& c : kRoundTripTypes) {
        fields.Add("F" + std::to_string(n), c.framework, IsBlobType(c.framework) ? 0 : 20,
                   n % 2 == 0);
        ++n;
    }

    TQLMAdvFieldDefs adv;
    // Leftover item that the converter must drop; the count check below fails if the converter
    // appends instead of replacing.
    adv.Add()->Name = "stale";
    FieldDefsToAdvFieldDefs(fields, adv);
    ASSERT_EQ(adv.GetCount(), fields.Count());
    for (int i = 0; i < fields.Count(); ++i) {
        const TQLMAdvFieldDef& def = *adv.GetItem(i);
        EXPECT_EQ(def.Name, fields[i].Name);
        // Position i of the output matches row i of kRoundTripTypes; the streamed field name
        // identifies the failing row.
        EXPECT_EQ(def.AdvancedType, kRoundTripTypes[i].advanced) << fields[i].Name;
        EXPECT_EQ(def.Size, fields[i].Size);
        EXPECT_EQ(def.Required, fields[i].Required);
    }

    TFieldDefs back;
    // Stale entry for the reverse converter, caught by the count check like the one above.
    back.Add("stale", ftInteger);
    AdvFieldDefsToFieldDefs(adv, back);
    ASSERT_EQ(back.Count(), fields.Count());
    for (int i = 0; i < fields.Count(); ++i) {
        EXPECT_EQ(back[i].Name, fields[i].Name);
        EXPECT_EQ(back[i].DataType, fields[i].DataType) << fields[i].Name;
        EXPECT_EQ(back[i].Size, fields[i].Size);
        EXPECT_EQ(back[i].Required, fields[i].Required);
    }
}

// Each advanced-only type must map to the framework type it shares with a round-trip row. For
// example, aftSingle and aftExtended both become ftFloat, and ftFloat itself converts to
// aftDouble, so these cases only go one way.
TEST(QLMDefinitionConverters, AdvancedTypesWithoutAFrameworkTypeOfTheirOwn) {
    for (const TTypeCase& c : kAdvancedOnlyTypes) {
        TQLMAdvFieldDefs adv;
        // Add returns the new item; GetItem(0) reaches that same item again to set its name.
        adv.Add()->AdvancedType = c.advanced;
        adv.GetItem(0)->Name = "A";
        TFieldDefs fields;
        AdvFieldDefsToFieldDefs(adv, fields);
        EXPECT_EQ(fields[0].DataType, c.framework) << int(c.advanced);
    }
}

// ftBCD, ftCursor and ftUnknown have no advanced counterpart, and the advanced converter and the
// engine converter must both throw native code 30289 for them.
TEST(QLMDefinitionConverters, FrameworkTypesWithoutAnAdvancedTypeAreRefused) {
    for (TFieldType type : {ftBCD, ftCursor, ftUnknown}) {
        TFieldDefs fields;
        fields.Add("Amount", type);
        TQLMAdvFieldDefs adv;
        EXPECT_EQ(Raised([&] { FieldDefsToAdvFieldDefs(fields, adv); }).code, 30289) << type;
        TQLMFieldDefs engine;
        EXPECT_EQ(Raised([&] { FieldDefsToEngineFieldDefs(fields, engine); }).code, 30289);
    }
}

// Engine columns carry the advanced type and a base type (bft…) together. The size given for the
// string column is kept, and the 300-character name must come out as its first 255 characters.
TEST(QLMDefinitionConverters, FrameworkDefinitionsToEngineColumns) {
    TFieldDefs fields;
    fields.Add("Name", ftString, 30);
    fields.Add("Count", ftInteger);
    fields.Add("Notes", ftMemo);
    // Longer than the engine keeps; expected below as 255 'x' characters.
    fields.Add(std::string(300, 'x'), ftFixedChar, 4);
    TQLMFieldDefs engine;
    FieldDefsToEngineFieldDefs(fields, engine);
    ASSERT_EQ(engine.GetCount(), 4);
    EXPECT_EQ(engine.GetFieldDef(0)->Name, "Name");
    EXPECT_EQ(engine.GetFieldDef(0)->AdvancedType, aftString);
    EXPECT_EQ(engine.GetFieldDef(0)->DataType, bftString);
    EXPECT_EQ(engine.GetFieldDef(0)->Size, 30);
    EXPECT_EQ(engine.GetFieldDef(1)->DataType, bftSignedInt32);
    EXPECT_EQ(engine.GetFieldDef(2)->DataType, bftMemo);
    EXPECT_EQ(engine.GetFieldDef(3)->Name, std::string(255, 'x'));
    EXPECT_EQ(engine.GetFieldDef(3)->DataType, bftChar);
}

// ---- advanced definitions and engine definitions

struct TColumnConstraintCase {
    // Label for failure output, the column flags and bounds to set, whether the table is
    // temporary, and how many not-null and check constraints must result.
    const char* what;
    bool required;
    bool withMin;
    bool withMax;
    bool temporary;
    int notNulls;
    int checks;
};

// A not-null constraint appears exactly when the column is Required. One check constraint holds
// both bounds whenever either is set, and the unset bound stays null. A temporary table gets no
// column constraints even with every flag set. The final count check also proves the stale
// constraint was removed.
TEST(QLMDefinitionConverters, ColumnConstraintsFromAdvancedDefinitions) {
    const TColumnConstraintCase cases[] = {
        {"required without bounds", true, false, false, false, 1, 0},
        {"only a maximum", false, false, true, false, 0, 1},
        {"only a minimum", false, true, false, false, 0, 1},
        {"required with both bounds", true, true, true, false, 1, 1},
        {"temporary table", true, true, true, true, 0, 0},
        {"nothing asked", false, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        TQLMAdvFieldDefs adv;
        TQLMAdvFieldDef& def = *adv.Add();
        def.Name = "Qty";
        def.AdvancedType = aftInteger;
        def.Required = c.required;
        if (c.withMin)
            def.CheckMinValue.SetAsInteger(1);
        if (c.withMax)
            def.CheckMaxValue.SetAsInteger(9);
        TQLMFieldDefs engine;
        TQLMIndexDefs indexes;
        TQLMConstraintDefs constraints;
        constraints.AddNotNull(); // stale, must go
        // The fourth argument is the temporary-table flag; the engine and index outputs are not
        // inspected in this test.
        AdvFieldDefsToEngineDefs(adv, engine, indexes, c.temporary, constraints);

        int notNulls = 0, checks = 0;
        for (int32_t i = 0; i < constraints.GetCount(); ++i) {
            const TQLMConstraintDef& item = *constraints.GetConstraintDef(i);
            if (item.ConstraintType() == ctNotNull) {
                ++notNulls;
                // Here Refs[2] names the column the constraint is on; in the primary-key test it
                // names the index instead.
                EXPECT_EQ(static_cast<const TQLMConstraintDefNotNull&>(item).Refs[2].Name, "Qty");
            } else if (item.ConstraintType() == ctCheck) {
                ++checks;
                const auto& check = static_cast<const TQLMConstraintDefCheck&>(item);
                EXPECT_EQ(check.Refs[2].Name, "Qty");
                EXPECT_EQ(check.MinValue.IsNull(), !c.withMin) << c.what;
                EXPECT_EQ(check.MaxValue.IsNull(), !c.withMax) << c.what;
                if (c.withMax) {
                    EXPECT_EQ(check.MaxValue.GetAsInteger(), 9);
                }
            }
        }
        EXPECT_EQ(notNulls, c.notNulls) << c.what;
        EXPECT_EQ(checks, c.checks) << c.what;
        EXPECT_EQ(constraints.GetCount(), c.notNulls + c.checks) << c.what;
    }
}

// Autoinc settings, BLOB compression settings and a string default must all be copied into the
// engine columns, and must survive the trip back to advanced definitions.
TEST(QLMDefinitionConverters, EngineColumnsTakeTheAdvancedSettings) {
    TQLMAdvFieldDefs adv;
    TQLMAdvFieldDef& id = *adv.Add();
    id.Name = "ID";
    id.AdvancedType = aftAutoIncLargeInt;
    id.AutoincIncrement = 5;
    id.AutoincInitialValue = 100;
    id.AutoincMinValue = 1;
    id.AutoincMaxValue = 1000;
    id.AutoincCycled = true;
    TQLMAdvFieldDef& body = *adv.Add();
    body.Name = "Body";
    body.AdvancedType = aftBlob;
    body.BLOBCompressionAlgorithm = caPPM;
    body.BLOBCompressionMode = 4;
    body.BLOBBlockSize = 8192;
    TQLMAdvFieldDef& city = *adv.Add();
    city.Name = "City";
    city.AdvancedType = aftString;
    city.Size = 40;
    city.DefaultValue.SetAsString("Perth");

    TQLMFieldDefs engine;
    TQLMIndexDefs indexes;
    TQLMConstraintDefs constraints;
    AdvFieldDefsToEngineDefs(adv, engine, indexes, false, constraints);
    ASSERT_EQ(engine.GetCount(), 3);
    const TQLMFieldDef& e0 = *engine.GetFieldDef(0);
    EXPECT_EQ(e0.DataType, bftSignedInt64);
    EXPECT_EQ(e0.AutoincIncrement, 5);
    EXPECT_EQ(e0.AutoincInitialValue, 100);
    EXPECT_EQ(e0.AutoincMinValue, 1);
    EXPECT_EQ(e0.AutoincMaxValue, 1000);
    EXPECT_TRUE(e0.AutoincCycled);
    // ID was given no default, yet its null default already has the column's base type
    // bftSignedInt64.
    EXPECT_TRUE(e0.DefaultValue.IsNull());
    EXPECT_EQ(e0.DefaultValue.DataType(), bftSignedInt64);
    const TQLMFieldDef& e1 = *engine.GetFieldDef(1);
    EXPECT_EQ(e1.BLOBCompressionAlgorithm, caPPM);
    EXPECT_EQ(e1.BLOBCompressionMode, 4);
    EXPECT_EQ(e1.BLOBBlockSize, 8192);
    EXPECT_EQ(engine.GetFieldDef(2)->DefaultValue.GetAsString(), "Perth");
    EXPECT_EQ(engine.GetFieldDef(2)->Size, 40);

    // And back, through a cursor's view of the same columns.
    for (int32_t i = 0; i < engine.GetCount(); ++i) {
        // Fills in the object ID and table position that a created table's columns carry, as
        // TCursorFixture does, so the same list can serve as both the cursor view and the table.
        engine.GetFieldDef(i)->ObjectID = 10 + i;
        engine.GetFieldDef(i)->TableFieldNumber = i;
    }
    TQLMAdvFieldDefs back;
    EngineDefsToAdvFieldDefs(engine, engine, constraints, back);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetItem(0)->AdvancedType, aftAutoIncLargeInt);
    EXPECT_EQ(back.GetItem(0)->AutoincIncrement, 5);
    EXPECT_EQ(back.GetItem(0)->AutoincMaxValue, 1000);
    EXPECT_TRUE(back.GetItem(0)->AutoincCycled);
    EXPECT_EQ(back.GetItem(1)->BLOBCompressionAlgorithm, caPPM);
    EXPECT_EQ(back.GetItem(1)->BLOBBlockSize, 8192);
    EXPECT_EQ(back.GetItem(2)->DefaultValue.GetAsString(), "Perth");
    EXPECT_EQ(back.GetItem(2)->Size, 40);
}

// Codes 0 to 3 pass through unchanged in both directions; 4, 255 and -1 all become 0.
TEST(QLMDefinitionConverters, CompressionCodesOutsideTheKnownOnesMeanNone) {
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {255, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompressionAlgorithmToEngine(c[0]), c[1]) << c[0];
        EXPECT_EQ(CompressionAlgorithmFromEngine(c[0]), c[1]) << c[0];
    }
}

// Only primary and unique indexes yield constraints, so AddIndexConstraint returns nullptr and
// adds nothing for the plain index. From the index list, AdvFieldDefsToEngineDefs adds one
// primary-key constraint and one unique constraint, in index order, even with no columns. PK,
// though flagged both Primary and Unique, yields a single primary-key constraint.
TEST(QLMDefinitionConverters, IndexConstraintsForPrimaryAndUniqueIndexes) {
    TQLMIndexDefs indexes;
    TQLMIndexDef& primary = *indexes.AddIndexDef();
    primary.Name = "PK";
    primary.Primary = true;
    primary.Unique = true;
    primary.ObjectID = 7;
    primary.SetColumnCount(2);
    primary.GetColumn(0).FieldName = "A";
    primary.GetColumn(1).FieldName = "B";
    TQLMIndexDef& unique = *indexes.AddIndexDef();
    unique.Name = "UQ";
    unique.Unique = true;
    unique.SetColumnCount(1);
    unique.GetColumn(0).FieldName = "C";
    TQLMIndexDef& plain = *indexes.AddIndexDef();
    plain.Name = "IX";
    plain.SetColumnCount(1);
    plain.GetColumn(0).FieldName = "C";

    TQLMConstraintDefs constraints;
    EXPECT_EQ(AddIndexConstraint(plain, constraints), nullptr);
    EXPECT_EQ(constraints.GetCount(), 0);

    TQLMAdvFieldDefs adv;
    TQLMFieldDefs engine;
    AdvFieldDefsToEngineDefs(adv, engine, indexes, false, constraints);
    ASSERT_EQ(constraints.GetCount(), 2);
    // The constraint uses the index name both as its own name and in Refs[2], together with the
    // index's ObjectID 7, and lists the index columns in order.
    const auto& pk = static_cast<const TQLMConstraintDefUnique&>(*constraints.GetConstraintDef(0));
    EXPECT_EQ(pk.ConstraintType(), ctPrimaryKey);
    EXPECT_EQ(pk.Name, "PK");
    EXPECT_EQ(pk.Refs[2].Name, "PK");
    EXPECT_EQ(pk.Refs[2].ObjectID, 7);
    ASSERT_EQ(pk.Columns.size(), 2u);
    EXPECT_EQ(pk.Columns[0].Name, "A");
    EXPECT_EQ(pk.Columns[1].Name, "B");
    EXPECT_EQ(constraints.GetConstraintDef(1)->ConstraintType(), ctUnique);
    EXPECT_EQ(constraints.GetConstraintDef(1)->Name, "UQ");

    // The same call for a temporary table leaves the constraint list empty, dropping the two
    // constraints just made.
    AdvFieldDefsToEngineDefs(adv, engine, indexes, true, constraints);
    EXPECT_EQ(constraints.GetCount(), 0);
}

// A cursor showing the table's columns 2 and 0 (in that order), with
// object IDs 100 + the table position.
struct TCursorFixture {
    TCursorFixture() {
        const char* names[] = {"A", "B", "C"};
        for (int32_t i = 0; i < 3; ++i) {
            TQLMFieldDef& def = *table.AddFieldDef();
            def.Name = names[i];
            def.SetDataType(aftInteger, 0);
            def.ObjectID = 100 + i;
        }
        for (int32_t tableNo : {2, 0}) {
            TQLMFieldDef& def = *cursor.AddFieldDef();
            // Each cursor column copies a table column and records that column's table position,
            // first 2 and then 0.
            def.Assign(*table.GetFieldDef(tableNo));
            def.TableFieldNumber = tableNo;
        }
    }
    TQLMFieldDefs table;
    TQLMFieldDefs cursor;
};

// Constraints reach cursor columns through the column object IDs in Refs[2]. The not-null on 100
// makes A required, and the check on 102 gives C a minimum of 3 and a null maximum. The not-null
// on 101 is dropped because the cursor does not show B. The primary and foreign-key constraints
// raise nothing and add no item. Output follows the cursor's order, C then A.
TEST(QLMDefinitionConverters, ColumnConstraintsReachTheAdvancedDefinitionOfTheirColumn) {
    TCursorFixture f;
    TQLMConstraintDefs constraints;
    constraints.AddNotNull()->Refs[2].ObjectID = 100; // A
    TQLMConstraintDefCheck& check = *constraints.AddCheck();
    check.Refs[2].ObjectID = 102; // C
    check.MinValue.SetAsInteger(3);
    constraints.AddNotNull()->Refs[2].ObjectID = 101; // B: not shown, ignored
    constraints.AddPrimary();
    constraints.AddForeignKey();

    TQLMAdvFieldDefs adv;
    EngineDefsToAdvFieldDefs(f.cursor, f.table, constraints, adv);
    ASSERT_EQ(adv.GetCount(), 2);
    EXPECT_EQ(adv.GetItem(0)->Name, "C");
    EXPECT_FALSE(adv.GetItem(0)->Required);
    EXPECT_EQ(adv.GetItem(0)->CheckMinValue.GetAsInteger(), 3);
    EXPECT_TRUE(adv.GetItem(0)->CheckMaxValue.IsNull());
    EXPECT_EQ(adv.GetItem(1)->Name, "A");
    EXPECT_TRUE(adv.GetItem(1)->Required);

    TFieldDefs fields;
    // This converter takes no table list, yet gives the same order, types and Required flags.
    EngineDefsToFieldDefs(f.cursor, constraints, fields);
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields[0].Name, "C");
    EXPECT_EQ(fields[0].DataType, ftInteger);
    EXPECT_FALSE(fields[0].Required);
    EXPECT_TRUE(fields[1].Required);
}

// An object ID that matches no table column raises an error instead of being skipped, unlike B's
// ID above, which matches a hidden column. Not-null and check constraints raise different native
// codes, and each message names the ID.
TEST(QLMDefinitionConverters, ConstraintOnAnUnknownColumnIsRefused) {
    TCursorFixture f;
    TQLMAdvFieldDefs adv;
    {
        TQLMConstraintDefs constraints;
        constraints.AddNotNull()->Refs[2].ObjectID = 55;
        const TRaised r =
            Raised([&] { EngineDefsToAdvFieldDefs(f.cursor, f.table, constraints, adv); });
        EXPECT_EQ(r.code, 30032);
        EXPECT_EQ(r.message, "Field #55 not found - Native error: 30032");
    }
    {
        TQLMConstraintDefs constraints;
        constraints.AddCheck()->Refs[2].ObjectID = 56;
        const TRaised r =
            Raised([&] { EngineDefsToAdvFieldDefs(f.cursor, f.table, constraints, adv); });
        EXPECT_EQ(r.code, 30031);
        EXPECT_EQ(r.message, "Field #56 not found - Native error: 30031");
    }
}

// ---- indexes

struct TIndexFixture {
    // Supplies two framework fields plus the advanced-only column Extra; index columns may name
    // either.
    TIndexFixture() {
        fields.Add("A", ftInteger);
        fields.Add("B", ftString, 10);
        adv.Add()->Name = "Extra"; // known only to the advanced definitions
    }
    TFieldDefs fields;
    TQLMAdvFieldDefs adv;
};

// Column lists split on ',' or ';' with surrounding spaces trimmed. A column is descending when
// ixDescending is set or its name is in the descending list. It is case-insensitive when
// ixCaseInsensitive is set or its name is in the case list. Names in both lists match without
// regard to case, so "b" marks B and "EXTRA" marks Extra.
TEST(QLMDefinitionConverters, IndexColumnsTakeDirectionAndCaseFromListsAndOptions) {
    TIndexFixture f;
    const struct {
        const char* fields;
        TIndexOptions options;
        const char* desc;
        const char* caseIns;
        const char* expected; // per column: name, D/-, C/-
    } cases[] = {
        {"A,B", ixDescending, "", "", "A D - | B D - |"},
        {"A;B", 0, "b", "", "A - - | B D - |"},
        {" A , B ", ixCaseInsensitive, "", "", "A - C | B - C |"},
        {"B;Extra", 0, "", "EXTRA", "B - - | Extra - C |"},
        {"A", ixPrimary | ixUnique, "A", "A", "A D C |"},
    };
    for (const auto& c : cases) {
        TQLMIndexDef def;
        BuildEngineIndexDef(def, "IX", c.fields, f.adv, f.fields, c.caseIns, c.desc, c.options);
        std::string got;
        for (int32_t i = 0; i < def.GetColumnCount(); ++i) {
            const TQLMIndexColumn& column = def.GetColumn(i);
            got += column.FieldName + (column.Descending ? " D" : " -") +
                   (column.CaseInsensitive ? " C" : " -") + " | ";
        }
        // Each column appends " | ", so the expected text needs one more trailing space; for
        // example "A D - |" becomes "A D - | ".
        EXPECT_EQ(got, std::string(c.expected) + " ") << c.fields;
        EXPECT_EQ(def.Primary, (c.options & ixPrimary) != 0);
        EXPECT_EQ(def.Unique, (c.options & ixUnique) != 0);
        EXPECT_EQ(def.Name, "IX");
    }
}

// An empty index name, an empty field list and an unknown field each raise their own native code,
// with the offending name quoted in the message. Fields are checked one by one, so "A;Nope" fails
// on Nope. A 300-character name is cut to 255 rather than refused, and lower-case "a" is found as
// A.
TEST(QLMDefinitionConverters, IndexDefinitionErrors) {
    TIndexFixture f;
    TQLMIndexDef def;
    const struct {
        const char* name;
        const char* fields;
        int32_t code;
        const char* message;
    } cases[] = {
        {"", "A", 20048, "Invalid index name '' - Native error: 20048"},
        {"IX", "", 20049, "Cannot find index field '' - Native error: 20049"},
        {"IX", "A;Nope", 20050, "Cannot find index field 'Nope' - Native error: 20050"},
    };
    for (const auto& c : cases) {
        const TRaised r =
            Raised([&] { BuildEngineIndexDef(def, c.name, c.fields, f.adv, f.fields, "", "", 0); });
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
    BuildEngineIndexDef(def, std::string(300, 'n'), "a", f.adv, f.fields, "", "", 0);
    EXPECT_EQ(def.Name, std::string(255, 'n'));
}

// Framework index definitions go to the engine and back with name, field list, options and both
// per-column lists unchanged; for example, ByName keeps "B;A" with A descending and B
// case-insensitive. The stale entries in both targets must be replaced.
TEST(QLMDefinitionConverters, IndexDefinitionsConvertBothWays) {
    TIndexFixture f;
    TIndexDefs indexes;
    indexes.Add("PK", "A", ixPrimary | ixUnique);
    TIndexDef& byName = indexes.Add("ByName", "B;A", 0);
    byName.DescFields = "A";
    byName.CaseInsFields = "B";
    indexes.Add("UQ", "B", ixUnique);

    TQLMIndexDefs engine;
    engine.AddIndexDef()->Name = "stale";
    IndexDefsToEngineIndexDefs(indexes, engine, f.fields, f.adv);
    ASSERT_EQ(engine.GetCount(), 3);
    EXPECT_TRUE(engine.GetIndexDef(0)->Primary);
    EXPECT_TRUE(engine.GetIndexDef(2)->Unique);
    EXPECT_FALSE(engine.GetIndexDef(2)->Primary);

    TIndexDefs back;
    back.Add("stale", "A", 0);
    EngineIndexDefsToIndexDefs(engine, back);
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].Name, indexes[i].Name);
        EXPECT_EQ(back[i].Fields, indexes[i].Fields);
        EXPECT_EQ(back[i].Options, indexes[i].Options);
        EXPECT_EQ(back[i].DescFields, indexes[i].DescFields);
        EXPECT_EQ(back[i].CaseInsFields, indexes[i].CaseInsFields);
    }
}

// ---- foreign keys and helpers

TEST(QLMDefinitionConverters, ForeignKeysBecomeConstraintsAndBack) {
    // Converting a key appends a constraint and sets HasForeignKeys on the list. The constraint
    // has ObjectID -1, the referenced table in Refs[0], the match and action codes as given, and
    // one column with FieldObjectID -1 per name in "AreaID, Job". Going back, only foreign-key
    // constraints become keys, and the columns are rejoined with ';' and no spaces.
    TQLMForeignKeyDefs keys;
    TQLMForeignKeyDef& key = *keys.Add();
    key.Name = "FK_Area";
    key.MatchOption = 2;
    key.OnDeleteAction = 1;
    key.OnUpdateAction = 3;
    key.ReferencedTableName = "Areas";
    key.Columns = "AreaID, Job";

    TQLMConstraintDefs constraints;
    constraints.AddNotNull()->Refs[2].Name = "X"; // kept: the list is not cleared
    ForeignKeyDefsToConstraints(keys, constraints);
    ASSERT_EQ(constraints.GetCount(), 2);
    EXPECT_TRUE(constraints.HasForeignKeys);
    const auto& fk =
        static_cast<const TQLMConstraintDefForeignKey&>(*constraints.GetConstraintDef(1));
    EXPECT_EQ(fk.Name, "FK_Area");
    EXPECT_EQ(fk.ObjectID, -1);
    EXPECT_EQ(fk.Refs[0].Name, "Areas");
    EXPECT_EQ(fk.MatchOption, 2);
    EXPECT_EQ(fk.OnDeleteAction, 1);
    EXPECT_EQ(fk.OnUpdateAction, 3);
    ASSERT_EQ(fk.Columns.size(), 2u);
    EXPECT_EQ(fk.Columns[0].Name, "AreaID");
    EXPECT_EQ(fk.Columns[1].Name, "Job");
    EXPECT_EQ(fk.Columns[1].FieldObjectID, -1);

    TQLMForeignKeyDefs back;
    back.Add()->Name = "stale";
    ConstraintsToForeignKeyDefs(constraints, back);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetItem(0)->Name, "FK_Area");
    EXPECT_EQ(back.GetItem(0)->ReferencedTableName, "Areas");
    EXPECT_EQ(back.GetItem(0)->Columns, "AreaID;Job");
    EXPECT_EQ(back.GetItem(0)->MatchOption, 2);
    EXPECT_EQ(back.GetItem(0)->OnDeleteAction, 1);
    EXPECT_EQ(back.GetItem(0)->OnUpdateAction, 3);
}

// The second key's list " ; " holds only a separator and spaces, so it splits to no columns and
// raises 11418 naming the key and the referenced table. The first key was converted before it and
// stays in the list.
TEST(QLMDefinitionConverters, ForeignKeyWithoutColumnsIsRefused) {
    TQLMForeignKeyDefs keys;
    keys.Add()->Name = "FK_Good";
    keys.GetItem(0)->Columns = "A";
    TQLMForeignKeyDef& key = *keys.Add();
    key.Name = "FK_Empty";
    key.ReferencedTableName = "Lines";
    key.Columns = " ; ";
    TQLMConstraintDefs constraints;
    const TRaised r = Raised([&] { ForeignKeyDefsToConstraints(keys, constraints); });
    EXPECT_EQ(r.code, 11418);
    EXPECT_EQ(r.message, "Error - no columns specified in foreign key definition, key name = "
                         "FK_Empty, reference table name = Lines - Native error: 11418");
    // The key that failed leaves no constraint behind.
    ASSERT_EQ(constraints.GetCount(), 1);
    EXPECT_EQ(constraints.GetConstraintDef(0)->Name, "FK_Good");
}

// Referenced table names are compared without regard to case, so "Lines" and "LINES" both match
// "lines" and take the new name, while "Areas" keeps its own.
TEST(QLMDefinitionConverters, RenamedReferencedTables) {
    TQLMForeignKeyDefs keys;
    const char* tables[] = {"Lines", "LINES", "Areas"};
    for (const char* table : tables)
        keys.Add()->ReferencedTableName = table;
    RenameForeignKeyReferences("lines", "TEMP_TABLE_Lines_1", keys);
    EXPECT_EQ(keys.GetItem(0)->ReferencedTableName, "TEMP_TABLE_Lines_1");
    EXPECT_EQ(keys.GetItem(1)->ReferencedTableName, "TEMP_TABLE_Lines_1");
    EXPECT_EQ(keys.GetItem(2)->ReferencedTableName, "Areas");
}

// SplitFieldList replaces the list's contents and accepts ',' and ';' alike. It trims spaces
// around each name but keeps inner ones, as in "Last Name", and drops empty entries, so "" gives
// an empty list. FieldDefsHasName matches whole names without regard to case.
TEST(QLMDefinitionConverters, FieldListsAndNames) {
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"A", {"A"}},          {" A , B;C ", {"A", "B", "C"}},        {"", {}},
        {"A;;B,", {"A", "B"}}, {"Last Name;ID", {"Last Name", "ID"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list{"stale"};
        SplitFieldList(list, c.text);
        EXPECT_EQ(list, c.expected) << c.text;
    }
    TFieldDefs fields;
    fields.Add("Pilot", ftString, 20);
    EXPECT_TRUE(FieldDefsHasName(fields, "PILOT"));
    EXPECT_FALSE(FieldDefsHasName(fields, "Pilots"));
}

} // namespace
