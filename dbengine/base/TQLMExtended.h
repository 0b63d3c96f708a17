#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The 10-byte x87 extended float as stored in records and values: a 64-bit
// mantissa with an explicit integer bit (bytes 0-7, little-endian), then the
// sign and the 15-bit biased exponent (bytes 8-9). Converted in software so
// the result is the same on every processor: to a double by rounding to
// nearest (ties to even), overflowing to infinity and underflowing to
// subnormals or zero; from a double and from a 64-bit integer exactly.
class TQLMExtended {
public:
    TQLMExtended() = default;

    static TQLMExtended FromDouble(double value);
    static TQLMExtended FromInt64(int64_t value);
    static TQLMExtended FromBytes(const void* bytes);

    double ToDouble() const;
    // Truncated toward zero; nothing for NaN, infinities and values outside int64.
    std::optional<int64_t> ToInt64() const;
    void ToBytes(void* bytes) const;

    bool IsNaN() const;
    // -1, 0 or 1 by numeric value (+0 equals -0); NaN sorts above every
    // number and equals another NaN, so a stored order stays consistent.
    static int Compare(const TQLMExtended& a, const TQLMExtended& b);

    uint64_t Mantissa() const noexcept { return mantissa_; }
    uint16_t SignExponent() const noexcept { return signExponent_; }

private:
    TQLMExtended(uint64_t mantissa, uint16_t signExponent)
        : mantissa_(mantissa), signExponent_(signExponent) {}

    uint64_t mantissa_ = 0;
    uint16_t signExponent_ = 0;
};
