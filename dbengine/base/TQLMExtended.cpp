#include "dbengine/base/TQLMExtended.h"

#include <bit>
#include <cstring>

namespace {

// The exponent field holds the true exponent plus this bias; 1.0 is field 16383 with mantissa
// 2^63.
constexpr int kBias = 16383;
constexpr uint16_t kMaxExponent = 0x7FFF;
// The explicit integer bit, which is also 2^63, the first magnitude a positive int64 cannot hold.
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

// m >> shift, rounded to nearest with ties to even.
uint64_t RoundShift(uint64_t m, int shift) {
    if (shift <= 0)
        return m;
    if (shift > 64)
        return 0;
    // All 64 bits are dropped, so the result is 0 or 1. It rounds up only above half of 2^64; m ==
    // 2^63 is a tie and goes to the even 0.
    if (shift == 64)
        return m > kIntegerBit ? 1 : 0;
    uint64_t rounded = m >> shift;
    uint64_t dropped = m & ((uint64_t{1} << shift) - 1);
    uint64_t half = uint64_t{1} << (shift - 1);
    // Example: m=0b1011, shift 2 gives 0b10 with dropped 3 > half 2, so 3. m=0b0110 gives 1 with
    // dropped 2 == half, and odd rounds up to 2.
    if (dropped > half || (dropped == half && (rounded & 1)))
        ++rounded;
    return rounded;
}

double FromBits(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// A finite non-zero value as m * 2^exp with the top bit of m set.
struct TNormal {
    uint64_t m;
    int exp;
};

TNormal Normalise(uint64_t mantissa, int exponentField) {
    // Field 0 (denormal) scales like field 1. The 63 places the binary point after bit 63. Field
    // 16383 with mantissa 2^63 gives exp -63, which is 1.0. The mantissa must be non-zero; every
    // caller checks that first.
    int exp = (exponentField == 0 ? 1 : exponentField) - kBias - 63;
    int shift = std::countl_zero(mantissa);
    return {mantissa << shift, exp - shift};
}

} // namespace

TQLMExtended TQLMExtended::FromDouble(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint16_t sign = (bits >> 63) ? 0x8000 : 0;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // Infinity and NaN: the shift by 11 moves fraction bit 51 (the quiet bit) to bit 62, just
    // below the set integer bit.
    if (exponent == 0x7FF)
        return {kIntegerBit | (fraction << 11), static_cast<uint16_t>(sign | kMaxExponent)};
    if (exponent == 0 && fraction == 0)
        return {0, sign};
    // Subnormal doubles have no implicit bit, so m is the bare fraction.
    uint64_t m = exponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
    int exp = (exponent == 0 ? 1 : exponent) - 1023 - 52;
    int shift = std::countl_zero(m);
    // Exact, because 53 bits fit in 64 and every double exponent fits the field. For 1.0: m=2^52,
    // exp=-52, shift 11, so field = -52-11+63+16383 = 16383.
    int field = exp - shift + 63 + kBias;
    return {m << shift, static_cast<uint16_t>(sign | field)};
}

TQLMExtended TQLMExtended::FromInt64(int64_t value) {
    if (value == 0)
        return {};
    uint16_t sign = value < 0 ? 0x8000 : 0;
    // Negating in unsigned arithmetic makes INT64_MIN give magnitude 2^63 (shift 0) without signed
    // overflow.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int shift = std::countl_zero(magnitude);
    return {magnitude << shift, static_cast<uint16_t>(sign | (kBias + 63 - shift))};
}

TQLMExtended TQLMExtended::FromBytes(const void* bytes) {
    TQLMExtended e;
    std::memcpy(&e.mantissa_, bytes, 8);
    std::memcpy(&e.signExponent_, static_cast<const uint8_t*>(bytes) + 8, 2);
    return e;
}

void TQLMExtended::ToBytes(void* bytes) const {
    std::memcpy(bytes, &mantissa_, 8);
    std::memcpy(static_cast<uint8_t*>(bytes) + 8, &signExponent_, 2);
}

bool TQLMExtended::IsNaN() const {
    // The shift drops the integer bit. At the maximum exponent, any other mantissa bit set means
    // NaN, otherwise infinity.
    return (signExponent_ & kMaxExponent) == kMaxExponent && (mantissa_ << 1) != 0;
}

double TQLMExtended::ToDouble() const {
    uint64_t sign = static_cast<uint64_t>(signExponent_ >> 15) << 63;
    int field = signExponent_ & kMaxExponent;
    if (field == kMaxExponent) {
        if ((mantissa_ << 1) == 0)
            return FromBits(sign | (uint64_t{0x7FF} << 52));
        // Keep the quiet bit and the top of the payload.
        uint64_t payload = (mantissa_ >> 11) & ((uint64_t{1} << 52) - 1);
        // Setting bit 51 makes the result a quiet NaN and keeps it from reading as infinity when
        // the kept payload bits are all zero.
        return FromBits(sign | (uint64_t{0x7FF} << 52) | payload | (uint64_t{1} << 51));
    }
    if (mantissa_ == 0)
        return FromBits(sign);
    TNormal n = Normalise(mantissa_, field);
    // n.m lies in [2^63, 2^64), so the value is (n.m / 2^63) * 2^(n.exp+63).
    int exp = n.exp + 63; // value = 1.xxx * 2^exp
    if (exp > 1023)
        return FromBits(sign | (uint64_t{0x7FF} << 52));
    if (exp >= -1022) {
        // Keeps the top 53 of the 64 mantissa bits, rounding on the 11 dropped ones.
        uint64_t m = RoundShift(n.m, 11);
        // Rounding can carry out, e.g. an all-ones mantissa becomes 2^53. Halving it and raising
        // the exponent renormalises it, and this can now overflow.
        if (m == (uint64_t{1} << 53)) {
            m >>= 1;
            ++exp;
            if (exp > 1023)
                return FromBits(sign | (uint64_t{0x7FF} << 52));
        }
        // The mask removes the implicit bit.
        return FromBits(sign | (uint64_t(exp + 1023) << 52) | (m & ((uint64_t{1} << 52) - 1)));
    }
    // Subnormal: a carry into bit 52 lands in the exponent field as the
    // smallest normal number, which is the right result.
    uint64_t m = RoundShift(n.m, 11 + (-1022 - exp));
    // The exponent field stays 0, so the bits read as m * 2^-1074. exp -1023 drops 12 bits, and
    // shifts past 64 give a signed zero.
    return FromBits(sign | m);
}

std::optional<int64_t> TQLMExtended::ToInt64() const {
    int field = signExponent_ & kMaxExponent;
    if (field == kMaxExponent)
        return std::nullopt;
    if (mantissa_ == 0)
        return 0;
    bool negative = (signExponent_ & 0x8000) != 0;
    TNormal n = Normalise(mantissa_, field);
    // The value is below 2^64 * 2^-64 = 1, so it truncates to zero.
    if (n.exp <= -64)
        return 0;
    uint64_t magnitude;
    // Shifting the magnitude right truncates toward zero for both signs.
    if (n.exp < 0) {
        magnitude = n.m >> -n.exp;
    } else if (n.exp == 0) {
        magnitude = n.m;
    } else {
        return std::nullopt; // at least 2^64
    }
    if (negative) {
        // -2^63 fits int64 but +2^63 does not. A magnitude of exactly 2^63 therefore passes only
        // when negative.
        if (magnitude > kIntegerBit)
            return std::nullopt;
        // Unsigned negation wraps to the two's-complement bit pattern, which gives INT64_MIN for
        // 2^63.
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude >= kIntegerBit)
        return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

int TQLMExtended::Compare(const TQLMExtended& a, const TQLMExtended& b) {
    bool aNaN = a.IsNaN();
    bool bNaN = b.IsNaN();
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
    auto key = [](const TQLMExtended& e) {
        // Sign, then magnitude as (exponent, normalised mantissa); zero is 0.
        struct {
            int sign;
            int exp;
            uint64_t m;
        } k{0, 0, 0};
        int field = e.signExponent_ & kMaxExponent;
        bool infinite = field == kMaxExponent;
        if (!infinite && e.mantissa_ == 0)
            return k;
        k.sign = (e.signExponent_ & 0x8000) ? -1 : 1;
        if (infinite) {
            // Larger than any finite normalised exponent, so infinity exceeds every finite value.
            // Its m stays 0, so equal-signed infinities compare equal.
            k.exp = 1 << 20;
        } else {
            TNormal n = Normalise(e.mantissa_, field);
            k.exp = n.exp;
            k.m = n.m;
        }
        return k;
    };
    auto ka = key(a);
    auto kb = key(b);
    // Sign -1, 0, 1 orders negatives below both zeros below positives. +0 and -0 both get sign 0.
    if (ka.sign != kb.sign)
        return ka.sign < kb.sign ? -1 : 1;
    if (ka.sign == 0)
        return 0;
    int magnitude = ka.exp != kb.exp ? (ka.exp < kb.exp ? -1 : 1)
                    : ka.m != kb.m   ? (ka.m < kb.m ? -1 : 1)
                                     : 0;
    // For negatives the magnitude order flips: -3 against -2 has magnitude result 1, times -1
    // gives -1.
    return ka.sign * magnitude;
}
