/*
 * Tests for the TQLMAdvFieldDefs and TQLMForeignKeyDefs collections. They cover the defaults of a
 * new item, lookup by name in any letter case, and deletion by name, where an unknown name raises
 * EQLMException with native error 30349. They also check that Assign replaces what the target held
 * with its own copy of every member, and which types HasStringFields counts. RaisedMessage turns a
 * raised EQLMException into its message and native error code for comparison.
 */
#include "dbengine/access/TQLMAdvFieldDefs.h"

#include "dbengine/access/TQLMForeignKeyDefs.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"

#include <gtest/gtest.h>

namespace {

// Returns the message and sets code to the native error when the action raises EQLMException. If
// nothing is raised it returns an empty string with code 0. Other exception types are not caught.
std::string RaisedMessage(const std::function<void()>& action, int32_t& code) {
    try {
        action();
    } catch (const EQLMException& e) {
        code = e.NativeError();
        return e.Message();
    }
    code = 0;
    return {};
}

TEST(TQLMAdvFieldDefs, NewDefinitionsCarryTheDefaults) {
    TQLMAdvFieldDefs defs;
    const TQLMAdvFieldDef& def = *defs.Add();
    EXPECT_EQ(def.AdvancedType, 0);
    EXPECT_FALSE(def.Required);
    EXPECT_TRUE(def.DefaultValue.IsNull());
    EXPECT_TRUE(def.CheckMinValue.IsNull());
    EXPECT_TRUE(def.CheckMaxValue.IsNull());
    // Autoincrement defaults to a step of 1 over the range 0 to INT64_MAX, not cycled.
    EXPECT_EQ(def.AutoincIncrement, 1);
    EXPECT_EQ(def.AutoincInitialValue, 0);
    EXPECT_EQ(def.AutoincMinValue, 0);
    EXPECT_EQ(def.AutoincMaxValue, INT64_MAX);
    EXPECT_FALSE(def.AutoincCycled);
    EXPECT_EQ(def.BLOBCompressionAlgorithm, caNone);
    EXPECT_EQ(def.BLOBCompressionMode, 0);
    EXPECT_EQ(def.BLOBBlockSize, 102400);
}

TEST(TQLMAdvFieldDefs, FindIgnoresCaseAndDeleteOfAMissingNameChangesNothing) {
    TQLMAdvFieldDefs defs;
    defs.Add()->Name = "Name";
    defs.Add()->Name = "Size";
    // "NAME" finds the item named "Name", and Find returns that same item pointer.
    EXPECT_EQ(defs.Find("NAME"), defs.GetItem(0));
    EXPECT_EQ(defs.Find("nope"), nullptr);

    int32_t code = 0;
    // The message has the form "<text> - Native error: <code>", and the code is passed back
    // separately as well.
    EXPECT_EQ(RaisedMessage([&] { defs.Delete("Nope"); }, code),
              "Field 'Nope' not found - Native error: 30349");
    EXPECT_EQ(code, 30349);
    // A failed delete leaves both items in place.
    EXPECT_EQ(defs.GetCount(), 2);

    // Deleting by name also ignores case, and the item that remains moves to index 0.
    defs.Delete("name");
    ASSERT_EQ(defs.GetCount(), 1);
    EXPECT_EQ(defs.GetItem(0)->Name, "Size");
}

TEST(TQLMAdvFieldDefs, AssignCopiesEveryMemberAndOwnsItsValues) {
    TQLMAdvFieldDefs source;
    TQLMAdvFieldDef& def = *source.Add();
    def.Name = "Qty";
    def.AdvancedType = aftInteger;
    def.Required = true;
    def.Size = 4;
    def.DefaultValue.SetAsInteger(7);
    def.CheckMinValue.SetAsInteger(1);
    def.CheckMaxValue.SetAsInteger(99);
    def.AutoincIncrement = -2;
    def.AutoincInitialValue = 10;
    def.AutoincMinValue = -5;
    def.AutoincMaxValue = 500;
    def.AutoincCycled = true;
    def.BLOBCompressionAlgorithm = caBzip;
    def.BLOBCompressionMode = 9;
    def.BLOBBlockSize = 4096;

    TQLMAdvFieldDefs copy;
    // Assign drops the item "old" already in the target, so the count afterwards is 1.
    copy.Add()->Name = "old";
    copy.Assign(source);
    // Changing and then clearing the source after Assign shows that the copy keeps its own values.
    def.DefaultValue.SetAsInteger(8); // the copy must not share the value's bytes
    source.Clear();

    ASSERT_EQ(copy.GetCount(), 1);
    const TQLMAdvFieldDef& got = *copy.GetItem(0);
    EXPECT_EQ(got.Name, "Qty");
    EXPECT_EQ(got.AdvancedType, aftInteger);
    EXPECT_TRUE(got.Required);
    EXPECT_EQ(got.Size, 4);
    EXPECT_EQ(got.DefaultValue.GetAsInteger(), 7);
    EXPECT_EQ(got.CheckMinValue.GetAsInteger(), 1);
    EXPECT_EQ(got.CheckMaxValue.GetAsInteger(), 99);
    EXPECT_EQ(got.AutoincIncrement, -2);
    EXPECT_EQ(got.AutoincInitialValue, 10);
    EXPECT_EQ(got.AutoincMinValue, -5);
    EXPECT_EQ(got.AutoincMaxValue, 500);
    EXPECT_TRUE(got.AutoincCycled);
    EXPECT_EQ(got.BLOBCompressionAlgorithm, caBzip);
    EXPECT_EQ(got.BLOBCompressionMode, 9);
    EXPECT_EQ(got.BLOBBlockSize, 4096);
}

// Only the variable-length aftString and aftWideString count as string fields. The first item is
// always an integer, so each result depends on the second item alone.
TEST(TQLMAdvFieldDefs, HasStringFieldsOnlyForVariableStrings) {
    const struct {
        uint8_t type;
        bool expected;
    } cases[] = {{aftString, true},    {aftWideString, true}, {aftChar, false},
                 {aftWideChar, false}, {aftMemo, false},      {aftInteger, false}};
    for (const auto& c : cases) {
        TQLMAdvFieldDefs defs;
        defs.Add()->AdvancedType = aftInteger;
        defs.Add()->AdvancedType = c.type;
        EXPECT_EQ(defs.HasStringFields(), c.expected) << int(c.type);
    }
}

TEST(TQLMForeignKeyDefs, LookupByNameAndCopy) {
    TQLMForeignKeyDefs defs;
    TQLMForeignKeyDef& key = *defs.Add();
    key.Name = "FK_Line";
    key.MatchOption = 1;
    key.OnDeleteAction = 1;
    key.OnUpdateAction = 2;
    key.ReferencedTableName = "Lines";
    key.Columns = "LineID;Area";
    // IndexOf ignores case and returns -1 for a missing name.
    EXPECT_EQ(defs.IndexOf("fk_line"), 0);
    EXPECT_EQ(defs.IndexOf("other"), -1);
    EXPECT_EQ(defs.Find("FK_LINE"), &key);
    EXPECT_EQ(defs.Find("other"), nullptr);
    // With one item, indexes 1 and -1 are out of range and give nullptr rather than raising.
    EXPECT_EQ(defs.GetItem(1), nullptr);
    EXPECT_EQ(defs.GetItem(-1), nullptr);

    TQLMForeignKeyDefs copy;
    copy.Add()->Name = "stale";
    copy.Assign(defs);
    ASSERT_EQ(copy.GetCount(), 1);
    const TQLMForeignKeyDef& got = *copy.GetItem(0);
    EXPECT_EQ(got.Name, "FK_Line");
    EXPECT_EQ(got.MatchOption, 1);
    EXPECT_EQ(got.OnDeleteAction, 1);
    EXPECT_EQ(got.OnUpdateAction, 2);
    EXPECT_EQ(got.ReferencedTableName, "Lines");
    EXPECT_EQ(got.Columns, "LineID;Area");
}

} // namespace
