/*
 * Tests the SQL expression parser by parsing text and checking the result. It checks the trees
 * built from search conditions and value expressions, compared as text through TreeText. It also
 * checks the message and code of each syntax error, where parsing leaves the lexer, how a
 * subquery's text is rebuilt, the nesting limit and column binding against a cursor. Each parse
 * first builds a TQLMLexer on the text and calls NextCommand, then parses into a fresh
 * TQLMExpression.
 */
#include "dbengine/sql/TQLMExpressionParser.h"

#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMLexer.h"
#include "tests/dbengine/sql/ExprTreeText.h"
#include "tests/dbengine/sql/SqlTestCursor.h"

#include <gtest/gtest.h>

namespace {

using sqltest::CodeOf;
using sqltest::MessageOf;
using sqltest::TreeText;

// Parses a search condition (or a value expression) with no cursor and
// returns the tree as text; the whole text must be taken.
std::string Shape(const std::string& text, bool value = false) {
    TQLMLexer lexer(text, nullptr);
    // NextCommand must run before any parse; as a later test shows, it already refuses unbalanced
    // parentheses with code 30060.
    lexer.NextCommand();
    TQLMExpression expression;
    if (value)
        expression.ParseValueExpression(lexer);
    else
        expression.ParseBooleanExpression(lexer);
    // GetCurrentToken returns false once no token is left, so any token still there means the
    // parse stopped early. The tree text is returned either way, so the shape check reports as
    // well.
    TToken rest;
    EXPECT_FALSE(lexer.GetCurrentToken(rest)) << text << ": left over '" << rest.Text << "'";
    return TreeText(expression);
}

// These cases show several rewrites. OR nests to the left, while AND flattens, even through
// parentheses. IS TRUE and IS FALSE reduce to the operand or NOT, and IS UNKNOWN becomes IS NULL.
// Subtraction becomes a sum of negated terms, + with a string operand turns into ||, and IN lists
// may leave out commas.
TEST(TQLMExpressionParser, TreeShapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1 OR b = 2 OR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
        {"a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
        {"a = 1 AND (b = 2 AND c = 3)", "AND(=(a,1),=(b,2),=(c,3))"},
        {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
        {"NOT a = 1", "NOT(=(a,1))"},
        {"NOT (a = 1 OR b = 2)", "NOT(OR(=(a,1),=(b,2)))"},
        {"x IS FALSE", "NOT(x)"},
        {"x IS NOT TRUE", "NOT(x)"},
        {"x IS TRUE", "x"},
        {"x IS NOT FALSE", "x"},
        {"x IS UNKNOWN", "IS NULL(x)"},
        {"x IS NOT UNKNOWN", "IS NOT NULL(x)"},
        {"(a = 1) IS FALSE", "NOT(=(a,1))"},
        {"x IS NULL", "IS NULL(x)"},
        {"3 < (a + b)", "<(3,+(a,b))"},
        {"a - b - c = 0", "=(+(a,-(b),-(c)),0)"},
        {"-a * b = 0", "=(*(-(a),b),0)"},
        {"a / b / c = 0", "=(/(/(a,b),c),0)"},
        {"a + b * c - d = 0", "=(+(a,*(b,c),-(d)),0)"},
        {"'ab' || 'cd' = x", "=(||('ab','cd'),x)"},
        {"'ab' + 'cd' = x", "=(||('ab','cd'),x)"},
        {"1 + 'x' = y", "=(||(1,'x'),y)"},
        {"a + b || c = y", "=(||(a,b,c),y)"},
        {"x IN (1, 2, 3)", "IN(x,1,2,3)"},
        {"x IN (1 2 3)", "IN(x,1,2,3)"},
        {"x NOT IN ('a')", "NOT IN(x,'a')"},
        {"x BETWEEN 1 AND 2 AND y = 1", "AND(BETWEEN(x,1,2),=(y,1))"},
        {"x NOT BETWEEN a AND b", "NOT BETWEEN(x,a,b)"},
        {"x NOT LIKE 'a%'", "NOT LIKE(x,'a%')"},
        {"x IS NOT NULL", "IS NOT NULL(x)"},
        {"t.x = [my col]", "=(t.x,my col)"},
        {"[select] = 1", "=(select,1)"},
        {"CAST(x AS VARCHAR) = 'a'", "=(CAST:STRING(x),'a')"},
        {"CAST(NULL, DATE) IS NULL", "IS NULL(CAST:DATE(NULL))"},
        {"TRUE", "True"},
        {"x = NULL", "=(x,NULL)"},
        {"UPPER(x) = LOWER(y)", "=(UPPER(x),LOWER(y))"},
        {"LENGTH(x) > POS('a' IN x)", ">(LENGTH(x),POS('a',x))"},
        {"SUBSTRING(x FROM 2 FOR n + 1) = 'b'", "=(SUBSTRING(x,2,+(n,1)),'b')"},
    };
    for (const auto& [text, shape] : cases)
        EXPECT_EQ(Shape(text), shape) << text;

    // Value expressions need no comparison; a leading minus applies to the whole parenthesised
    // sum.
    EXPECT_EQ(Shape("-(a + 1) * 2", true), "*(-(+(a,1)),2)");
    EXPECT_EQ(Shape("'x'", true), "'x'");
    EXPECT_EQ(Shape("NULL", true), "NULL");
}

// An error at the end of the tokens reports '' at the last token's column. In "a = 1 AND" the AND
// starts at column 7. A leading parenthesis is read as a nested condition, so "(a + b)" fails at
// 'a', column 2.
TEST(TQLMExpressionParser, SyntaxErrorsSayWhereAndWhat) {
    const std::pair<const char*, const char*> cases[] = {
        {"(a + b) > 3",
         "Boolean expression expected, but 'a' found at line 1, column 2 - Native error: 30066"},
        {"a = 1 AND\n  b",
         "Boolean expression expected, but 'b' found at line 2, column 3 - Native error: 30066"},
        {"a = 1 AND", "Boolean expression expected, but '' found at line 1, column 7 - Native "
                      "error: 30066"},
        {"x IS MAYBE", "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, "
                       "column 6 - Native error: 30067"},
        {"a = 1 IS NULL", "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, "
                          "column 10 - Native error: 30067"},
        {"x = (1 + 2 3)",
         "Token ')' expected, but '3' found at line 1, column 12 - Native error: 30071"},
        {"CAST(x AS VARCHAR(10)) = 1",
         "Token ')' expected, but '(' found at line 1, column 18 - Native error: 30076"},
        {"CAST(x AS FOO) = 1",
         "Cannot convert an expression to specified type: 'Unknown' - Native error: 30077"},
        {"CAST(x AS BLOB) = 1",
         "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077"},
        {"x = 99999999999999999999",
         "Cannot cast from 'STRING' to 'SIGNEDINT64' - Native error: 30051"},
    };
    for (const auto& [text, message] : cases) {
        TQLMLexer lexer(text, nullptr);
        lexer.NextCommand();
        TQLMExpression expression;
        EXPECT_EQ(MessageOf([&] { expression.ParseBooleanExpression(lexer); }), message) << text;
        // After every failure shown, the expression is left empty, with no part of the tree kept.
        EXPECT_TRUE(expression.IsEmpty());
    }
}

TEST(TQLMExpressionParser, EndOfTokensAndLeftoverTokens) {
    TQLMLexer lexer("a = 1 ) b", nullptr);
    // Unbalanced on purpose: the lexer refuses it before any parse.
    EXPECT_EQ(CodeOf([&] { lexer.NextCommand(); }), 30060);

    // "a = 1 b" parses without error and leaves 'b' as the current token for the caller.
    TQLMLexer twice("a = 1 b", nullptr);
    twice.NextCommand();
    TQLMExpression expression;
    expression.ParseBooleanExpression(twice);
    TToken next;
    ASSERT_TRUE(twice.GetCurrentToken(next)); // left on the first token after the condition
    EXPECT_EQ(next.Text, "b");
    // Consuming 'b' leaves no tokens. A second boolean parse then reports code 30118 at column 7,
    // where 'b' was, and a value parse reports 30136 instead.
    twice.GetNextToken(next);
    EXPECT_EQ(MessageOf([&] { expression.ParseBooleanExpression(twice); }),
              "Unexpected end of SQL command found at line 1, column 7 - Native error: 30118");
    EXPECT_EQ(CodeOf([&] { expression.ParseValueExpression(twice); }), 30136);

    // A value expression that is not there leaves the tree empty and the lexer where it was.
    TQLMLexer comma(", x", nullptr);
    comma.NextCommand();
    // A comma cannot start a value, so the parse returns without error, an empty tree and the
    // lexer still at position 0.
    expression.ParseValueExpression(comma);
    EXPECT_TRUE(expression.IsEmpty());
    EXPECT_EQ(comma.GetPosition(), 0);
}

TEST(TQLMExpressionParser, SubqueryTextIsRebuiltFromTokens) {
    TQLMLexer lexer("(SELECT t.a, [b c], 'It''s', \"q\" FROM t WHERE (x > 1)) AND", nullptr);
    lexer.NextCommand();
    TQLMExpression expression;
    TQLMExpressionParser parser(expression, lexer);
    std::string text;
    // The text is rebuilt token by token with single spaces. Brackets are kept around names,
    // quotes stay doubled inside strings, and a double-quoted string is re-quoted with single
    // quotes. The subquery's own outer parentheses are left out, but the inner ones are kept.
    ASSERT_TRUE(parser.ReadSubqueryText(text));
    EXPECT_EQ(text, "SELECT t.a , [b c] , 'It''s' , 'q' FROM t WHERE ( x > 1 )");
    TToken next;
    lexer.GetCurrentToken(next);
    EXPECT_EQ(next.Text, "AND"); // the closing parenthesis is consumed
}

// Parenthesised operands are parsed once each, however they nest: a parse
// that backed off and started again would need 2^40 steps here.
TEST(TQLMExpressionParser, DeepNestingParsesInLinearTime) {
    std::string text = "x";
    for (int i = 0; i < 40; ++i)
        text = "(a + " + text + " || 'x')";
    // This only requires that the 40-level expression parse fully; the exact tree is not checked.
    EXPECT_NE(Shape("y = " + text), "");
    // The missing right operand of || sits at the innermost of 40 levels. Code 30066 must still
    // come, in the same time as the passing case.
    std::string failing = "a ||";
    for (int i = 0; i < 40; ++i)
        failing = "(" + failing + ")";
    TQLMLexer lexer("y = " + failing, nullptr);
    lexer.NextCommand();
    TQLMExpression expression;
    EXPECT_EQ(CodeOf([&] { expression.ParseBooleanExpression(lexer); }), 30066);
}

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Deep enough for any real statement; past the limit a clear error comes
// before the call stack runs out.
TEST(TQLMExpressionParser, NestingPastTheLimitIsRefused) {
    // nested(3, "x") gives "(((x)))"; sum(2) gives "(1 + (1 + 1))".
    auto nested = [](int depth, const std::string& inner) {
        return std::string(size_t(depth), '(') + inner + std::string(size_t(depth), ')');
    };
    auto sum = [](int depth) {
        std::string text = "1";
        for (int i = 0; i < depth; ++i)
            text = "(1 + " + text + ")";
        return text;
    };
    // The test accepts 400 levels of parenthesised conditions, parenthesised values and nested
    // sums.
    EXPECT_NE(Shape(nested(400, "a = 1")), "");
    EXPECT_NE(Shape("y = " + nested(400, "1")), "");
    EXPECT_NE(Shape("y = " + sum(400)), "");
    // At 20000 levels, each of the four forms fails with code 30072 and not a stack overflow.
    // These are parentheses around a condition, around a value, nested sums and nested UPPER
    // calls.
    for (const std::string& text :
         {nested(20000, "a = 1"), "y = " + nested(20000, "1"), "y = " + sum(20000),
          "y = " + Repeated("UPPER(", 20000) + "'x'" + std::string(20000, ')')}) {
        TQLMLexer lexer(text, nullptr);
        lexer.NextCommand();
        TQLMExpression expression;
        EXPECT_EQ(CodeOf([&] { expression.ParseBooleanExpression(lexer); }), 30072)
            << text.substr(0, 40);
    }
    TQLMLexer lexer(nested(1200, "a = 1"), nullptr);
    lexer.NextCommand();
    TQLMExpression expression;
    // Each '(' takes one column from column 1. The 1001st parenthesis, at column 1001, is the
    // first one past the 1000-level limit.
    EXPECT_EQ(MessageOf([&] { expression.ParseBooleanExpression(lexer); }),
              "Expression nested too deeply at line 1, column 1001 - more than 1000 levels - "
              "Native error: 30072");
}

TEST(TQLMExpressionParser, ColumnsBindToTheCursorWhileParsing) {
    sqltest::TTestCursor cursor({{"NAME", aftString, 10}, {"ID", aftInteger, 0}},
                                {{1, "Key"}, {0, ""}});
    auto parse = [&](const std::string& text) {
        TQLMLexer lexer(text, nullptr);
        lexer.NextCommand();
        TQLMExpression expression;
        // Setting Cursor before the parse makes column names resolve against its fields during
        // parsing. "name" and "id" match NAME and ID here, so the match ignores case.
        expression.Cursor = &cursor;
        expression.ParseBooleanExpression(lexer);
    };
    // CodeOf yields 0 when the call raises no error.
    EXPECT_EQ(CodeOf([&] { parse("name = 'x' AND [key] = 1 AND id = 2"); }), 0);
    // An unknown column fails with code 30115, naming the field as it was written.
    EXPECT_EQ(MessageOf([&] { parse("nome = 'x'"); }),
              "Field 'nome' not found - Native error: 30115");
}

} // namespace
