/*
 * Tests the text codecs reached through EncodeText and DecodeText, which pick a coding by format
 * ID: DefaultTextFormat and -1 give Base64 here, and 16 gives hexadecimal. The tests check round
 * trips, input that decoding tolerates, refused input raising EStringFormat, and the line helpers
 * and format lookup.
 */
#include "dbengine/base/TStringFormat.h"

#include <gtest/gtest.h>

namespace {

// Each int is narrowed to one char, so values such as 0xAB become a single byte even where char is
// signed.
std::string ByteText(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

TEST(TStringFormat, Base64BothWays) {
    EXPECT_EQ(EncodeText("abc", 3, DefaultTextFormat), "YWJj");
    EXPECT_EQ(EncodeText("ab", 2, -1), "YWI=");
    EXPECT_EQ(DecodeText("YWJj", 4, -1), "abc");
    // A space inside the text is skipped, and missing "=" padding is accepted, as "YQ" gives "a".
    EXPECT_EQ(DecodeText("YW Jj", 5, -1), "abc");
    EXPECT_EQ(DecodeText("YWI=", 4, -1), "ab");
    EXPECT_EQ(DecodeText("YQ", 2, -1), "a");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // A length of -1 makes decoding take the whole string; all 256 byte values must come back.
    EXPECT_EQ(DecodeText(EncodeText(all, 256, -1), -1, -1), all);
}

TEST(TStringFormat, HexadecimalDecoding) {
    const std::pair<std::string, std::string> cases[] = {
        {"1f", ByteText({0x1F})},
        {"1F", ByteText({0x1F})},
        {"1F2", ByteText({0x1F})},
        {"0x1F", ByteText({0x1F})},
        {"$1F", ByteText({0x1F})},
        {"12 34", ByteText({0x12, 0x34})},
        {"0x12x34", ByteText({0x12, 0x34})},
    };
    // Upper and lower case digits work, an odd trailing digit is dropped ("1F2" gives one byte),
    // "0x" and "$" prefixes are skipped, and a space or "x" may sit between pairs.
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(DecodeText(text, std::int64_t(text.size()), 16), bytes) << text;
    EXPECT_EQ(EncodeText(ByteText({0xAB, 0x01}), 2, 16), "AB01");
    // Format 16 writes capitals; format 1016 writes the same bytes in lower case.
    EXPECT_EQ(EncodeText(ByteText({0xAB, 0x01}), 2, 1016), "ab01");
}

TEST(TStringFormat, RefusedInputAndUnknownFormat) {
    try {
        DecodeText("YW#j", 4, -1);
        FAIL();
    } catch (const EStringFormat& e) {
        EXPECT_EQ(e.Message(), "Input is not an valid MIME Base 64 Format.");
    }
    EXPECT_THROW(DecodeText("1G", 2, 16), EStringFormat);
    try {
        EncodeText("x", 1, 77);
        FAIL();
    } catch (const EStringFormat& e) {
        EXPECT_EQ(e.Message(), "String Format \"77\" not exists.");
    }
    EXPECT_EQ(EncodeText("abc", 3, 0), "");
    // With length -1, format 1 stops at the first zero byte, so "ab\0cd" gives "ab".
    EXPECT_EQ(EncodeText(std::string("ab\0cd", 5), -1, 1), "ab");
}

TEST(TStringFormat, LineHelpersAndNames) {
    // WrapLines breaks with CR LF after every n characters, and a width of 0 leaves the text
    // whole.
    EXPECT_EQ(WrapLines("abcdefg", 3), "abc\r\ndef\r\ng");
    EXPECT_EQ(WrapLines("abc", 0), "abc");
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
    EXPECT_EQ(ShortFormatClassName(*FindTextFormat(16)), "HEX");
    // FindTextFormat resolves -1 to a format with its own ID, and returns nullptr for an ID that
    // no format has.
    EXPECT_EQ(FindTextFormat(-1)->GetFormatID(), 4196);
    EXPECT_EQ(FindTextFormat(12345), nullptr);
}

} // namespace
