/*
 * Pins the text FloatToStr and FloatToStrF produce. FloatToStr gives up to fifteen significant
 * digits and drops trailing zeros. It switches to a bare 'E' exponent once a value needs more
 * whole digits or is below 0.0001.
 */
#include "platform/rtl/FloatText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(FloatText, FloatToStrPrintsFifteenSignificantDigitsInGeneralForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123.456, "123.456"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e15, "1E15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-10, "1.5E-10"},
        {99999.99, "99999.99"},
        {std::nan(""), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
    }
}

TEST(FloatText, FloatToStrFFormats) {
    // With ffExponent the precision counts mantissa digits, zero-padded. The last argument is the
    // minimum exponent width, and the exponent sign is always written.
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 15, 0), "1.23450000000000E+3");
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2), "1.235E+03");
    EXPECT_EQ(FloatToStrF(0.0, ffExponent, 3, 2), "0.00E+00");
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
    // More whole digits than the precision holds: scientific form.
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 3, 2), "1.23E3");
    EXPECT_EQ(FloatToStrF(-1234567.0, ffNumber, 15, 0), "-1,234,567");
    // 999.999 rounded to two decimals carries into a fourth whole digit, so a thousands comma
    // appears.
    EXPECT_EQ(FloatToStrF(999.999, ffNumber, 15, 2), "1,000.00");
    // ffGeneral treats the precision as significant digits: 4 turns 123.456 into 123.5.
    EXPECT_EQ(FloatToStrF(123.456, ffGeneral, 4, 0), "123.5");
}
