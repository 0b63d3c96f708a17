/*
 * Tests for the SQL lexer: how it cuts text into typed tokens, gives reserved words their index,
 * splits a run at semicolons, records each token's line and column, raises coded errors on
 * malformed text, binds parameters from a list and lets a caller walk, look ahead and go back by
 * token index. Tokenise drives it the way most cases here use it: NextCommand reads one statement,
 * then GetCurrentToken and GetNextToken walk its tokens until they return false. The last test
 * feeds it statements taken from sqllogictest scripts when that folder exists.
 */
#include "dbengine/sql/TQLMLexer.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMSQLParams.h"
#include "dbengine/sql/TQLMExpression.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using TKinds = std::vector<std::pair<TTokenType, std::string>>;

// Every token of every statement, one list per statement.
std::vector<TKinds> Tokenise(const std::string& sql, const TQLMSQLParams* params = nullptr) {
    TQLMLexer lexer(sql, params);
    std::vector<TKinds> statements;
    // NextCommand returns false once no statement is left; an empty statement also ends the run,
    // and any lexing error escapes from here to the caller.
    while (lexer.NextCommand()) {
        TKinds tokens;
        TToken token;
        // GetCurrentToken gives the statement's first token; GetNextToken returns false past the
        // last one, so a statement with no tokens adds an empty list.
        for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token))
            tokens.emplace_back(token.TokenType, token.Text);
        statements.push_back(tokens);
    }
    return statements;
}

TEST(TQLMLexer, CutsTextIntoTokens) {
    struct TCase {
        const char* sql;
        TKinds tokens;
    };
    // Operators come out as tktString tokens, and a sign is never folded into the number after it,
    // so "1+2" is three tokens. A trailing ';' ends the statement without adding a token.
    const TCase cases[] = {
        {"a.b", {{tktString, "a"}, {tktDot, "."}, {tktString, "b"}}},
        {"1.5 .5 1e5 1E+5 7",
         {{tktFloat, "1.5"},
          {tktFloat, ".5"},
          {tktFloat, "1e5"},
          {tktFloat, "1E+5"},
          {tktInt, "7"}}},
        {"1+2", {{tktInt, "1"}, {tktString, "+"}, {tktInt, "2"}}},
        {"x-1", {{tktString, "x"}, {tktString, "-"}, {tktInt, "1"}}},
        {"Word1+word2-x_y.z;",
         {{tktString, "Word1"},
          {tktString, "+"},
          {tktString, "word2"},
          {tktString, "-"},
          {tktString, "x_y"},
          {tktDot, "."},
          {tktString, "z"}}},
        {"'It''s' \"a \"\"b\"\"\"", {{tktQuotedString, "It's"}, {tktQuotedString, "a \"b\""}}},
        {"[Order Details] [a]]b]",
         {{tktBracketedString, "Order Details"}, {tktBracketedString, "a]b"}}},
        {"a<=b<>c>=d||e<f>g=h",
         {{tktString, "a"},
          {tktString, "<="},
          {tktString, "b"},
          {tktString, "<>"},
          {tktString, "c"},
          {tktString, ">="},
          {tktString, "d"},
          {tktString, "||"},
          {tktString, "e"},
          {tktString, "<"},
          {tktString, "f"},
          {tktString, ">"},
          {tktString, "g"},
          {tktString, "="},
          {tktString, "h"}}},
        {"COUNT(*),t.*",
         {{tktReservedWord, "COUNT"},
          {tktLeftParenthesis, "("},
          {tktString, "*"},
          {tktRightParenthesis, ")"},
          {tktComma, ","},
          {tktString, "t"},
          {tktDot, "."},
          {tktString, "*"}}},
        // "!" is no operator of the dialect: it joins the word.
        {"a!=b", {{tktString, "a!"}, {tktString, "="}, {tktString, "b"}}},
        {"a/b*c -- note ; here\n d /* x ; ( ' */ e",
         {{tktString, "a"},
          {tktString, "/"},
          {tktString, "b"},
          {tktString, "*"},
          {tktString, "c"},
          {tktString, "d"},
          {tktString, "e"}}},
        {"select Select [select] 'select'",
         {{tktReservedWord, "select"},
          {tktReservedWord, "Select"},
          {tktBracketedString, "select"},
          {tktQuotedString, "select"}}},
        // Only whole words are reserved, however long the word.
        {"selected fromage "
         "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
         {{tktString, "selected"},
          {tktString, "fromage"},
          {tktString, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"}}},
    };
    // Every case must lex as exactly one statement, which also checks that a trailing semicolon
    // opens no second statement.
    for (const TCase& c : cases) {
        const auto statements = Tokenise(c.sql);
        ASSERT_EQ(statements.size(), 1u) << c.sql;
        EXPECT_EQ(statements[0], c.tokens) << c.sql;
    }
}

// ReservedWord is an index that GetReservedWord turns back into the upper-case word.
// IsReservedWordToken with kNoReservedWord matches any reserved word, and it is false for an
// ordinary word whatever index is asked.
TEST(TQLMLexer, ReservedWordsCarryTheirIndex) {
    TQLMLexer lexer("select x", nullptr);
    ASSERT_TRUE(lexer.NextCommand());
    TToken token;
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_EQ(std::string(GetReservedWord(token.ReservedWord)), "SELECT");
    EXPECT_TRUE(IsReservedWordToken(token, token.ReservedWord));
    EXPECT_TRUE(IsReservedWordToken(token, kNoReservedWord));
    EXPECT_FALSE(IsReservedWordToken(token, token.ReservedWord + 1));
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ(token.ReservedWord, kNoReservedWord);
    EXPECT_FALSE(IsReservedWordToken(token, kNoReservedWord));
}

TEST(TQLMLexer, SplitsStatementsAtSemicolons) {
    TQLMLexer lexer("SELECT 1; SELECT 2;", nullptr);
    EXPECT_TRUE(lexer.NextCommand());
    EXPECT_TRUE(lexer.NextCommand());
    // StatementNumber counts from zero, so it is 1 while the second statement is current.
    EXPECT_EQ(lexer.StatementNumber(), 1);
    // Past the last statement NextCommand keeps returning false on later calls.
    EXPECT_FALSE(lexer.NextCommand());
    EXPECT_FALSE(lexer.NextCommand());

    // Semicolons inside quotes, brackets and both kinds of comment do not split, so the first
    // statement is four tokens: SELECT, the quoted ';', the comma and the bracketed ';'.
    const auto statements = Tokenise("SELECT ';' -- ;\n, /* ; */ [;]; SELECT 2");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].size(), 4u);

    // An empty statement ends the run, as the statement processor relies on.
    EXPECT_EQ(Tokenise("SELECT 1;; SELECT 2").size(), 1u);
    // Text that holds only a comment yields no statement at all.
    EXPECT_EQ(Tokenise("  -- nothing\n").size(), 0u);
}

TEST(TQLMLexer, TokensKnowLineAndColumn) {
    TQLMLexer lexer("SELECT a,\r\n  'x\ny' -- c\n\t b; /* 1\n2 */ c", nullptr);
    ASSERT_TRUE(lexer.NextCommand());
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 8}, {1, 9}, {2, 3}, {4, 3}};
    TToken token;
    std::vector<std::pair<int, int>> positions;
    for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token))
        positions.emplace_back(token.Line, token.Column);
    EXPECT_EQ(positions, expected);
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_EQ(std::make_pair(token.Line, token.Column), std::make_pair(5, 6));
}

TEST(TQLMLexer, MalformedTextRaisesWithPosition) {
    struct TCase {
        const char* sql;
        int code;
        const char* message;
    };
    const TCase cases[] = {
        {"SELECT 12x", 30062, "Invalid numeric symbol 'x' at line 1, column 10"},
        {"((a)", 30059, "Missing symbol ')' at line 1, column 2"},
        {"(a))", 30060, "Unexpected symbol ')' found at line 1, column 4"},
        {"SELECT 1;\n SELECT 'abc;\n", 30061, "Unterminated string at line 2, column 9"},
        {"SELECT [abc", 30061, "Unterminated string at line 1, column 8"},
        {"SELECT :nope", 30358, "Value for parameter 'nope' not found"},
    };
    for (const TCase& c : cases) {
        try {
            Tokenise(c.sql);
            ADD_FAILURE() << "no error for " << c.sql;
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), c.code) << c.sql;
            // Every message ends with " - Native error: " followed by the same code that
            // NativeError returns.
            EXPECT_EQ(e.Message(),
                      std::string(c.message) + " - Native error: " + std::to_string(c.code))
                << c.sql;
        }
    }
}

TEST(TQLMLexer, ParametersCarryACopyOfTheirValue) {
    TQLMSQLParams params;
    TQLMSQLParam& p1 = params.Add();
    p1.SetName("P1");
    p1.SetAsInteger(42);
    TQLMSQLParam& text = params.Add();
    text.SetName("name");
    text.SetAsString("x'; DROP TABLE t; --");

    // Parameter names match whatever their case, and a token's Text keeps the name as written,
    // without the colon.
    TQLMLexer lexer("SELECT :P1, :p1 FROM t WHERE n = :NAME", &params);
    ASSERT_TRUE(lexer.NextCommand());
    std::vector<TToken> found;
    TToken token;
    for (bool more = lexer.GetCurrentToken(token); more; more = lexer.GetNextToken(token))
        if (token.TokenType == tktParameter)
            found.push_back(token);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Text, "P1");
    EXPECT_EQ(found[1].Text, "p1");
    // The value is bound while the statement is read, so the text value holding quotes and a
    // semicolon stays one value and never turns into tokens.
    EXPECT_EQ(found[1].Value->GetAsInteger(), 42);
    EXPECT_EQ(found[2].Value->GetAsString(), "x'; DROP TABLE t; --");
    // Ten tokens: SELECT, :P1, the comma, :p1, FROM, t, WHERE, n, = and :NAME, with each parameter
    // counted as one token.
    EXPECT_EQ(lexer.TokenCount(), 10);

    p1.SetAsInteger(7); // the statement keeps the value it was read with
    EXPECT_EQ(found[0].Value->GetAsInteger(), 42);
    // Each occurrence of a parameter gets a Value of its own, even when the same parameter is
    // named twice.
    EXPECT_NE(found[0].Value, found[1].Value);

    // Without a list every parameter is unknown.
    TQLMLexer bare("a = :P1", nullptr);
    // With no parameter list, the lookup fails inside NextCommand, before any token is read.
    EXPECT_THROW(bare.NextCommand(), EQLMException);
}

TEST(TQLMLexer, WalksAndBacksOffByIndex) {
    TQLMLexer lexer("a b c", nullptr);
    TToken token;
    EXPECT_FALSE(lexer.GetCurrentToken(token)); // no statement read yet
    ASSERT_TRUE(lexer.NextCommand());
    // LookAheadToken reads the next token without moving: the position stays at index 0.
    ASSERT_TRUE(lexer.LookAheadToken(token));
    EXPECT_EQ(token.Text, "b");
    EXPECT_EQ(lexer.GetPosition(), 0);
    const int saved = lexer.GetPosition();
    ASSERT_TRUE(lexer.GetNextToken(token));
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ(token.Text, "c");
    // A failed GetNextToken sets the token's type to tktNone and still moves the position, here to
    // 3, the token count.
    EXPECT_FALSE(lexer.GetNextToken(token));
    EXPECT_EQ(token.TokenType, tktNone);
    EXPECT_EQ(lexer.GetPosition(), 3); // moved past the end all the same
    EXPECT_FALSE(lexer.GetCurrentToken(token));
    // SetPosition goes back to a saved index and fills the token found there.
    ASSERT_TRUE(lexer.SetPosition(saved, token));
    EXPECT_EQ(token.Text, "a");
}

// Where a condition that fails to parse stopped being readable: the
// furthest token the parser tried, past its backing off.
TEST(TQLMLexer, KnowsTheFurthestTokenTheParserReached) {
    const struct {
        const char* sql;
        const char* text;
        int32_t line, column;
    } cases[] = {
        {"ID != 1", "!", 1, 4},
        {"a = 1 AND\n  b c", "c", 2, 5},
        {"x = ; y", "", 1, 5}, // past the last token: the statement's end
        {"x =", "", 1, 4},
    };
    for (const auto& c : cases) {
        TQLMLexer lexer(c.sql, nullptr);
        ASSERT_TRUE(lexer.NextCommand());
        TQLMExpression expression;
        EXPECT_THROW(expression.ParseBooleanExpression(lexer), EQLMException) << c.sql;
        // FurthestToken keeps the furthest token read even after the parser has gone back. Past
        // the last token it is an empty token placed where the statement's text ends: at its
        // semicolon, or just after its last character.
        const TToken stop = lexer.FurthestToken();
        EXPECT_EQ(stop.Text, c.text) << c.sql;
        EXPECT_EQ(std::make_pair(stop.Line, stop.Column), std::make_pair(c.line, c.column))
            << c.sql;
    }
}

TEST(TQLMLexer, TokenisesTheSqlTestScripts) {
    const std::filesystem::path folder =
        std::filesystem::path(SKYROW_TESTDATA_DIR) / "sqllogictest";
    // The test skips, rather than fails, when the scripts are missing.
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no SQL test scripts at " << folder;
    int statements = 0;
    for (const char* name : {"select1.test", "select4.test"}) {
        std::ifstream in(folder / name);
        ASSERT_TRUE(in) << name;
        std::string line, sql;
        bool inSql = false;
        auto flush = [&] {
            if (!sql.empty()) {
                SCOPED_TRACE(sql);
                EXPECT_NO_THROW(statements += static_cast<int>(Tokenise(sql).size()));
            }
            sql.clear();
            inSql = false;
        };
        while (std::getline(in, line)) {
            // A "statement" or "query" line starts a block of SQL; a blank line or "----" ends it,
            // so expected results after "----" are never collected because inSql is already false.
            if (line.starts_with("statement ") || line.starts_with("query ")) {
                flush();
                inSql = true;
            } else if (line.empty() || line == "----") {
                flush();
            } else if (inSql) {
                sql += line + "\n";
            }
        }
        flush();
    }
    // More than 1000 statements must lex from the two scripts, which shows they were really read.
    EXPECT_GT(statements, 1000);
}

} // namespace
