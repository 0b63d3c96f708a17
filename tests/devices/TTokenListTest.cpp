/*
 * Checks an in-place splitter over a text buffer: separators are set, Tokenize splits, and
 * NextToken hands out pieces until it returns false. Without SplitAll, the last piece of a text
 * not ending in a line end is held back as unfinished; GetToken can still read it.
 */
#include "devices/TTokenList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Split {
    std::vector<std::string> Fields;
    std::string HeldBack; // the last piece, when it was not handed out
};

// Every handed-out token goes into Fields; a piece held back is fetched by index so the tests can
// check that it survived.
Split SplitText(std::string& text, const char* separators, bool splitAll) {
    TTokenList tokens(text.data());
    tokens.SetSeparators(separators);
    tokens.SplitAll = splitAll;
    tokens.Tokenize();
    Split result;
    char* token = nullptr;
    int handed = 0;
    while (tokens.NextToken(token)) {
        result.Fields.emplace_back(token);
        ++handed;
    }
    // When the pieces run out, NextToken sets the token pointer to null.
    EXPECT_EQ(token, nullptr);
    // Only in line mode with more than one piece can the last one be held back.
    if (!splitAll && tokens.PieceCount() > 1) {
        const char last = text.back();
        if (last != '\r' && last != '\n') {
            result.HeldBack = tokens.GetToken(tokens.PieceCount() - 1);
        }
    }
    return result;
}

} // namespace

TEST(TokenList, SplitsFieldsInPlace) {
    struct Case {
        std::string text;
        const char* separators;
        bool splitAll;
        std::vector<std::string> fields;
        std::string heldBack;
    } cases[] = {
        // Complete lines: the unfinished last line stays where it is.
        {"ABC\r\nDEF\r\nGH", "\r\n", false, {"ABC", "", "DEF", ""}, "GH"},
        // A line end split between two reads loses no line.
        {"\nABC\r\n", "\r\n", false, {"", "ABC", ""}, ""},
        // One piece without any separator is returned as it is.
        {"UNFINISHED", "\r\n", false, {"UNFINISHED"}, ""},
        // Split-all returns the last field too (the checksum).
        {"$X,1,,3*2F", ",*", true, {"$X", "1", "", "3", "2F"}, ""},
        {",a,b", ",", true, {"", "a", "b"}, ""},
        {"A,,*5A", ",*", true, {"A", "", "", "5A"}, ""},
        {"A,B,", ",", true, {"A", "B", ""}, ""},
        {"A,B,", ",", false, {"A", "B"}, ""},
    };
    for (Case& c : cases) {
        const std::string original = c.text;
        Split got = SplitText(c.text, c.separators, c.splitAll);
        EXPECT_EQ(got.Fields, c.fields) << original;
        EXPECT_EQ(got.HeldBack, c.heldBack) << original;
    }
}

TEST(TokenList, CountsLongPiecesButNeverTheUnfinishedLast) {
    std::string text = "ABC\r\n0123456789AB\r\nstill-arriving-without-end";
    TTokenList tokens(text.data());
    tokens.SetSeparators("\r\n");
    // Pieces longer than 10 characters are counted in LongPieceCount.
    tokens.LongPieceLimit = 10;
    tokens.Tokenize();
    EXPECT_EQ(tokens.LongPieceCount, 1); // only the complete 12-character line

    std::string lone = "a-very-long-line-that-has-not-ended-yet";
    TTokenList single(lone.data());
    single.SetSeparators("\r\n");
    single.LongPieceLimit = 10;
    single.Tokenize();
    // A lone unfinished piece is still one piece, but is not counted as long.
    EXPECT_EQ(single.PieceCount(), 1);
    EXPECT_EQ(single.LongPieceCount, 0);
}

TEST(TokenList, ResetAllowsANewSplitOfTheSameBuffer) {
    std::string text = "A,B";
    TTokenList tokens(text.data());
    tokens.SetSeparators(",");
    tokens.SplitAll = true;
    tokens.Tokenize();
    char* token = nullptr;
    ASSERT_TRUE(tokens.NextToken(token));
    EXPECT_STREQ(token, "A");

    std::string other = "X,Y,Z";
    // Reset is called before SetText so the new buffer's split starts from its first piece.
    tokens.Reset();
    tokens.SetText(other.data());
    tokens.Tokenize();
    std::vector<std::string> fields;
    while (tokens.NextToken(token)) {
        fields.emplace_back(token);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"X", "Y", "Z"}));
}
