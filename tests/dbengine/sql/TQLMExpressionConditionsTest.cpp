/*
 * Tests the condition services of TQLMExpression: filters and locate keys over a test cursor,
 * foreign-key lookups, moving comparisons into index scan conditions, equalities no row can meet,
 * and pushing WHERE parts down a tree of fake join operators. Most expressions come from the local
 * Parse helper, which calls NextCommand on the lexer and then parses a boolean condition. TreeText
 * prints a tree in prefix form, such as AND(=(x,1),>(y,2)), so each test can show which nodes
 * stayed where. Each test that extracts scan conditions hands the taken nodes back with
 * RestoreExtractedConditions before its conditions and expression go out of scope.
 */
#include "dbengine/base/QLMExpressionRegistry.h"
#include "dbengine/base/TQLMConstraintDefForeignKey.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMSelectListItem.h"
#include "tests/dbengine/sql/ExprTreeText.h"
#include "tests/dbengine/sql/FakeOperator.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <gtest/gtest.h>

namespace {

using sqltest::CodeOf;
using sqltest::MessageOf;
using sqltest::TFakeOperator;
using sqltest::TreeText;
using sqltest::TTestCursor;

// The cursor resolves column names; without one, names stay unbound, as in the join tests that
// bind them later. nullAware defaults to true, the setting a statement uses, under which = against
// NULL is false.
std::unique_ptr<TQLMExpression> Parse(const std::string& text, TQLMCursor* cursor = nullptr,
                                      bool nullAware = true) {
    TQLMLexer lexer(text, nullptr);
    lexer.NextCommand();
    auto expression = std::make_unique<TQLMExpression>();
    expression->Cursor = cursor;
    expression->NullAwareCompare = nullAware;
    expression->ParseBooleanExpression(lexer);
    return expression;
}

// One row with ID 7 and NAME 'Ann'. AGE is never set, so every test sees it null.
std::unique_ptr<TTestCursor> People() {
    auto cursor = std::make_unique<TTestCursor>(std::vector<sqltest::TColumnSpec>{
        {"ID", aftInteger, 0}, {"NAME", aftString, 10}, {"AGE", aftInteger, 0}});
    cursor->SetInt("ID", 7);
    cursor->SetText("NAME", "Ann");
    return cursor; // AGE is null
}

TEST(TQLMExpressionConditions, FilterTexts) {
    std::unique_ptr<TTestCursor> row = People();
    // Each call parses into a new filter and tests the People row. With partial, a trailing *
    // makes the text a prefix, so 'Anna*' fails because 'Ann' is shorter than 'Anna'.
    auto passes = [&](const std::string& text, bool caseInsensitive, bool partial) {
        TQLMExpression filter;
        filter.ParseFilter(row.get(), text, caseInsensitive, partial);
        return filter.RecordPasses();
    };
    EXPECT_TRUE(passes("name = 'Ann'", false, false));
    EXPECT_FALSE(passes("name = 'ANN'", false, false));
    EXPECT_TRUE(passes("name = 'ANN'", true, false));
    EXPECT_TRUE(passes("name = 'A*'", false, true)); // a trailing * matches a prefix
    EXPECT_FALSE(passes("name = 'A*'", false, false));
    EXPECT_FALSE(passes("name = 'Anna*'", false, true));
    EXPECT_FALSE(passes("age = NULL", false, false)); // null-aware, as in a statement
    EXPECT_TRUE(passes("age IS NULL AND id > 5", false, false));

    // The failing parses share one filter: a text holding only a comment, two conditions with no
    // operator between them, and a second command after a semicolon. Each reports the first token
    // that does not belong, and the filter is still empty afterwards.
    TQLMExpression filter;
    EXPECT_EQ(MessageOf([&] { filter.ParseFilter(row.get(), " -- nothing", false, false); }),
              "Blank SQL command - Native error: 30119");
    EXPECT_EQ(MessageOf([&] { filter.ParseFilter(row.get(), "id = 1 name = 'x'", false, false); }),
              "Unexpected token 'name' found at line 1, column 8 - Native error: 30395");
    EXPECT_EQ(MessageOf([&] { filter.ParseFilter(row.get(), "id = 1; id = 2", false, false); }),
              "Unexpected token 'id' found at line 1, column 9 - Native error: 30395");
    EXPECT_TRUE(filter.IsEmpty());
}

// Field names come separated by ';', with spaces around them ignored. Each name is paired by
// position with its key value, giving an AND of equalities.
TEST(TQLMExpressionConditions, LocateKeys) {
    std::unique_ptr<TTestCursor> row = People();
    TQLMVariant id;
    id.SetAsInteger(7);
    TQLMVariant prefix;
    prefix.SetAsString("an");
    TQLMVariant nothing;

    TQLMExpression locate;
    locate.PrepareLocate(row.get(), " id ;name", {&id, &prefix}, true, true);
    EXPECT_EQ(TreeText(locate), "AND(=(ID,7),=(NAME,'an'))");
    // With case ignored, the key 'an' passes against NAME 'Ann'. The next call, with that first
    // flag off, fails on the same key.
    EXPECT_TRUE(locate.EvaluateAsBoolean());
    locate.PrepareLocate(row.get(), "name", {&prefix}, false, true);
    EXPECT_FALSE(locate.EvaluateAsBoolean()); // case counts without the option
    // Not null-aware: a null key finds a null column.
    locate.PrepareLocate(row.get(), std::vector<std::string>{"AGE"}, {&nothing}, false, false);
    EXPECT_TRUE(locate.EvaluateAsBoolean());

    // Names and values must match in count; an unknown column name fails with its own code.
    EXPECT_EQ(MessageOf([&] { locate.PrepareLocate(row.get(), "a;b", {&id}, false, false); }),
              "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
    EXPECT_EQ(CodeOf([&] { locate.PrepareLocate(row.get(), "nope", {&id}, false, false); }), 30115);
}

TEST(TQLMExpressionConditions, ForeignKeyConditions) {
    // Parent table P (K1, K2) with key index PK; child C (F1, F2) referencing it.
    TTestCursor parent({{"K1", aftInteger, 0}, {"K2", aftString, 5}});
    TTestCursor child({{"F1", aftInteger, 0}, {"F2", aftString, 5}});
    TQLMIndexDef key;
    key.Name = "PK";
    key.SetColumnCount(2);
    key.GetColumn(0).FieldName = "K1";
    key.GetColumn(1).FieldName = "K2";
    TQLMConstraintDefForeignKey foreignKey;
    foreignKey.Columns = {{"F1", -1}, {"F2", -1}};

    // The child holds F1 = 3 and a null F2, so the parent condition keeps only K1 = 3 and builds
    // it without null-awareness.
    child.SetInt("F1", 3); // F2 stays null
    parent.SetInt("K1", 3);
    parent.SetText("K2", "x");
    TQLMExpression parentKey;
    parentKey.BuildParentKeyCondition(&parent, &child, key, foreignKey);
    EXPECT_EQ(TreeText(parentKey), "=(K1,3)");
    EXPECT_TRUE(parentKey.EvaluateAsBoolean());
    EXPECT_FALSE(static_cast<TQLMExprNodeComparison*>(parentKey.Root())->NullAware());

    // Referencing rows of a parent row whose K2 is null: skipped, unless MATCH PARTIAL.
    parent.SetNull("K2");
    child.SetText("F2", "x");
    TQLMExpression children;
    children.BuildChildKeyCondition(&child, &parent, key, foreignKey);
    EXPECT_EQ(TreeText(children), "=(F1,3)");
    EXPECT_TRUE(children.EvaluateAsBoolean());
    // MATCH PARTIAL adds the null key part as F2 = NULL, which the child's F2 of 'x' fails.
    foreignKey.MatchOption = moPartial;
    children.BuildChildKeyCondition(&child, &parent, key, foreignKey);
    EXPECT_EQ(TreeText(children), "AND(=(F1,3),=(F2,NULL))");
    EXPECT_FALSE(children.EvaluateAsBoolean());
}

// A foreign key looks its parent up with the child's value, read from a
// column of its own width: where its characters fit the parent's key column,
// the key index serves the lookup as it serves the same text written as a
// constant, and only a longer text matches no row.
TEST(TQLMExpressionConditions, AKeyReadFromAWiderColumnIsSearchedInTheNarrowerIndex) {
    // CODE holds 4 characters and PCODE 8, so a child value can be longer than any parent key.
    TTestCursor parent({{"CODE", aftString, 4}});
    TTestCursor child({{"PCODE", aftString, 8}});
    TQLMIndexDefs indexes;
    TQLMIndexDef& key = *indexes.AddIndexDef();
    key.Name = "PK";
    key.ObjectID = 5;
    key.SetColumnCount(1);
    key.GetColumn(0).FieldName = "CODE";
    TQLMConstraintDefForeignKey foreignKey;
    foreignKey.Columns = {{"PCODE", -1}};
    // Worked example: 'ab' and 'abcd' fit in 4 characters and give one index condition on PK.
    // 'abcde' needs 5, so the equality is flagged unsatisfiable and nothing is extracted.
    const std::pair<const char*, bool> cases[] = {{"ab", true}, {"abcd", true}, {"abcde", false}};
    for (const auto& [value, fits] : cases) {
        child.SetText("PCODE", value);
        TQLMExpression lookup;
        lookup.BuildParentKeyCondition(&parent, &child, key, foreignKey);
        EXPECT_EQ(lookup.HasUnsatisfiableEquality(), !fits) << value;
        TQLMScanSearchConditionArray conditions;
        TQLMExtractedConditionList taken;
        ExtractScanConditions(lookup, &indexes, conditions, taken);
        EXPECT_EQ(conditions.Count(), fits ? 1 : 0) << value;
        TQLMScanSearchConditionArray::RestoreExtractedConditions(taken);
    }
}

// One extraction case. kind is the expected TQLMScanSearchCondition kind, and left is the TreeText
// of what stays in the expression, '<empty>' when the comparison was taken.
struct TScanCase {
    const char* condition;
    bool descending;
    bool nullAware;
    int kind; // 0: not taken
    const char* left;
};

TEST(TQLMExpressionConditions, ScanConditionsFromComparisons) {
    TTestCursor table({{"X", aftInteger, 0}, {"Y", aftInteger, 0}, {"S", aftString, 4}});
    // Worked example: '5 < x' is read as x > 5, so both give sckGreater on an ascending index, and
    // a descending index turns either into sckLess. x <= 5 is taken with null-awareness off, while
    // null-aware x < 5 stays. From x = 5 AND y = 6, in either order, only x = 5 is taken, and the
    // AND keeps y = 6.
    const TScanCase cases[] = {
        {"x > 5", false, true, TQLMScanSearchCondition::sckGreater, "<empty>"},
        {"5 < x", false, true, TQLMScanSearchCondition::sckGreater, "<empty>"},
        {"x > 5", true, true, TQLMScanSearchCondition::sckLess, "<empty>"},
        {"5 < x", true, true, TQLMScanSearchCondition::sckLess, "<empty>"},
        {"x = 5", false, true, TQLMScanSearchCondition::sckEqual, "<empty>"},
        {"x >= 5", true, true, TQLMScanSearchCondition::sckLessOrEqual, "<empty>"},
        {"x <= 5", false, false, TQLMScanSearchCondition::sckLessOrEqual, "<empty>"},
        {"x = 5 AND y = 6", false, true, TQLMScanSearchCondition::sckEqual, "AND(=(y,6))"},
        {"y = 6 AND x = 5", false, true, TQLMScanSearchCondition::sckEqual, "AND(=(y,6))"},
        {"x <> 5", false, true, 0, "<>(x,5)"},
        {"x = 5 OR y = 6", false, true, 0, "OR(=(x,5),=(y,6))"},
        {"x = y", false, true, 0, "=(x,y)"},
        // Where the index would find other rows than the comparison accepts.
        {"x < 5", false, true, 0, "<(x,5)"}, // nulls sort first in the index
        {"x = NULL", false, true, 0, "=(x,NULL)"},
        {"x = 2.5", false, true, 0, "=(x,2.5)"},   // no integer is 2.5
        {"x > '10'", false, true, 0, ">(x,'10')"}, // compared as text
    };
    TQLMIndexDefs indexes;
    TQLMIndexDef* index = indexes.AddIndexDef();
    index->Name = "IX";
    index->ObjectID = 42;
    index->SetColumnCount(1);
    index->GetColumn(0).FieldName = "x";
    // One index definition serves every case; only its direction changes.
    for (const TScanCase& c : cases) {
        index->GetColumn(0).Descending = c.descending;
        std::unique_ptr<TQLMExpression> expression = Parse(c.condition, &table, c.nullAware);
        TQLMScanSearchConditionArray conditions;
        TQLMExtractedConditionList taken;
        ExtractScanConditions(*expression, &indexes, conditions, taken);
        EXPECT_EQ(TreeText(*expression), c.left) << c.condition;
        ASSERT_EQ(conditions.Count(), c.kind == 0 ? 0 : 1) << c.condition;
        if (c.kind != 0) {
            EXPECT_EQ(conditions[0].Kind, c.kind) << c.condition;
            EXPECT_EQ(conditions[0].IndexID, 42);
            EXPECT_EQ(conditions[0].KeyFieldCount, 1);
            TQLMVariant key;
            // The key is read back by pointing the table's record buffer at the condition's
            // KeyBuffer. The pointer is then cleared so the cursor no longer points into it.
            table.RecordBuffer = conditions[0].KeyBuffer;
            table.GetFieldValue(key, 0, true, true);
            EXPECT_EQ(key.GetAsInteger(), 5) << c.condition;
            table.RecordBuffer = nullptr;
        }
        TQLMScanSearchConditionArray::RestoreExtractedConditions(taken);
    }
}

TEST(TQLMExpressionConditions, TextScanConditionsFollowTheIndexCase) {
    TTestCursor table({{"S", aftString, 4}});
    TQLMIndexDefs indexes;
    TQLMIndexDef* index = indexes.AddIndexDef();
    index->ObjectID = 3;
    index->SetColumnCount(1);
    index->GetColumn(0).FieldName = "S";
    index->GetColumn(0).CaseInsensitive = true;
    // The index column ignores case, so s = 'ab' is taken only when the expression ignores case
    // too. A literal longer than the 4-character column is not taken.
    auto takes = [&](const std::string& text, bool caseInsensitive) {
        TQLMLexer lexer(text, nullptr);
        lexer.NextCommand();
        TQLMExpression expression;
        expression.Cursor = &table;
        expression.CaseInsensitive = caseInsensitive;
        expression.ParseBooleanExpression(lexer);
        TQLMScanSearchConditionArray conditions;
        TQLMExtractedConditionList taken;
        ExtractScanConditions(expression, &indexes, conditions, taken);
        TQLMScanSearchConditionArray::RestoreExtractedConditions(taken);
        return conditions.Count() == 1;
    };
    EXPECT_TRUE(takes("s = 'ab'", true));
    EXPECT_FALSE(takes("s = 'ab'", false));
    EXPECT_FALSE(takes("s = 'abcde'", true)); // longer than the column: see below
    // An index left with no columns makes extraction throw.
    index->SetColumnCount(0);
    EXPECT_EQ(CodeOf([&] { takes("s = 'ab'", true); }), 20057);
}

TEST(TQLMExpressionConditions, TakenComparisonsComeBack) {
    TTestCursor table({{"X", aftInteger, 0}, {"Y", aftInteger, 0}});
    TQLMIndexDefs indexes;
    TQLMIndexDef* onX = indexes.AddIndexDef();
    onX->SetColumnCount(1);
    onX->GetColumn(0).FieldName = "X";
    onX->ObjectID = 1;
    TQLMIndexDef* onY = indexes.AddIndexDef();
    onY->SetColumnCount(1);
    onY->GetColumn(0).FieldName = "Y";
    onY->ObjectID = 2;

    // The allocated byte count before parsing must equal the count after the expression is
    // destroyed, so extraction and restore leave nothing allocated.
    const int64_t before = MemoryManager().AllocatedBytes();
    std::unique_ptr<TQLMExpression> expression = Parse("x = 1 AND y > 2", &table);
    TQLMScanSearchConditionArray conditions;
    // Both comparisons are lifted, the Y one onto index ID 2 in the third entry. The expression is
    // left empty and passes every record until restoring puts both back in their first order.
    conditions.AddExpression(expression.get());
    TQLMExtractedConditionList taken;
    conditions.ExtractIndexConditions(&indexes, taken);
    EXPECT_EQ(conditions.Count(), 3);
    EXPECT_EQ(conditions[2].IndexID, 2);
    EXPECT_TRUE(expression->IsEmpty());
    EXPECT_TRUE(expression->RecordPasses());
    TQLMScanSearchConditionArray::RestoreExtractedConditions(taken);
    EXPECT_EQ(TreeText(*expression), "AND(=(x,1),>(y,2))");
    expression.reset();
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

TEST(TQLMExpressionConditions, UnsatisfiableEqualities) {
    TTestCursor table({{"NAME", aftString, 10}, {"N", aftInteger, 0}});
    // Worked example: NAME holds 10 characters, so the 11-character 'abcdefghijk' can never equal
    // it, and neither can the 11 digits of 12345678901. 'abcdefghij' fits. An equality joined by
    // AND counts; one under OR, or a <>, does not. The integer N takes 12345678901 without a flag.
    const std::pair<const char*, bool> cases[] = {
        {"name = 'abcdefghijk'", true},   {"'abcdefghijk' = name AND n = 1", true},
        {"name = 'abcdefghij'", false},   {"name = 12345678901", true},
        {"name <> 'abcdefghijk'", false}, {"name = 'abcdefghijk' OR n = 1", false},
        {"n = 12345678901", false},
    };
    for (const auto& [text, unsatisfiable] : cases)
        EXPECT_EQ(HasUnsatisfiableEquality(*Parse(text, &table)), unsatisfiable) << text;

    TQLMExpression partial;
    partial.ParseFilter(&table, "name = 'abcdefghijk*'", false, true);
    EXPECT_FALSE(partial.HasUnsatisfiableEquality()); // a prefix may still match
}

// t1(A, B) joined with t2(A, C).
std::unique_ptr<TFakeOperator> Join(TQLMRelationalOperator::TJoinKind kind) {
    // Both sides have a column A, so a bare a matches either. B exists only in t1 and C only in
    // t2.
    return std::make_unique<TFakeOperator>(
        kind, std::make_unique<TFakeOperator>("t1", std::vector<std::string>{"A", "B"}),
        std::make_unique<TFakeOperator>("t2", std::vector<std::string>{"A", "C"}));
}

std::string ConditionText(TQLMRelationalOperator& op) {
    return op.GetCondition() != nullptr ? TreeText(*op.GetCondition()) : "<none>";
}

TEST(TQLMExpressionConditions, ConditionsGoToTheDeepestOperatorThatCanCheckThem) {
    std::unique_ptr<TFakeOperator> inner = Join(TQLMRelationalOperator::jkInner);
    std::unique_ptr<TQLMExpression> where =
        Parse("t1.a = 5 AND t2.c = 6 AND b = c AND (c = 1 OR b = 2) AND 1 = 1");
    where->PushDownConditions(inner.get(), false);
    EXPECT_TRUE(where->IsEmpty());
    EXPECT_EQ(ConditionText(inner->Left()), "AND(=(t1.a,5),=(1,1))");
    EXPECT_EQ(ConditionText(inner->Right()), "=(t2.c,6)");
    EXPECT_EQ(ConditionText(*inner), "AND(=(b,c),OR(=(c,1),=(b,2)))");

    // The outer join's kept side sees every row: its conditions stay at the join.
    std::unique_ptr<TFakeOperator> left = Join(TQLMRelationalOperator::jkLeft);
    where = Parse("t1.a = 5 AND t2.c = 6 AND t2.x = 1");
    where->PushDownConditions(left.get(), false);
    EXPECT_EQ(ConditionText(left->Left()), "=(t1.a,5)");
    EXPECT_EQ(ConditionText(left->Right()), "<none>");
    EXPECT_EQ(ConditionText(*left), "=(t2.c,6)");
    EXPECT_EQ(TreeText(*where), "AND(=(t2.x,1))"); // no operator has that column

    // A condition already there (an ON part) is kept; no recursion stays at the top.
    std::unique_ptr<TFakeOperator> full = Join(TQLMRelationalOperator::jkFull);
    full->SetCondition(Parse("b = c"));
    where = Parse("t1.b = 1 AND t2.c = 2");
    where->PushDownConditions(full.get(), true);
    EXPECT_EQ(ConditionText(*full), "AND(=(b,c),=(t1.b,1),=(t2.c,2))");
    EXPECT_EQ(ConditionText(full->Left()), "<none>");
}

TEST(TQLMExpressionConditions, JoinColumnsComeOutOfEqualities) {
    std::unique_ptr<TFakeOperator> join = Join(TQLMRelationalOperator::jkInner);
    std::vector<TQLMSelectListItem> leftFields;
    std::vector<TQLMSelectListItem> rightFields;
    std::unique_ptr<TQLMExpression> on = Parse("c = t1.a AND t1.b = 1 AND t1.b = t2.c");
    // The count covers the equalities that pair one column of each side, and those are removed,
    // leaving t1.b = 1. Each pair's written left operand goes into leftFields, with its table name
    // as written, which is empty for the bare c.
    EXPECT_EQ(on->ExtractJoinFields(&join->Left(), &join->Right(), leftFields, rightFields), 2);
    EXPECT_EQ(TreeText(*on), "AND(=(t1.b,1))");
    ASSERT_EQ(leftFields.size(), 2u);
    EXPECT_EQ(leftFields[0].TableName + "." + leftFields[0].ColumnName, ".c");
    EXPECT_EQ(rightFields[0].TableName + "." + rightFields[0].ColumnName, "t1.a");
    EXPECT_EQ(leftFields[1].ColumnName, "b");
    EXPECT_EQ(rightFields[1].ColumnName, "c");

    // A < between the sides is no join field: the count is 0 and the condition stays.
    on = Parse("t1.a < t2.c");
    EXPECT_EQ(on->ExtractJoinFields(&join->Left(), &join->Right(), leftFields, rightFields), 0);
    EXPECT_FALSE(on->IsEmpty());
    on = Parse("t1.b = 2 AND a = c");
    // The ambiguous a throws, and the tree keeps every part.
    EXPECT_EQ(MessageOf([&] {
                  on->ExtractJoinFields(&join->Left(), &join->Right(), leftFields, rightFields);
              }),
              "Ambiguous field reference to 'a' - Native error: 10404");
    EXPECT_EQ(TreeText(*on), "AND(=(t1.b,2),=(a,c))"); // nothing lost
}

TEST(TQLMExpressionConditions, ColumnsBoundToAnOperatorReadItsRow) {
    std::unique_ptr<TFakeOperator> join = Join(TQLMRelationalOperator::jkInner);
    join->Left().SetValue("B", 4);
    join->Right().SetValue("C", 4);
    std::unique_ptr<TQLMExpression> condition = Parse("t1.b = c AND b + 1 = 5");
    // Binding makes each column read the current row of the fake operator that owns it, so later
    // value changes are seen. B = 4 and C = 4 pass both tests; C = 3 then fails t1.b = c.
    BindExpressionToAO(*condition, join.get());
    EXPECT_TRUE(condition->EvaluateAsBoolean());
    join->Right().SetValue("C", 3);
    EXPECT_FALSE(condition->EvaluateAsBoolean());

    // The bare a exists in both inputs, and t2 has no B; both fail with the same code.
    std::unique_ptr<TQLMExpression> ambiguous = Parse("a = 1");
    EXPECT_EQ(MessageOf([&] { BindExpressionToAO(*ambiguous, join.get()); }),
              "Field '.a' not found - Native error: 30197");
    std::unique_ptr<TQLMExpression> unknown = Parse("t2.b = 1");
    EXPECT_EQ(CodeOf([&] { BindExpressionToAO(*unknown, join.get()); }), 30197);
}

TEST(TQLMExpressionConditions, ColumnsReadARecordBuffer) {
    std::unique_ptr<TTestCursor> table = People();
    // NewRecord gives a second buffer for the same columns. Its ID is set to 8, while the cursor's
    // current record keeps 7.
    TQLMMemoryBlock other = table->NewRecord();
    table->SetInt("ID", 8, other.Get());

    std::unique_ptr<TQLMExpression> condition = Parse("id = 8", table.get());
    EXPECT_FALSE(condition->RecordPasses()); // the cursor's current record
    condition->BindToRecordBuffer(other.Get());
    void* current = table->RecordBuffer;
    EXPECT_TRUE(condition->RecordPasses());
    EXPECT_EQ(table->RecordBuffer, current); // pointed back after the read

    // A field node with no cursor fails a read, a type query and a null binding, each with its own
    // code. Once it has a buffer but still no cursor, a read fails with yet another code.
    TQLMExprNodeField unbound("", "ID", nullptr);
    EXPECT_EQ(CodeOf([&] { unbound.GetValue(); }), 30196);
    EXPECT_EQ(CodeOf([&] { unbound.GetDataType(); }), 30284);
    EXPECT_EQ(CodeOf([&] { unbound.BindToCursor(nullptr); }), 30202);
    unbound.SetRecordBuffer(other.Get());
    EXPECT_EQ(CodeOf([&] { unbound.GetValue(); }), 11300);
}

TEST(TQLMExpressionConditions, TreeServices) {
    std::unique_ptr<TQLMExpression> single = Parse("x IS NULL");
    // AddCondition joins the new node with the existing root under AND.
    single->AddCondition(std::make_unique<TQLMExprNodeField>("", "y", nullptr));
    EXPECT_EQ(TreeText(*single), "AND(IS NULL(x),y)");

    TQLMLexer lexer("t.x", nullptr);
    lexer.NextCommand();
    TQLMExpression reference;
    reference.ParseValueExpression(lexer);
    EXPECT_TRUE(reference.IsFieldReference());
    std::string field;
    std::string table;
    // GetFieldNames splits a single field reference into column and table; on the AND tree it
    // throws.
    reference.GetFieldNames(field, table);
    EXPECT_EQ(table + "." + field, "t.x");
    EXPECT_EQ(CodeOf([&] { single->GetFieldNames(field, table); }), 30198);

    // WHERE x > 1 with "SELECT a AS x FROM t".
    std::vector<TQLMSelectListItem> items(1);
    items[0].TableName = "t";
    items[0].ColumnName = "a";
    items[0].Alias = "X";
    std::unique_ptr<TQLMExpression> where = Parse("x > 1 AND u.x = 2");
    where->ResolveSelectListNames(items);
    EXPECT_EQ(TreeText(*where), "AND(>(t.a,1),=(u.x,2))");
}

TEST(TQLMExpressionConditions, LowerLayersCreateExpressionsThroughTheRegistry) {
    // Registering the SQL creator lets CreateScanExpression hand out a working filter, here LIKE
    // 'A%' over 'Ann'. With the creator set to nullptr, creation throws.
    RegisterSQLExpressions();
    std::unique_ptr<TTestCursor> row = People();
    std::unique_ptr<TQLMScanExpression> filter = CreateScanExpression();
    filter->ParseFilter(row.get(), "name LIKE 'A%'", false, false);
    EXPECT_TRUE(filter->RecordPasses());
    RegisterExpressionCreator(nullptr);
    EXPECT_EQ(CodeOf([] { CreateScanExpression(); }), 11598);
}

} // namespace
