/*
 * Tests Format and FormatArgs, which fill a printf-like pattern from a list of TVarRec arguments.
 * The table covers widths, precisions, index and '*' specifiers, pointers, hex, unsigned and
 * 64-bit integers, the float formats and NaN or infinity text. A separate test covers how ties
 * round, and another checks the EConvertError messages for a bad pattern or a missing or
 * mismatched argument. The expected strings differ from printf: %x and %p are upper case, %e gives
 * fifteen digits and a three-digit exponent, %f defaults to two decimals, and %s also takes a char
 * or UTF-16 text, converted to Windows-1252.
 */
#include "platform/rtl/Format.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

// One table row: a pattern, its arguments, and the text FormatArgs must return, or nullptr when
// the row is checked separately.
struct FormatCase {
    const char* format;
    std::vector<TVarRec> args;
    const char* expected;
};

TEST(Format, FormatStringsTheSystemQuotes) {
    // 250 characters, more than the 200 that '%.200s' lets through, so the cut at the precision is
    // visible.
    const std::string longText(250, 'x');
    const FormatCase cases[] = {
        {"%.200s:%s", {longText, "ReOpenTask"}, nullptr}, // checked below
        {"%p %.200s", {reinterpret_cast<void*>(0xCA6598D0), "disk full"}, "CA6598D0 disk full"},
        {"%p", {reinterpret_cast<void*>(0x1234)}, "00001234"},
        {"At %D: %.200s:%s", {17, "boom", "Step"}, "At 17: boom:Step"},
        {": %D ", {-3}, ": -3 "},
        {" %.1f ", {2.25}, " 2.3 "},
        {"%.1F", {-0.05}, "-0.1"},
        {"%.1F", {0.04}, "0.0"},
        {"%.1F", {-0.04}, "0.0"},
        {"UTM: %d %7.0f %7.0f %.1F",
         {33, 456789.4, 5123456.5, 12.25},
         "UTM: 33  456789 5123457 12.3"},
        {"%.5d", {42}, "00042"},
        {"%.5d", {-42}, "-00042"},
        {"%5d", {42}, "   42"},
        {"%5d", {1234567}, "1234567"},
        {"%-5d|", {42}, "42   |"},
        {"%10D", {123}, "       123"},
        {"%.8x", {static_cast<uint32_t>(0xCA6598D0)}, "CA6598D0"},
        {"*%.8x", {255}, "*000000FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
        {"%08x", {255}, "000000FF"},
        {"%u", {-1}, "4294967295"},
        {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%d", {uint8_t{200}}, "200"},
        {"%.2d Deg %.2d Min %6.3F Sec", {5, 7, 3.14159}, "05 Deg 07 Min  3.142 Sec"},
        {"%.3d Deg %.2d Min %6.3F Sec", {5, 7, 59.9996}, "005 Deg 07 Min 60.000 Sec"},
        {"%s  Lati: %10.6f Longi: %11.6f Alti: %6.1f",
         {"05/03/07", -33.8688197, 151.2092955, 58.0},
         "05/03/07  Lati: -33.868820 Longi:  151.209295 Alti:   58.0"},
        {"%s %.3dd %.2dm %5.2fs", {"S", 33, 52, 7.75}, "S 033d 52m  7.75s"},
        {"Invalid version number = %f. Should be %f",
         {1.0, 2.5},
         "Invalid version number = 1.00. Should be 2.50"},
        {"Lock Time (s): %.0F", {2.5}, "Lock Time (s): 3"},
        {"%S", {"CANCELLING quit"}, "CANCELLING quit"},
        {"%s", {std::u16string(u"caf\u00e9")}, "caf\xe9"},
        {"%s", {'Q'}, "Q"},
        {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
        {"%0:s-%1:s-%0:s-%s", {"a", "b"}, "a-b-a-b"},
        {"%*d|%-*d|%.*f", {5, 42, 4, 7, 3, 1.0}, "   42|7   |1.000"},
        {"100%% %d", {1}, "100% 1"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.00012345}, "-1.23E-004"},
        {"%g|%g|%g", {0.5, 1e20, 1.0 / 3}, "0.5|1E20|0.333333333333333"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%m|%m", {1234.5, -2.0}, "$1,234.50|($2.00)"},
        {"%f|%f|%f",
         {std::nan(""), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()},
         "NAN|INF|-INF"},
        {"%.2f", {1e20}, "1E20"},
    };
    for (const FormatCase& c : cases) {
        const std::string out = FormatArgs(c.format, c.args);
        // A nullptr row still runs FormatArgs, so it must at least not throw. Its text is then
        // compared below through the variadic Format.
        if (c.expected != nullptr) {
            EXPECT_EQ(out, c.expected) << c.format;
        }
    }
    EXPECT_EQ(Format("%.200s:%s", longText, "ReOpenTask"), std::string(200, 'x') + ":ReOpenTask");
}

TEST(Format, RoundsTiesAwayFromZeroOnTheEighteenDigitExpansion) {
    // 0.125 is exact in binary: a true tie, which the original rounds up.
    EXPECT_EQ(Format("%.2f", 0.125), "0.13");
    EXPECT_EQ(Format("%.2f", -0.125), "-0.13");
    // 2.675 is really 2.67499999999999982..., so it stays down.
    EXPECT_EQ(Format("%.2f", 2.675), "2.67");
    // 0.5 is an exact tie at zero decimals and goes up to 1, away from zero, not to the even 0.
    EXPECT_EQ(Format("%.0f", 0.5), "1");
    // Rounding 9.96 to one decimal carries into a new whole digit, giving 10.0.
    EXPECT_EQ(Format("%.1f", 9.96), "10.0");
    // A carry can run through every digit: 999.9995 becomes 1000.000, which is one digit longer.
    EXPECT_EQ(Format("%.3f", 999.9995), "1000.000");
}

// A type mismatch, a dangling '%', a '.' without digits, a non-integer '*' argument or an
// oversized width all raise 'invalid or incompatible'. %c with a char raises it too. Too few
// arguments, or an index past the end, raises 'No argument for format' instead. Both messages
// quote the whole pattern.
TEST(Format, BadFormatsAndArgumentsRaiseConvertError) {
    struct BadCase {
        const char* format;
        std::vector<TVarRec> args;
        const char* message;
    };
    const BadCase cases[] = {
        {"%d", {"text"}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%s", {7}, "Format '%s' invalid or incompatible with argument"},
        {"%p", {7}, "Format '%p' invalid or incompatible with argument"},
        {"%d", {true}, "Format '%d' invalid or incompatible with argument"},
        {"%c", {'x'}, "Format '%c' invalid or incompatible with argument"},
        {"%d %d", {1}, "No argument for format '%d %d'"},
        {"%3:d", {1}, "No argument for format '%3:d'"},
        {"abc%", {}, "Format 'abc%' invalid or incompatible with argument"},
        {"%.d", {1}, "Format '%.d' invalid or incompatible with argument"},
        {"%*d", {"5", 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%*d", {2000000000, 1}, "Format '%*d' invalid or incompatible with argument"},
    };
    // Each row must throw EConvertError; a call that returns normally is recorded as a failure.
    // The message is then compared word for word.
    for (const BadCase& c : cases) {
        try {
            FormatArgs(c.format, c.args);
            ADD_FAILURE() << "no exception for " << c.format;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

} // namespace
