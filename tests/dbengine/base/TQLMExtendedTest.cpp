/*
 * Tests for a 10-byte extended float: 64-bit mantissa with an explicit leading bit, then a 16-bit
 * sign and exponent field biased by 0x3FFF. Known encodings are checked both ways, then rounding
 * to double at overflow, ties and underflow, then integer round trips and truncation, and exact
 * comparison. Where long double is the 80-bit format, random patterns are checked against the
 * hardware conversions in both directions.
 */
#include "dbengine/base/TQLMExtended.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

// Bytes 0–7 take the mantissa and bytes 8–9 the sign/exponent, in host byte order, the layout
// FromBytes reads back.
TQLMExtended Make(uint64_t mantissa, uint16_t signExponent) {
    uint8_t bytes[10];
    std::memcpy(bytes, &mantissa, 8);
    std::memcpy(bytes + 8, &signExponent, 2);
    return TQLMExtended::FromBytes(bytes);
}

// Compares bits rather than values, so −0.0 and 0.0 count as different.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TQLMExtended, KnownEncodings) {
    struct TCase {
        double value;
        uint64_t mantissa;
        uint16_t signExponent;
    };
    const double minSub = std::numeric_limits<double>::denorm_min();
    // 1.0 has the bias 0x3FFF as its exponent and only the explicit leading bit set. −2.0 adds the
    // sign bit 0x8000 and one to the exponent. The subnormal 2^-1074 becomes a normal extended
    // with exponent 0x3FFF − 1074. The 53 significant bits of 0.1 fill the top of the mantissa,
    // leaving the low 11 bits zero.
    const TCase cases[] = {
        {1.0, 0x8000000000000000ull, 0x3FFF},
        {-2.0, 0x8000000000000000ull, 0xC000},
        {0.1, 0xCCCCCCCCCCCCD000ull, 0x3FFB},
        {0.0, 0, 0},
        {-0.0, 0, 0x8000},
        {minSub, 0x8000000000000000ull, 0x3FFF - 1074},
        {std::numeric_limits<double>::infinity(), 0x8000000000000000ull, 0x7FFF},
        {-std::numeric_limits<double>::infinity(), 0x8000000000000000ull, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TQLMExtended e = TQLMExtended::FromDouble(c.value);
        EXPECT_EQ(e.Mantissa(), c.mantissa);
        EXPECT_EQ(e.SignExponent(), c.signExponent);
        EXPECT_TRUE(SameBits(e.ToDouble(), c.value));
    }
    // Checks only that NaN survives, not its payload.
    TQLMExtended nan = TQLMExtended::FromDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(nan.IsNaN());
    EXPECT_TRUE(std::isnan(nan.ToDouble()));
}

TEST(TQLMExtended, RoundsToDoubleAtTheEdges) {
    // One below the largest double's next step rounds down, half-way rounds
    // to even (up to infinity here), and beyond the double range overflows.
    EXPECT_EQ(Make(0xFFFFFFFFFFFFF7FFull, 0x43FE).ToDouble(), DBL_MAX);
    // 0xFC00 sets all 53 double bits plus the half-unit bit below them. That tie rounds to even,
    // which here carries past the largest exponent 0x43FE = 0x3FFF + 1023 into infinity.
    EXPECT_TRUE(std::isinf(Make(0xFFFFFFFFFFFFFC00ull, 0x43FE).ToDouble()));
    EXPECT_TRUE(std::isinf(Make(0x8000000000000000ull, 0x7000).ToDouble()));
    // Ties: 1 + 2^-53 rounds to 1, 1 + 3 * 2^-53 rounds to 1 + 2^-51.
    EXPECT_EQ(Make(0x8000000000000400ull, 0x3FFF).ToDouble(), 1.0);
    EXPECT_EQ(Make(0x8000000000000C00ull, 0x3FFF).ToDouble(), 1.0 + std::ldexp(1.0, -51));
    // Below the double range: half the smallest subnormal is a tie to 0,
    // a little more rounds up to it; far below is 0 with its sign.
    const double minSub = std::numeric_limits<double>::denorm_min();
    // Exponent 0x3FFF − 1075 is 2^-1075, half of the smallest subnormal.
    EXPECT_EQ(Make(0x8000000000000000ull, 0x3FFF - 1075).ToDouble(), 0.0);
    EXPECT_EQ(Make(0x8000000000000001ull, 0x3FFF - 1075).ToDouble(), minSub);
    // 0x8001 is the sign bit with exponent field 1, around 2^-16382, far below any double.
    EXPECT_TRUE(std::signbit(Make(0x8000000000000000ull, 0x8001).ToDouble()));
    // The largest subnormal that rounds up becomes the smallest normal.
    EXPECT_EQ(Make(0xFFFFFFFFFFFFFFFFull, 0x3FFF - 1023).ToDouble(), DBL_MIN);
    // Extended denormals (exponent field 0) are far below the double range.
    EXPECT_EQ(Make(0x0000000000000001ull, 0).ToDouble(), 0.0);
}

TEST(TQLMExtended, IntegersAndTruncation) {
    // 2^53 + 1 has no exact double, so its round trip shows the full 64-bit mantissa is used.
    const int64_t values[] = {0,
                              1,
                              -1,
                              3,
                              (int64_t{1} << 53) + 1,
                              std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()};
    for (int64_t v : values)
        EXPECT_EQ(TQLMExtended::FromInt64(v).ToInt64(), v) << v;
    // Conversion truncates toward zero.
    EXPECT_EQ(TQLMExtended::FromDouble(-2.9).ToInt64(), -2);
    EXPECT_EQ(TQLMExtended::FromDouble(0.5).ToInt64(), 0);
    // ±9.3e18 lies beyond the int64 range of about ±9.22e18, so no value is returned.
    EXPECT_EQ(TQLMExtended::FromDouble(9.3e18).ToInt64(), std::nullopt);
    EXPECT_EQ(TQLMExtended::FromDouble(-9.3e18).ToInt64(), std::nullopt);
    EXPECT_EQ(TQLMExtended::FromDouble(NAN).ToInt64(), std::nullopt);
}

TEST(TQLMExtended, CompareIsExactAndNaNIsOrdered) {
    auto cmp = [](double a, double b) {
        return TQLMExtended::Compare(TQLMExtended::FromDouble(a), TQLMExtended::FromDouble(b));
    };
    EXPECT_EQ(cmp(1, 2), -1);
    EXPECT_EQ(cmp(-1, -2), 1);
    EXPECT_EQ(cmp(0.0, -0.0), 0);
    EXPECT_EQ(cmp(-INFINITY, -1e308), -1);
    // NaN sorts above infinity and equals itself, unlike IEEE comparison.
    EXPECT_EQ(cmp(NAN, INFINITY), 1);
    EXPECT_EQ(cmp(NAN, NAN), 0);
    // Values a double cannot tell apart still order.
    TQLMExtended big = TQLMExtended::FromInt64((int64_t{1} << 60) + 1);
    TQLMExtended bigger = TQLMExtended::FromInt64((int64_t{1} << 60) + 2);
    EXPECT_EQ(TQLMExtended::Compare(big, bigger), -1);
}

TEST(TQLMExtended, AgreesWithTheX87WhereThereIsOne) {
    if (LDBL_MANT_DIG != 64)
        GTEST_SKIP() << "long double is not the x87 format on this machine";
    std::mt19937_64 random(42);
    for (int i = 0; i < 200000; ++i) {
        // Two iterations in three force the leading mantissa bit. The rest may leave it clear,
        // giving extended denormals when the exponent is zero.
        uint64_t mantissa = random() | (i % 3 ? 0x8000000000000000ull : 0);
        auto signExponent = static_cast<uint16_t>(random() % 0x10000);
        // Exponent 0x7FFF holds infinities and NaNs, which this loop does not compare.
        if ((signExponent & 0x7FFF) == 0x7FFF)
            continue;
        if ((mantissa >> 63) == 0 && (signExponent & 0x7FFF) != 0)
            continue; // unnormals are not valid x87 numbers
        TQLMExtended e = Make(mantissa, signExponent);
        long double x87;
        // long double may be wider than 10 bytes; clearing it leaves no stray bytes in the
        // padding.
        std::memset(&x87, 0, sizeof x87);
        e.ToBytes(&x87);
        double expected = static_cast<double>(x87);
        ASSERT_TRUE(SameBits(e.ToDouble(), expected))
            << std::hex << mantissa << " " << signExponent;
        // Random 64-bit patterns reinterpreted as doubles cover subnormals, infinities and both
        // signs; NaNs are skipped.
        double d = std::bit_cast<double>(random());
        if (std::isnan(d))
            continue;
        long double widened = d;
        uint8_t ours[10];
        TQLMExtended::FromDouble(d).ToBytes(ours);
        ASSERT_EQ(std::memcmp(ours, &widened, 10), 0) << d;
    }
}

} // namespace
