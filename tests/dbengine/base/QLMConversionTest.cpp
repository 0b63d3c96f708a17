/*
 * Tests value conversion and comparison between the engine's field types: the common type of each
 * pair of type codes, buffer conversion from one type to another, integer reads from raw buffers,
 * and comparison with null handling. Values are built as byte vectors tagged with a type code by
 * Of, Text, Wide and Ext. Convert passes them to ConvertDataBuffer, and Show turns the result back
 * into text, so one table of expected strings covers every pair. A failure is caught and reported
 * as its native error code, so a row can expect either a shown value or "#code". Comparisons go
 * through Compare, which passes both buffer sizes.
 */
#include "dbengine/base/QLMConversion.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMExtended.h"
#include "tests/dbengine/base/QLMUnalignedText.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The common type of every pair, rows left, columns right, "-" for none.
const char* const kCommonGrid[24] = {
    " 1  2  3  4  1  1  1  1  1  1  1  1  1  1 15 16 17  -  1  2  1  1  -  -",
    " 2  2  2  4  2  2  2  2  2  2  2  2  2  2 15 16 17  -  1  2  2  2  -  -",
    " 3  2  3  4  3  3  3  3  3  3  3  3  3  3 15 16 17  -  1  2  3  3  -  -",
    " 4  4  4  4  4  4  4  4  4  4  4  4  4  4 15 16 17  -  1  2  4  4  -  -",
    " 1  2  3  4  5  6  7  8  6 10 11 12 13 14 15 16 17  -  -  -  5 22  -  -",
    " 1  2  3  4  6  6  7  8  6 10 11 12 13 14 15 16 17  -  -  -  6 22  -  -",
    " 1  2  3  4  7  7  7  8  7  7  8 12 13 14 15 16 17  -  -  -  7 22  -  -",
    " 1  2  3  4  8  8  8  8  8  8  8 12 13 14 15 16 17  -  -  -  8 22  -  -",
    " 1  2  3  4  6  6  7  8  9 10 11 12 13 14 15 16 17  -  -  -  9 22  -  -",
    " 1  2  3  4  7  7  7  8 10 10 11 12 13 14 15 16 17  -  -  - 10 22  -  -",
    " 1  2  3  4  8  8  8  8 11 11 11 12 13 14 15 16 17  -  -  - 11 22  -  -",
    " 1  2  3  4 12 12 12 12 12 12 12 12 13 14 15 16 17  -  -  - 12 22  -  -",
    " 1  2  3  4 13 13 13 13 13 13 13 13 13 14 15 16 17  -  -  - 13 22  -  -",
    " 1  2  3  4 14 14 14 14 14 14 14 14 14 14 15 16 17  -  -  - 14 22  -  -",
    "15 15 15 15 15 15 15 15 15 15 15 15 15 15 15 17 15  -  -  -  -  -  -  -",
    "16 16 16 16 16 16 16 16 16 16 16 16 16 16 17 16 16  -  -  -  -  -  -  -",
    "17 17 17 17 17 17 17 17 17 17 17 17 17 17 15 16 17  -  -  -  -  -  -  -",
    " -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
    " 1  2  3  4  -  -  -  -  -  -  -  -  -  -  -  -  -  - 19 20  -  -  -  -",
    " 2  2  4  4  -  -  -  -  -  -  -  -  -  -  -  -  -  - 20 20  -  -  -  -",
    " 1  2  3  4  5  6  7  8  9 10 11 12 13 14  -  -  -  -  -  - 21  -  -  -",
    " 1  2  3  4  5  6  7  8  9 10 11 12 13 14  -  -  -  -  -  -  - 22  -  -",
    " -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
    " -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
};

// Entries where the engine deliberately differs from the grid above, with
// the grid's value: CURRENCY on the left keeps CURRENCY with any number
// (the grid truncated it to the other type, so that 1.5 compared equal to
// 1), and small signed integers meet WORD and CARDINAL in a signed type.
struct TMended {
    int left;
    int right;
    int engine;
};
// Each row replaces one grid cell: row 22, column 5 reads 5 in the grid, but the engine gives 22;
// row 5, column 10 reads 10, but the engine gives 7.
const TMended kMended[] = {
    {22, 5, 22},  {22, 6, 22},  {22, 7, 22},  {22, 8, 22}, {22, 9, 22}, {22, 10, 22}, {22, 11, 22},
    {22, 12, 22}, {22, 13, 22}, {22, 14, 22}, {5, 10, 7},  {5, 11, 8},  {6, 10, 7},   {6, 11, 8},
};

// Walks all 24 by 24 pairs, taking one blank-separated cell per column from the row's text; "-" is
// expected as 0, and a matching kMended row overrides the cell.
TEST(QLMConversion, CommonTypeTable) {
    for (int left = 1; left <= 24; ++left) {
        std::istringstream row(kCommonGrid[left - 1]);
        for (int right = 1; right <= 24; ++right) {
            std::string cell;
            row >> cell;
            int expected = cell == "-" ? 0 : std::stoi(cell);
            for (const auto& m : kMended)
                if (m.left == left && m.right == right)
                    expected = m.engine;
            EXPECT_EQ(GetCommonDataType(left, right), expected) << left << " x " << right;
        }
    }
    // Codes outside 1 to 24 have no common type either.
    EXPECT_EQ(GetCommonDataType(0, 1), 0);
    EXPECT_EQ(GetCommonDataType(3, 25), 0);
    // The advanced-type variant has its own rules; here aftByte with aftShortInt widens to
    // aftSmallInt.
    EXPECT_EQ(GetCommonAdvancedDataType(aftAutoInc, aftLargeInt), aftLargeInt);
    EXPECT_EQ(GetCommonAdvancedDataType(aftTimeStamp, aftDate), aftDate);
    EXPECT_EQ(GetCommonAdvancedDataType(aftByte, aftShortInt), aftSmallInt);
}

// A value given as text of its own form; converted, the result is shown
// as text again so that one table covers every pair.
struct TValue {
    int type;
    // The raw bytes as the engine holds them, with the terminator for texts; their size is passed
    // as the buffer length.
    std::vector<uint8_t> bytes;
};

// Copies the object bytes of v, so the type code given should name a type of the same width.
template <class T>
TValue Of(int type, T v) {
    TValue value{type, std::vector<uint8_t>(sizeof v)};
    std::memcpy(value.bytes.data(), &v, sizeof v);
    return value;
}

// Keeps the trailing NUL, so "abc" becomes 4 bytes.
TValue Text(const std::string& s) {
    return {bftString, std::vector<uint8_t>(s.c_str(), s.c_str() + s.size() + 1)};
}

// Two bytes per UTF-16 unit, including the zero unit at the end.
TValue Wide(const std::u16string& s) {
    TValue value{bftWideString, std::vector<uint8_t>((s.size() + 1) * 2)};
    std::memcpy(value.bytes.data(), s.c_str(), value.bytes.size());
    return value;
}

// Ten bytes, written by TQLMExtended from the double.
TValue Ext(double v) {
    TValue value{bftExtended, std::vector<uint8_t>(10)};
    TQLMExtended::FromDouble(v).ToBytes(value.bytes.data());
    return value;
}

// The converted value, shown as text: texts as themselves, numbers in
// decimal, dates as day and milliseconds.
std::string Show(const TQLMMemoryBlock& b, int type) {
    // memcpy lets block memory be read as any type regardless of alignment; the argument only
    // picks the type.
    auto get = [&](auto v) {
        std::memcpy(&v, b.Get(), sizeof v);
        return v;
    };
    // Each code is read with the width and signedness it is stored with; any code not listed shows
    // as "?".
    switch (type) {
    case 1:
    case 3:
    case 19:
        return static_cast<const char*>(b.Get());
    case 2:
    case 4:
    case 20:
        // The "w:" mark lets a row tell wide text from narrow text.
        return "w:" + TQLMCollation::Narrow(WideTextAt(b.Get()));
    case 5:
        return std::to_string(get(int8_t{}));
    case 6:
    case 21:
        return std::to_string(get(int16_t{}));
    case 7:
    case 15:
    case 16:
        return std::to_string(get(int32_t{}));
    case 8:
        return std::to_string(get(int64_t{}));
    case 9:
        return std::to_string(get(uint8_t{}));
    case 10:
        return std::to_string(get(uint16_t{}));
    case 11:
        return std::to_string(get(uint32_t{}));
    case 12: {
        std::ostringstream s;
        // Fifteen significant digits show more than the stream's default of six.
        s.precision(15);
        s << get(float{});
        return s.str();
    }
    case 13:
    case 22: {
        std::ostringstream s;
        s.precision(15);
        s << get(double{});
        return s.str();
    }
    case 14: {
        std::ostringstream s;
        s.precision(15);
        s << TQLMExtended::FromBytes(b.Get()).ToDouble();
        return s.str();
    }
    case 17: {
        auto v = get(TQLMNativeDateTime{});
        return std::to_string(v.Date) + "/" + std::to_string(v.Time);
    }
    default:
        return "?";
    }
}

// Returns 0 and the shown value on success; on an EQLMException it returns the native code and
// puts the message in shown, so a failing row can still print it.
int32_t Convert(const TValue& v, int target, std::string& shown) {
    try {
        TQLMMemoryBlock b =
            ConvertDataBuffer(v.bytes.data(), static_cast<int32_t>(v.bytes.size()), v.type, target);
        shown = Show(b, target);
        return 0;
    } catch (const EQLMException& e) {
        shown = e.Message();
        return e.NativeError();
    }
}

TEST(QLMConversion, Rules) {
    // The engine computes the day number, so expected dates don't depend on a fixed number.
    const int32_t day2024 = DateToDayNumber(2024, 2, 29);
    const std::string day = std::to_string(day2024);
    struct TCase {
        TValue source;
        int target;
        std::string expected; // the shown result, or the error code as "#code"
    };
    // Worked rows: "13:45:10.5" is 13*3600000 + 45*60000 + 10500 = 49510500 ms. The double 10.75
    // becomes day 10 and 0.75*86400000 = 64800000 ms. The double 90000000.7 into a time gives
    // 90000000 less one 86400000 ms day. "12.34567" as currency rounds to four decimals. "yes"
    // reads as false, while "tRuE" and "1" read as -1.
    const TCase cases[] = {
        // Texts parse with fixed forms.
        {Text("1.5"), bftFloat, "1.5"},
        {Text(" -42 "), bftSignedInt32, "-42"},
        {Text("$FF"), bftUnsignedInt8, "255"},
        {Text("300"), bftUnsignedInt8, "#30051"},
        {Text("-1"), bftUnsignedInt32, "#30051"},
        {Text("9000000000"), bftSignedInt64, "9000000000"},
        {Text("9000000000"), bftSignedInt32, "#30051"},
        {Text("12abc"), bftSignedInt16, "#30051"},
        {Text("1e3"), bftExtended, "1000"},
        {Text("inf"), bftFloat, "#30051"},
        {Text("yes"), bftLogical, "0"},
        {Text("tRuE"), bftLogical, "-1"},
        {Text("1"), bftLogical, "-1"},
        {Text("12.34567"), bftCurrency, "12.3457"},
        {Text("2024-02-29"), bftDate, day},
        {Text("2024-02-30"), bftDate, "#30051"},
        {Text("13:45:10.5"), bftTime, "49510500"},
        {Text("2024-02-29 06:00"), bftDateTime, day + "/21600000"},
        {Text("abc"), bftWideString, "w:abc"},
        {Text("abc"), bftWideMemo, "w:abc"},
        {Text("abc"), bftMemo, "abc"},
        {Text("abc"), bftBytes, "#30052"},
        {Wide(u"\u00e9t\u00e9"), bftString, "\xE9t\xE9"},
        {Wide(u"77"), bftUnsignedInt16, "77"},
        // Integers are range-checked.
        {Of<int32_t>(7, 300), bftUnsignedInt8, "#30051"},
        {Of<int32_t>(7, -5), bftSignedInt8, "-5"},
        {Of<int32_t>(7, -5), bftString, "-5"},
        {Of<uint32_t>(11, 4000000000u), bftString, "4000000000"},
        {Of<uint32_t>(11, 4000000000u), bftSignedInt64, "4000000000"},
        {Of<int64_t>(8, 5000000000), bftDate, "#30051"},
        {Of<int32_t>(7, 12), bftDateTime, "12/-1"},
        {Of<int8_t>(5, 0), bftLogical, "0"},
        {Of<int64_t>(8, (int64_t{1} << 60) + 1), bftExtended, "1.15292150460685e+18"},
        {Of<int32_t>(7, 3), bftBlob, "#30052"},
        // Floats truncate toward zero.
        {Of<double>(13, -2.9), bftSignedInt32, "-2"},
        {Of<double>(13, 1e10), bftSignedInt32, "#30051"},
        {Of<double>(13, NAN), bftSignedInt32, "#30051"},
        {Of<double>(13, 1.5), bftString, "1.5"},
        {Of<double>(13, 1e20), bftString, "1E20"},
        {Of<double>(13, 1.0 / 3), bftString, "0.333333333333333"},
        {Of<double>(13, 0.0001), bftString, "0.0001"},
        {Of<double>(13, 0.00001), bftString, "1E-5"},
        {Of<double>(13, 1.5e-7), bftString, "1.5E-7"},
        {Of<float>(12, 0.1f), bftString, "0.100000001490116"},
        {Of<double>(13, 10.75), bftDateTime, "10/64800000"},
        {Of<double>(13, 90000000.7), bftTime, "3600000"},
        {Ext(-7.9), bftSignedInt16, "-7"},
        // Dates and times.
        {Of<int32_t>(15, day2024), bftString, "2024-02-29"},
        {Of<int32_t>(15, QLMNoDate), bftString, "#30052"},
        {Of<int32_t>(15, day2024), bftDateTime, day + "/-1"},
        {Of<int32_t>(15, QLMNoDate), bftLogical, "0"},
        {Of<int32_t>(16, 49510500), bftString, "13:45:10.500"},
        {Of<int32_t>(16, 3600000), bftWideString, "w:01:00:00"},
        {Of<int32_t>(16, 3600000), bftDateTime, "-2147483648/3600000"},
        {Of<int32_t>(16, -1), bftLogical, "0"},
        {Of(17, TQLMNativeDateTime{day2024, 21600000}), bftString, "2024-02-29 06:00:00"},
        {Of(17, TQLMNativeDateTime{day2024, 21600000}), bftFloat, day + ".25"},
        {Of(17, TQLMNativeDateTime{QLMNoDate, QLMNoTime}), bftString, "#30052"},
        {Of(17, TQLMNativeDateTime{QLMNoDate, 43200000}), bftFloat, "0.5"},
        {Of(17, TQLMNativeDateTime{day2024, 5}), bftTime, "5"},
        // Logical and currency.
        {Of<int16_t>(21, -1), bftString, "True"},
        {Of<int16_t>(21, 0), bftWideString, "w:False"},
        {Of<int16_t>(21, 7), bftUnsignedInt8, "1"},
        {Of<int16_t>(21, 0), bftDate, "#30052"},
        {Of<double>(22, 1234.56789), bftString, "1234.5679"},
        {Of<double>(22, -2.5), bftSignedInt32, "-2"},
        {Of<double>(22, 2), bftString, "2"},
        {Of<double>(22, 2), bftLogical, "-1"},
        // Bytes convert to nothing, not even themselves.
        {TValue{bftBytes, {1, 2}}, bftBytes, "#30052"},
        {TValue{bftVarBytes, {1, 2}}, bftString, "#30052"},
    };
    for (const auto& c : cases) {
        std::string shown;
        int32_t code = Convert(c.source, c.target, shown);
        // A nonzero code is shown as "#code", so rows name only the error code, not the message.
        std::string got = code ? "#" + std::to_string(code) : shown;
        EXPECT_EQ(got, c.expected)
            << "from " << c.source.type << " to " << c.target << ": " << shown;
    }
}

// Text into the unsigned and 64-bit integers at the edges of each type:
// every value the type holds converts, anything else fails naming both
// types. Blanks around the number are allowed as for the other integers.
TEST(QLMConversion, IntegerTextAtTheEdgesOfTheType) {
    // The expected message names both source and target types.
    const std::string toCardinal =
        "Cannot cast from 'STRING' to 'UNSIGNEDINT32' - Native error: 30051";
    struct TCase {
        TValue source;
        int target;
        std::string expected; // the value, or the whole error message
    };
    const TCase cases[] = {
        {Text("0"), bftUnsignedInt32, "0"},
        {Text("2147483647"), bftUnsignedInt32, "2147483647"},
        {Text("2147483648"), bftUnsignedInt32, "2147483648"},
        {Text("4000000000"), bftUnsignedInt32, "4000000000"},
        {Text("4294967295"), bftUnsignedInt32, "4294967295"},
        {Text(" 4294967295 "), bftUnsignedInt32, "4294967295"},
        {Text("+4294967295"), bftUnsignedInt32, "4294967295"},
        {Text("$FFFFFFFF"), bftUnsignedInt32, "4294967295"},
        {Wide(u"3000000000"), bftUnsignedInt32, "3000000000"},
        {Text("4294967296"), bftUnsignedInt32, toCardinal},
        {Text("$100000000"), bftUnsignedInt32, toCardinal},
        {Text("99999999999999999999"), bftUnsignedInt32, toCardinal},
        {Text("-1"), bftUnsignedInt32, toCardinal},
        {Text(""), bftUnsignedInt32, toCardinal},
        {Text("abc"), bftUnsignedInt32, toCardinal},
        {Text("42 7"), bftUnsignedInt32, toCardinal},
        {Wide(u"4294967296"), bftUnsignedInt32,
         "Cannot cast from 'WIDESTRING' to 'UNSIGNEDINT32' - Native error: 30051"},
        {Text("65535"), bftUnsignedInt16, "65535"},
        {Text("65536"), bftUnsignedInt16, "#30051"},
        {Text("9223372036854775807"), bftSignedInt64, "9223372036854775807"},
        {Text("-9223372036854775808"), bftSignedInt64, "-9223372036854775808"},
        {Text("9223372036854775808"), bftSignedInt64, "#30051"},
        {Text("2147483648"), bftSignedInt32, "#30051"},
        {Text("$FFFFFFFF"), bftSignedInt32, "-1"},
    };
    for (const auto& c : cases) {
        std::string shown;
        int32_t code = Convert(c.source, c.target, shown);
        // Only rows whose expected text starts with "#" are compared by code; other failing rows
        // are compared by their whole message.
        std::string got = code && c.expected.front() == '#' ? "#" + std::to_string(code) : shown;
        EXPECT_EQ(got, c.expected) << "from " << c.source.type << " to " << c.target;
    }
}

TEST(QLMConversion, FailuresNameBothTypes) {
    int32_t v = 300;
    try {
        // This overload takes no buffer size; 300 is outside the 0 to 255 of an unsigned 8-bit
        // target.
        ConvertDataBuffer(&v, bftSignedInt32, bftUnsignedInt8);
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot cast from 'SIGNEDINT32' to 'UNSIGNEDINT8' - Native error: 30051");
    }
}

TEST(QLMConversion, FloatTextIgnoresTheProcessLocale) {
    // The current numeric locale is saved so it can be put back after switching to one with a
    // decimal comma.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // Without a comma locale the test would prove nothing, so it is skipped.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    std::string shown;
    EXPECT_EQ(Convert(Text("1.5"), bftFloat, shown), 0);
    double v = 1.5;
    // Converting the other way must also write a point, not a comma.
    TQLMMemoryBlock text = ConvertDataBuffer(&v, bftFloat, bftString);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(shown, "1.5");
    EXPECT_STREQ(static_cast<const char*>(text.Get()), "1.5");
}

// Both buffers are passed with their byte sizes; a length such as 3 limits a text comparison to
// the first three characters.
int Compare(const TValue& a, const TValue& b, bool ignoreCase = false, int32_t length = -1) {
    return CompareValueBuffersEx(a.bytes.data(), b.bytes.data(), a.type, b.type, false, false,
                                 length, ignoreCase, static_cast<int32_t>(a.bytes.size()),
                                 static_cast<int32_t>(b.bytes.size()));
}

// An integer is read from a buffer of the type's width or an unknown size;
// a shorter buffer or a type that holds no integer gives none.
TEST(QLMConversion, ReadIntegerValueTakesIntegerTypesOnly) {
    // FE FF FF FF read as unsigned 32 bits is 0xFFFFFFFE; the first two bytes read as signed 16
    // bits are -2, and size -1 stands for an unknown size.
    const uint8_t bytes[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    int64_t v = 0;
    EXPECT_TRUE(ReadIntegerValue(bytes, bftUnsignedInt32, 4, v));
    EXPECT_EQ(v, 0xFFFFFFFE);
    EXPECT_TRUE(ReadIntegerValue(bytes, bftSignedInt16, -1, v));
    EXPECT_EQ(v, -2);
    v = 7;
    // A 4-byte buffer is too short for a 64-bit read, and the date and float types give no
    // integer; each false result leaves v at 7.
    EXPECT_FALSE(ReadIntegerValue(bytes, bftSignedInt64, 4, v));
    EXPECT_FALSE(ReadIntegerValue(bytes, bftDate, 4, v));
    EXPECT_FALSE(ReadIntegerValue(bytes, bftFloat, 8, v));
    EXPECT_EQ(v, 7);
}

TEST(QLMConversion, Comparisons) {
    struct TCase {
        TValue a;
        TValue b;
        int expected;
    };
    // Notable rows: text "12" is less than the integer 9, as the texts "12" and "9" would order.
    // Signed -1 is below unsigned 5. A NaN ranks above every number, even infinity, and equals
    // another NaN. Without ignoreCase, lowercase "abc" sorts before "ABC".
    const TCase cases[] = {
        {Text("12"), Of<int32_t>(7, 9), crLess},
        {Of<int32_t>(7, 9), Text("12"), crGreater},
        {Of<double>(22, 1.5), Of<int32_t>(7, 1), crGreater},
        {Of<int32_t>(7, 1), Of<double>(22, 1.5), crLess},
        {Of<int16_t>(6, -1), Of<uint16_t>(10, 5), crLess},
        {Of<uint32_t>(11, 4000000000u), Of<uint32_t>(11, 1), crGreater},
        {Of<int16_t>(21, 0), Of<int16_t>(21, 5), crLess},
        {Of<double>(13, NAN), Of<double>(13, 1e300), crGreater},
        {Of<double>(13, 1), Of<double>(13, NAN), crLess},
        {Of<double>(13, NAN), Of<double>(13, NAN), crEqual},
        {Of<float>(12, NAN), Of<float>(12, INFINITY), crGreater},
        {Of(17, TQLMNativeDateTime{5, 10}), Of(17, TQLMNativeDateTime{5, 9}), crGreater},
        {Of(17, TQLMNativeDateTime{4, 99}), Of(17, TQLMNativeDateTime{5, 0}), crLess},
        {Ext(2), Of<int32_t>(7, 3), crLess},
        {Wide(u"abc"), Text("ABD"), crLess},
        {Text("abc"), Text("ABC"), crLess},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Compare(cases[i].a, cases[i].b), cases[i].expected) << "case " << i;
    EXPECT_EQ(Compare(Text("abc"), Text("ABC"), true), crEqual);
    EXPECT_EQ(Compare(Text("abcX"), Text("abcY"), false, 3), crEqual);

    TValue bytes{bftBytes, {1, 2}};
    // BYTES cannot be compared, even with itself.
    EXPECT_THROW(Compare(bytes, bytes), EQLMException);
    try {
        Compare(Text("x"), bytes);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(
            e.Message(),
            "Cannot compare Incompatible DataTypes: 'STRING' and 'BYTES' - Native error: 30044");
    }
    // The null flags decide the result: both null gives crBothNull, the first alone crFirstNull.
    EXPECT_EQ(CompareValueBuffersEx(nullptr, nullptr, bftBlob, bftBlob, true, true, -1, false),
              crBothNull);
    EXPECT_EQ(CompareValueBuffersEx(nullptr, "a", bftString, bftString, true, false, -1, false),
              crFirstNull);
    // CompareValueBuffers gives -1 when only the first value is null and 1 when only the second
    // is.
    EXPECT_EQ(CompareValueBuffers(nullptr, "a", bftString, bftString, true, false, -1, false), -1);
    EXPECT_EQ(CompareValueBuffers("a", nullptr, bftString, bftString, false, true, -1, false), 1);
}

} // namespace
