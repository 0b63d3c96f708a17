// Date, BLOB and aggregate functions: values and types over stand-in rows,
// the clock read per evaluation, and the parse and run-time errors.

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "platform/os/TVirtualClock.h"
#include "tests/dbengine/access/QLMLocalTestSupport.h"
#include "tests/dbengine/sql/ExprTreeText.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using sqltest::CodeOf;
using sqltest::MessageOf;
using sqltest::TTestCursor;

// Lexes the first command and parses a single value expression from it. Columns are looked up
// through cursor, which may be nullptr when the text names no column. Trailing tokens only fail
// the expectation, and the expression is still returned.
std::unique_ptr<TQLMExpression> ParseValue(const std::string& text, TQLMCursor* cursor) {
    TQLMLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.NextCommand());
    auto expression = std::make_unique<TQLMExpression>();
    expression->Cursor = cursor;
    expression->ParseValueExpression(lexer);
    TToken rest;
    EXPECT_FALSE(lexer.GetCurrentToken(rest)) << text << ": left over '" << rest.Text << "'";
    return expression;
}

// "<base type>:<value as text>" (a BLOB's bytes as they are), "NULL" or
// "#<native code>".
std::string Describe(const TQLMVariant& value) {
    if (value.IsNull())
        return "NULL";
    // BLOB bytes are copied from the raw data with their size, so they are not run through text
    // conversion. The prefix is the numeric DataType.
    const std::string text =
        value.IsBLOBType() ? std::string(static_cast<const char*>(value.Data()), value.DataSize())
                           : value.GetAsString();
    return std::to_string(value.DataType()) + ":" + text;
}

// Parse errors and evaluation errors alike come back as "#" followed by the native code. The
// "#<native code>" form in Describe's comment comes from here and from Aggregate.
std::string EvaluateText(const std::string& text, TQLMCursor* cursor = nullptr) {
    try {
        auto expression = ParseValue(text, cursor);
        return Describe(*expression->GetValue(true));
    } catch (const EQLMException& e) {
        return "#" + std::to_string(e.NativeError());
    }
}

TEST(TQLMExprFunctions, DateTextAndBlobValues) {
    // N is never set, so it reads as null, and TODATE and TOSTRING pass that null through.
    TTestCursor row({{"S", aftString, 20}, {"N", aftString, 20}});
    row.SetText("S", "2005-03-01");
    const std::pair<const char*, const char*> cases[] = {
        // TODATE gives a date without a time part, a time without a date part.
        {"TODATE('2005-03-01', 'yyyy-mm-dd')", "15:2005-03-01"},
        {"TODATE('10:30', 'hh:nn')", "16:10:30:00"},
        {"TODATE('2005-03-01 10:30', 'yyyy-mm-dd hh:nn')", "17:2005-03-01 10:30:00"},
        {"TODATE(S, 'yyyy-mm-dd')", "15:2005-03-01"},
        {"TODATE(N, 'yyyy-mm-dd')", "NULL"},
        {"TOSTRING(TODATE(S, 'yyyy-mm-dd'), 'dd.mm.yyyy')", "3:01.03.2005"},
        {"TOSTRING(S FROM 'yyyy')", "3:2005"},
        {"TOSTRING(N, 'yyyy')", "NULL"},
        {"TOBLOB('YWJj')", "18:abc"},
        {"TOBLOB('616263', HEX)", "18:abc"},
        {"TOBLOB('YWJj', MIME64)", "18:abc"},
        {"TOBLOB('')", "NULL"},
        // A bad format or BLOB text fails while the statement is parsed.
        {"TOBLOB('zz', HEX)", "#11344"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateText(text, &row), expected) << text;
    // The message quotes the rejected text and the format number.
    EXPECT_EQ(MessageOf([] { ParseValue("TOBLOB('1g', HEX)", nullptr); }),
              "Error - cannot convert BLOB value \"1g\", format = 1 - Native error: 11344");
}

TEST(TQLMExprFunctions, ResultTypesAndSizes) {
    TTestCursor row({{"I", aftSmallInt, 0}, {"F", aftCurrency, 0}, {"S", aftString, 12}});
    // Only string results report a size. TOSTRING takes its size from the format, 'yyyy-mm-dd'
    // being 10 characters, and MIN(S) keeps S's size of 12.
    const struct {
        const char* text;
        int type;
        int32_t size;
    } cases[] = {
        {"NOW", aftDateTime, 0},
        {"CURRENT_DATE", aftDateTime, 0},
        {"TODATE(S, 'yyyy')", aftDateTime, 0},
        {"TOSTRING(S, 'yyyy-mm-dd')", aftString, 10},
        {"TOBLOB('YWJj')", aftBlob, 0},
        {"COUNT(*)", aftInteger, 0},
        {"COUNT(S)", aftInteger, 0},
        {"SUM(I)", aftLargeInt, 0},
        {"SUM(F)", aftCurrency, 0},
        {"AVG(I)", aftDouble, 0},
        {"MIN(S)", aftString, 12},
        {"MAX(I)", aftSmallInt, 0},
    };
    for (const auto& c : cases) {
        auto expression = ParseValue(c.text, &row);
        EXPECT_EQ(expression->GetDataType(), c.type) << c.text;
        EXPECT_EQ(expression->GetDataSize(), c.size) << c.text;
    }
}

TEST(TQLMExprFunctions, ClockIsReadAtEveryEvaluation) {
    // Each expression is parsed once and then evaluated twice, so any later value must come from
    // reading the clock again. Advancing 2000 moves 23:59:59 on to 00:00:01, crossing both
    // midnight and the leap day into March 1.
    TVirtualClock clock(0, EncodeDateTime(2024, 2, 29, 23, 59, 59, 0));
    TClock* previous = TClock::SetCurrent(&clock);
    auto now = ParseValue("CURRENT_TIMESTAMP", nullptr);
    auto date = ParseValue("CURRENT_DATE", nullptr);
    auto time = ParseValue("CURRENT_TIME", nullptr);
    EXPECT_EQ(Describe(*now->GetValue(true)), "17:2024-02-29 23:59:59");
    EXPECT_EQ(Describe(*date->GetValue(true)), "15:2024-02-29");
    EXPECT_EQ(Describe(*time->GetValue(true)), "16:23:59:59");
    clock.Advance(2000);
    EXPECT_EQ(Describe(*now->GetValue(true)), "17:2024-03-01 00:00:01");
    EXPECT_EQ(Describe(*date->GetValue(true)), "15:2024-03-01");
    EXPECT_EQ(Describe(*time->GetValue(true)), "16:00:00:01");
    // The previous clock comes back at the end; the EXPECTs are non-fatal, so this line always
    // runs.
    TClock::SetCurrent(previous);
}

// Runs an aggregate over rows of the column X (nullptr for a null X).
std::string Aggregate(const std::string& text, int type, const std::vector<const char*>& xs) {
    StartTestEngine(); // DISTINCT keeps its values in a temporary table
    // X is declared with size 10 whatever its type. Each entry of xs sets X and accumulates
    // exactly one row, so an empty xs gives the result for an empty group.
    TTestCursor row({{"X", type, 10}});
    try {
        auto expression = ParseValue(text, &row);
        expression->ResetAggregates();
        for (const char* x : xs) {
            if (x == nullptr) {
                row.SetNull("X");
            } else {
                TQLMVariant value;
                value.SetAsString(x);
                row.Set("X", value);
            }
            expression->AccumulateAggregates();
        }
        return Describe(*expression->GetValue(true));
    } catch (const EQLMException& e) {
        return "#" + std::to_string(e.NativeError());
    }
}

// Worked sums: 1+2+4=7 with the null skipped. 2147483647+1=2147483648 doesn't wrap because the sum
// is 64-bit. AVG over 1, null, 2 is 3/2=1.5, since the null is not counted. AVG(DISTINCT) over 1,
// 1, 4 is (1+4)/2=2.5. SUM*2+COUNT(*) over 1, 2 is 3*2+2=8.
TEST(TQLMExprFunctions, AggregatesOverGroups) {
    const struct {
        const char* text;
        int type;
        std::vector<const char*> xs;
        const char* expected;
    } cases[] = {
        {"SUM(X)", aftInteger, {"1", "2", nullptr, "4"}, "8:7"},
        {"SUM(X)", aftInteger, {nullptr, nullptr}, "NULL"},
        {"SUM(X)", aftInteger, {}, "NULL"},
        {"SUM(X)", aftDouble, {"0.5", "0.25"}, "13:0.75"},
        {"SUM(X)", aftInteger, {"2147483647", "1"}, "8:2147483648"},
        {"SUM(X)", aftInteger, {"-5", "3", "-1"}, "8:-3"},
        {"SUM(X)", aftWord, {"65535", "1"}, "8:65536"},
        // A 64-bit sum wraps as the 64-bit addition does.
        {"SUM(X)", aftLargeInt, {"9223372036854775807", "1"}, "8:-9223372036854775808"},
        {"COUNT(X)", aftInteger, {nullptr, nullptr}, "7:0"},
        {"COUNT(*)", aftInteger, {nullptr, nullptr, "1"}, "7:3"},
        {"COUNT(X)", aftInteger, {}, "7:0"},
        {"AVG(X)", aftInteger, {"1", "2"}, "13:1.5"},
        {"AVG(X)", aftInteger, {"1", nullptr, "2"}, "13:1.5"},
        {"AVG(X)", aftInteger, {nullptr}, "NULL"},
        {"SUM(DISTINCT X)", aftInteger, {"1", "1", "2"}, "8:3"},
        {"COUNT(DISTINCT X)", aftInteger, {"1", "1", "2"}, "7:2"},
        {"COUNT DISTINCT (X)", aftInteger, {"1", nullptr, "1", "2"}, "7:2"},
        {"AVG(DISTINCT X)", aftInteger, {"1", "1", "4"}, "13:2.5"},
        // Distinct text is told apart by case.
        {"COUNT(DISTINCT X)", aftString, {"a", "A", "a"}, "7:2"},
        // MIN and MAX order text without regard to case and skip nulls.
        {"MIN(X)", aftString, {"b", "A", "c"}, "3:A"},
        {"MAX(X)", aftString, {"b", nullptr, "C", "a"}, "3:C"},
        {"MIN(X)", aftInteger, {nullptr, "3", nullptr, "-2"}, "7:-2"},
        {"MAX(X)", aftInteger, {nullptr}, "NULL"},
        // Aggregates inside expressions.
        {"SUM(X) * 2 + COUNT(*)", aftInteger, {"1", "2"}, "8:8"},
        {"SUM(X) / COUNT(X)", aftDouble, {"1", "2"}, "13:1.5"},
        {"SUM(X)", aftString, {"a"}, "#30132"},
        {"AVG(X)", aftString, {"1"}, "#30133"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Aggregate(c.text, c.type, c.xs), c.expected) << c.text;
}

TEST(TQLMExprFunctions, ResetStartsAFreshGroup) {
    StartTestEngine();
    TTestCursor row({{"X", aftInteger, 0}});
    auto expression = ParseValue("COUNT(DISTINCT X) + SUM(X)", &row);
    // Group 0 sees 5, 5, 6: two distinct values plus a sum of 16 gives 18. Group 1 sees 6, 6, 7:
    // 2+19=21, that is 3 more. Each ResetAggregates empties both the distinct set and the sum, so
    // group 1 doesn't build on group 0's totals.
    for (int group = 0; group < 2; ++group) {
        expression->ResetAggregates();
        for (int x : {5, 5, 6}) {
            row.SetInt("X", x + group);
            expression->AccumulateAggregates();
        }
        EXPECT_EQ(expression->GetValue(true)->GetAsLargeInt(), 2 + 16 + 3 * group) << group;
    }
    EXPECT_TRUE(expression->IsAggregated());
    EXPECT_FALSE(ParseValue("X + 1", &row)->IsAggregated());
}

TEST(TQLMExprFunctions, AggregateSyntax) {
    // In the tree text, DISTINCT leaves no mark, and subtraction appears as a sum with a negated
    // operand.
    const std::pair<const char*, const char*> shapes[] = {
        {"COUNT(*)", "COUNT(*)()"},
        {"COUNT(DISTINCT x)", "COUNT(x)"},
        {"SUM(a + b)", "SUM(+(a,b))"},
        {"MAX(x) - MIN(x)", "+(MAX(x),-(MIN(x)))"},
    };
    for (const auto& [text, shape] : shapes)
        EXPECT_EQ(sqltest::TreeText(*ParseValue(text, nullptr)), shape) << text;

    const std::pair<const char*, int32_t> errors[] = {
        {"COUNT(* x)", 30073}, {"SUM DISTINCT x", 30074}, {"SUM(x y)", 30075},
        {"SUM()", 30102},      {"AVG(DISTINCT )", 30102},
    };
    for (const auto& [text, code] : errors) {
        const char* sql = text; // a lambda may not capture a structured binding (C++17)
        EXPECT_EQ(CodeOf([sql] { ParseValue(sql, nullptr); }), code) << text;
    }
    // The column counts from 1, so column 5 is the comma where MIN's argument should begin.
    EXPECT_EQ(MessageOf([] { ParseValue("MIN(,)", nullptr); }),
              "Argument expected for function 'MIN' at line 1, column 5 - Native error: 30102");
}

} // namespace
