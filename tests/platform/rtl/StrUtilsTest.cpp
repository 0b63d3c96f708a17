/*
 * Checks the string helpers: integer parsing and printing, float parsing that does not depend on
 * the locale, and trimming and ASCII-only case handling. A last test confirms that parsing and
 * printing numbers keep the '.' even when the C numeric locale uses a decimal comma.
 */
#include "platform/rtl/StrUtils.h"

#include "platform/rtl/FloatText.h"
#include "platform/rtl/Format.h"

#include <clocale>
#include <gtest/gtest.h>

TEST(StrUtils, IntegerTextBothWays) {
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // A negative value prints as its 64-bit two's complement, so all sixteen digits appear though
    // only two were asked for.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
    // TryStrToInt accepts leading blanks, a sign, and '$' or '0x' hex prefixes. It rejects
    // trailing blanks, fractions, a lone sign or prefix, empty text, and anything outside the
    // int32 range.
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"42", true, 42},
        {"  -17", true, -17},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"0x1f", true, 31},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"-", false, 0},
        {"$", false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToIntDef("junk", 7), 7);
    try {
        StrToInt("12a");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
}

TEST(StrUtils, FloatTextUsesThePointWhateverTheLocale) {
    EXPECT_DOUBLE_EQ(StrToFloat("99999.99"), 99999.99);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1.5E3 "), -1500.0);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    // A comma decimal, hex, the words inf and nan, a dangling exponent and an exponent past the
    // double range are all refused.
    for (const char* bad : {"1,5", "", "abc", "1e", "0x10", "inf", "nan", "1.5.2", "1e999"}) {
        EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
    }
    EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);
}

TEST(StrUtils, TrimAndAsciiCase) {
    EXPECT_EQ(Trim("\t  a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    // Bytes above 127 are Windows-1252 letters and keep their case.
    EXPECT_EQ(UpperCase("abc\xe9z"), "ABC\xe9Z");
    EXPECT_EQ(LowerCase("ABC\xc9Z"), "abc\xc9z");
    EXPECT_TRUE(SameText("Rawdata.DB", "RAWDATA.db"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
}

TEST(StrUtils, NumberTextIgnoresAProcessLocaleWithADecimalComma) {
    // The current locale name is copied at once, because setlocale may overwrite the string it
    // returned on its next call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // If both calls fail the locale is unchanged, so skipping needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const double parsed = StrToFloatDef("1.5", 0);
    const std::string printed = FloatToStr(1.5) + " " + Format("%.2f", 2.5);
    // The results are captured under the comma locale, and the saved one is restored before
    // comparing, so later tests never run under the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(printed, "1.5 2.50");
}
