/*
 * Checks the Windows-1252 conversions to and from UTF-8 and UTF-16. Every non-zero byte must
 * survive a round trip, and the high range maps to its assigned characters. Characters outside the
 * code page and malformed sequences each become a single replacement.
 */
#include "platform/rtl/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryWindows1252ByteSurvivesTheRoundTrips) {
    std::string all;
    // Byte 0 is left out, so the string holds the 255 other byte values.
    for (int b = 1; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
    EXPECT_EQ(Utf16ToUtf8(Cp1252ToUtf16(all)), Cp1252ToUtf8(all));
}

TEST(CodePage, MapsTheHighControlsAndReplacesWhatDoesNotFit) {
    EXPECT_EQ(Cp1252ToUtf8("\x80 \xe9 \x9f"), "\u20ac \u00e9 \u0178");
    EXPECT_EQ(Utf8ToCp1252("\u20ac\u2122\u00ff"), "\x80\x99\xff");
    // Not in the code page, and malformed input: one '?' each, nothing else lost.
    EXPECT_EQ(Utf8ToCp1252("a\u4e2db"), "a?b");
    EXPECT_EQ(Utf8ToCp1252("a\xc3"), "a?");
    // 0xC0 0xAF is an overlong two-byte form, and each of its bytes becomes its own '?'.
    EXPECT_EQ(Utf8ToCp1252("a\xc0\xafz"), "a??z");                        // overlong '/'
    // Each of the three bytes of an encoded surrogate yields one U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), std::u16string(3, u'\ufffd')); // a surrogate
    EXPECT_EQ(Utf8ToUtf16("\U0001F600"), u"\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xd800')), "\ufffd");
}
