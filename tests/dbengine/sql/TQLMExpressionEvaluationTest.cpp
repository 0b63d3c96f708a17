// Expression texts evaluated over one row: values, nulls and errors.

#include "dbengine/base/TQLMSQLParams.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <gtest/gtest.h>

namespace {

using sqltest::TTestCursor;

// I = 5, N = null, S = 'abc', T = null, D = 2.5, W = 'Wide', B = true.
std::unique_ptr<TTestCursor> MakeRow() {
    // N and T are never set, so they stay null. D, W and B go through one TQLMVariant that is
    // cleared between uses.
    auto cursor =
        std::make_unique<TTestCursor>(std::vector<sqltest::TColumnSpec>{{"I", aftInteger, 0},
                                                                        {"N", aftInteger, 0},
                                                                        {"S", aftString, 10},
                                                                        {"T", aftString, 10},
                                                                        {"D", aftDouble, 0},
                                                                        {"W", aftWideString, 10},
                                                                        {"B", aftBoolean, 0}});
    cursor->SetInt("I", 5);
    cursor->SetText("S", "abc");
    TQLMVariant value;
    value.SetAsDouble(2.5);
    cursor->Set("D", value);
    value.Clear(0);
    value.SetAsWideString(u"Wide");
    cursor->Set("W", value);
    value.Clear(0);
    value.SetAsBoolean(true);
    cursor->Set("B", value);
    return cursor;
}

// Chooses between ParseValueExpression and ParseBooleanExpression.
enum TKind { kValue, kCondition };

// The value as text, "NULL", or "#" and the native error code.
std::string Evaluate(TKind kind, const std::string& text, TTestCursor& row) {
    try {
        TQLMSQLParams params;
        TQLMLexer lexer(text, &params);
        EXPECT_TRUE(lexer.NextCommand()) << text;
        TQLMExpression expression;
        expression.Cursor = &row;
        if (kind == kValue)
            expression.ParseValueExpression(lexer);
        else
            expression.ParseBooleanExpression(lexer);
        TToken rest;
        EXPECT_FALSE(lexer.GetCurrentToken(rest)) << text << ": left over '" << rest.Text << "'";
        TQLMVariant* value = expression.GetValue(true);
        if (value == nullptr)
            return "<none>";
        return value->IsNull() ? "NULL" : value->GetAsString();
    } catch (const EQLMException& e) {
        // Any engine exception becomes '#' plus its native code, so error cases compare as text.
        return "#" + std::to_string(e.NativeError());
    }
}

struct TCase {
    TKind kind;
    const char* text;
    const char* expected;
};

const TCase kCases[] = {
    // Arithmetic and its null rules: a null right operand gives null, a null
    // left one gives the right operand (the engine's own rule for +).
    {kValue, "1 + 2 * 3", "7"},
    {kValue, "(1 + 2) * 3", "9"},
    {kValue, "I - 2 - 1", "2"},
    {kValue, "-I * 2", "-10"},
    {kValue, "7.0 / 2", "3.5"},
    {kValue, "D * 2", "5"},
    {kValue, "I + N", "NULL"},
    {kValue, "N + I", "5"},
    {kValue, "N * I", "NULL"},
    {kValue, "I / 0", "#30128"},
    {kValue, "-S", "#30123"},
    // Text: || and + concatenate; the first operand may be a number.
    {kValue, "'ab' || 'cd'", "abcd"},
    {kValue, "'ab' + 'cd'", "abcd"},
    {kValue, "1 + 'x'", "1x"},
    {kValue, "S || T", "NULL"},
    {kValue, "T || S", "abc"},
    {kValue, "W || S", "Wideabc"},
    {kValue, "''", "NULL"},
    // CAST.
    {kValue, "CAST(3.7 AS INTEGER)", "3"},
    {kValue, "CAST(NULL AS INTEGER)", "NULL"},
    {kValue, "CAST('12', INTEGER) + 1", "13"},
    {kValue, "CAST('abc' AS INTEGER)", "#30051"},
    {kValue, "CAST(I AS FOO)", "#30077"},
    {kValue, "CAST(I AS VARCHAR(10))", "#30076"},
    // Text functions.
    {kValue, "UPPER(S)", "ABC"},
    {kValue, "UPPER(W)", "WIDE"},
    {kValue, "LOWER('AbC')", "abc"},
    {kValue, "UPPER(T)", "NULL"},
    {kValue, "TRIM('  x  ')", "x"},
    {kValue, "LTRIM('  x ')", "x "},
    {kValue, "RTRIM(' x  ')", " x"},
    {kValue, "LENGTH(S) + 1", "4"},
    {kValue, "LENGTH(T)", "0"},
    {kValue, "POS('b', 'abc')", "2"},
    {kValue, "POSITION('x' IN 'abc')", "0"},
    {kValue, "POS(T, S)", "0"},
    {kValue, "SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
    {kValue, "SUBSTRING('abcdef', 3)", "cdef"},
    {kValue, "SUBSTRING('abcdef', 9)", "NULL"},
    {kValue, "SUBSTRING(S, N)", "#30016"},
    // Comparisons: a statement's comparisons are null-aware.
    {kCondition, "I = 5", "True"},
    {kCondition, "I = NULL", "False"},
    {kCondition, "I <> NULL", "True"},
    {kCondition, "N = N", "False"},
    {kCondition, "'abc' = 'ABC'", "False"},
    {kCondition, "S > 'ab'", "True"},
    {kCondition, "'12' < 9", "True"}, // compared as text
    {kCondition, "I >= 5.0", "True"},
    {kCondition, "D < 3", "True"},
    {kCondition, "W = 'Wide'", "True"},
    // Null tests and truth values.
    {kCondition, "N IS NULL", "True"},
    {kCondition, "I IS NOT NULL", "True"},
    {kCondition, "B IS TRUE", "True"},
    {kCondition, "B IS FALSE", "False"},
    {kCondition, "N IS UNKNOWN", "True"},
    {kCondition, "I BETWEEN 1 AND NULL IS UNKNOWN", "True"},
    // Lists, ranges and patterns: IN and BETWEEN ignore case.
    {kCondition, "'abc' IN ('ABC')", "True"},
    {kCondition, "I IN (1 2 5)", "True"},
    {kCondition, "I NOT IN (1, NULL)", "True"},
    {kCondition, "N IN (1)", "NULL"},
    {kCondition, "N NOT IN (1)", "NULL"},
    {kCondition, "I BETWEEN 1 AND NULL", "NULL"},
    {kCondition, "I NOT BETWEEN 6 AND 9", "True"},
    {kCondition, "S BETWEEN 'A' AND 'B'", "True"},
    {kCondition, "S LIKE 'a%'", "True"},
    {kCondition, "S LIKE 'A%'", "False"},
    {kCondition, "S NOT LIKE '_b_'", "False"},
    {kCondition, "I LIKE '5'", "True"},
    {kCondition, "T LIKE 'a'", "NULL"},
    {kCondition, "D LIKE 2.5", "#30120"},
    // Three-valued logic.
    {kCondition, "TRUE AND N IN (1)", "NULL"},
    {kCondition, "FALSE AND N IN (1)", "False"},
    {kCondition, "TRUE OR N IN (1)", "True"},
    {kCondition, "FALSE OR N IN (1)", "NULL"},
    {kCondition, "NOT N IN (1)", "NULL"},
    {kCondition, "NOT I = 4", "True"},
    {kCondition, "(I = 5) AND (S = 'abc' OR N = 1)", "True"},
    {kCondition, "3 < (I + 1)", "True"},
};

TEST(TQLMExpressionEvaluation, ValuesNullsAndErrorsOverOneRow) {
    std::unique_ptr<TTestCursor> row = MakeRow();
    // Streaming the text names the failing case.
    for (const TCase& c : kCases)
        EXPECT_EQ(Evaluate(c.kind, c.text, *row), c.expected) << c.text;
}

TEST(TQLMExpressionEvaluation, ParametersAreValuesOfTheirType) {
    std::unique_ptr<TTestCursor> row = MakeRow();
    // The text parameter, with its quotes and OR, is compared whole against S and fails. The false
    // :flag leaves the OR resting on I = 5. A parameter cleared with an integer type reads as
    // null.
    TQLMSQLParams params;
    TQLMSQLParam& name = params.Add();
    name.SetName("name");
    name.SetAsString("abc' OR 'x' = 'x");
    TQLMSQLParam& flag = params.Add();
    flag.SetName("flag");
    flag.SetAsBoolean(false);
    TQLMSQLParam& nothing = params.Add();
    nothing.SetName("nothing");
    nothing.Clear(bftSignedInt32);

    auto evaluate = [&](const std::string& text) {
        // The lexer gets the parameter list, so :name, :flag and :nothing resolve to its entries.
        TQLMLexer lexer(text, &params);
        lexer.NextCommand();
        TQLMExpression expression;
        expression.Cursor = row.get();
        expression.ParseBooleanExpression(lexer);
        TQLMVariant* value = expression.GetValue(true);
        return value->IsNull() ? std::string("NULL") : value->GetAsString();
    };
    // A text parameter is one value: its quotes never become SQL.
    EXPECT_EQ(evaluate("S = :name"), "False");
    EXPECT_EQ(evaluate(":flag OR I = 5"), "True");
    EXPECT_EQ(evaluate("I = :flag"), "False");
    EXPECT_EQ(evaluate(":nothing IS NULL"), "True");
}

TEST(TQLMExpressionEvaluation, ResultTypesAndSizes) {
    std::unique_ptr<TTestCursor> row = MakeRow();
    struct TTypeCase {
        const char* text;
        int type;
        int32_t size;
    } cases[] = {
        {"I", aftInteger, 0},
        {"S", aftString, 10},
        {"1", aftLargeInt, 0},
        {"1.5", aftDouble, 0},
        {"'abcd'", aftString, 4},
        {"S || 'xy'", aftString, 12},
        {"S + T", aftString, 20},
        {"S || I", aftString, 265}, // a column without size counts 255
        {"CAST(I AS VARCHAR)", aftString, 255},
        {"CAST(S AS INTEGER)", aftInteger, 0},
        {"I + D", aftDouble, 0},
        {"UPPER(S)", aftString, 10},
        {"LENGTH(S)", aftInteger, 0},
        {"SUBSTRING(S, 2)", aftString, 10},
    };
    for (const TTypeCase& c : cases) {
        TQLMLexer lexer(c.text, nullptr);
        lexer.NextCommand();
        TQLMExpression expression;
        expression.Cursor = row.get();
        expression.ParseValueExpression(lexer);
        EXPECT_EQ(expression.GetDataType(), c.type) << c.text;
        EXPECT_EQ(expression.GetDataSize(), c.size) << c.text;
    }
    // The constant holds no value. Calling the base TQLMExprNode::GetDataType directly, past any
    // override, is expected to throw.
    TQLMExpression nullConstant(std::make_unique<TQLMExprNodeConst>());
    EXPECT_EQ(sqltest::CodeOf([&] { nullConstant.Root()->TQLMExprNode::GetDataType(); }), 30283);
}

TEST(TQLMExpressionEvaluation, EvaluationServices) {
    std::unique_ptr<TTestCursor> row = MakeRow();
    // With nothing parsed, the expression returns no value, refuses a boolean evaluation, lets
    // every record pass and reports type 0.
    TQLMExpression empty;
    EXPECT_EQ(empty.GetValue(false), nullptr);
    EXPECT_EQ(sqltest::CodeOf([&] { empty.EvaluateAsBoolean(); }), 30110);
    EXPECT_TRUE(empty.RecordPasses()); // nothing left to test
    EXPECT_EQ(empty.GetDataType(), 0);

    TQLMLexer lexer("N IN (1)", nullptr);
    lexer.NextCommand();
    TQLMExpression unknown;
    unknown.Cursor = row.get();
    unknown.ParseBooleanExpression(lexer);
    // N IN (1) is unknown. GetValue(true) keeps it NULL, GetValue(false) turns it into false, and
    // the record does not pass.
    EXPECT_TRUE(unknown.GetValue(true)->IsNull());
    EXPECT_FALSE(unknown.GetValue(false)->GetAsBoolean()); // null counts as false
    EXPECT_FALSE(unknown.EvaluateAsBoolean());
    EXPECT_FALSE(unknown.RecordPasses());
}

} // namespace
