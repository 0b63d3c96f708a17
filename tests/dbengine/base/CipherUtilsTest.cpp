#include "dbengine/base/CipherUtils.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

namespace {

TEST(CipherUtils, Crc32StartsAtZeroWithoutFinalInversion) {
    EXPECT_EQ(CalcCrc32(0, "abc", 3), 0xCA6598D0u);
    EXPECT_EQ(CalcCrc32(0, "", 0), 0u);
    // The register is the customary CRC-32 without its two inversions: running it from
    // all ones and inverting the result gives zlib's value.
    const char text[] = "The quick brown fox jumps over the lazy dog";
    std::size_t n = std::strlen(text);
    EXPECT_EQ(~CalcCrc32(0xFFFFFFFFu, text, n),
              crc32(0, reinterpret_cast<const Bytef*>(text), uInt(n)));
    // Running in pieces continues the register.
    EXPECT_EQ(CalcCrc32(CalcCrc32(0, text, 10), text + 10, n - 10), CalcCrc32(0, text, n));
}

std::uint32_t BitwiseCrc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Journal pieces are a megabyte and start anywhere in a buffer: long,
// unaligned runs and a nonzero starting register must give what one bit at a
// time gives.
TEST(CipherUtils, Crc32OfLongUnalignedRunsMatchesBitwiseRegister) {
    std::vector<std::uint8_t> data((1u << 20) + 7);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 131 + (i >> 9));
    for (const std::size_t offset : {0u, 1u, 3u, 7u})
        for (const std::uint32_t start : {0u, 0x12345678u}) {
            const std::size_t n = data.size() - offset;
            EXPECT_EQ(CalcCrc32(start, data.data() + offset, n),
                      BitwiseCrc32(start, data.data() + offset, n))
                << offset << " " << start;
        }
    EXPECT_EQ(CalcCrc32(0x12345678u, nullptr, 0), 0x12345678u);
}

// Long runs fold 64 and 16 bytes a step and leave the last few bytes to a
// byte-wise pass: every length around those steps must agree bit for bit.
TEST(CipherUtils, Crc32OfEveryLengthAroundTheFoldingStepsMatchesBitwiseRegister) {
    std::vector<std::uint8_t> data(400);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 197 + 11);
    for (std::size_t n = 0; n + 3 <= data.size(); ++n)
        for (const std::uint32_t start : {0u, 0xDEADBEEFu})
            ASSERT_EQ(CalcCrc32(start, data.data() + 3, n), BitwiseCrc32(start, data.data() + 3, n))
                << n << " " << start;
}

TEST(CipherUtils, Crc16UsesReflectedA001) {
    // CRC-16/ARC check value of "123456789".
    EXPECT_EQ(CalcCrc16(0, "123456789", 9), 0xBB3Du);
}

TEST(CipherUtils, MixRandomBytesIsDeterministicAndDependsOnContent) {
    std::uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3}, c[16] = {1, 2, 4};
    std::uint32_t sa = MixRandomBytes(77, a, 16);
    std::uint32_t sb = MixRandomBytes(77, b, 16);
    MixRandomBytes(77, c, 16);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    EXPECT_NE(0, std::memcmp(a, c, 16));
    // First byte by hand: seed low byte 77 xor 1, times 134775813 plus 1, top byte.
    std::uint8_t one = 1;
    std::uint32_t seed = ((77u & 0xFFFFFF00u) | ((77u ^ 1u) & 0xFF)) * 134775813u + 1u;
    MixRandomBytes(77, &one, 1);
    EXPECT_EQ(one, std::uint8_t(seed >> 24));
}

// Word-wise work must give the bytes one at a time would, at any offset and
// length, and in place over either input.
TEST(CipherUtils, XorBytesMatchesBytewise) {
    std::uint8_t a[48], b[48];
    for (int i = 0; i < 48; ++i) {
        a[i] = std::uint8_t(i * 37 + 5);
        b[i] = std::uint8_t(i * 91 + 13);
    }
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t count = 0; offset + count <= 40; ++count) {
            std::uint8_t expected[48] = {}, out[48] = {}, inA[48], inB[48];
            for (std::size_t i = 0; i < count; ++i)
                expected[offset + i] = std::uint8_t(a[offset + i] ^ b[offset + i]);
            XorBytes(a + offset, b + offset, count, out + offset);
            EXPECT_EQ(0, std::memcmp(out, expected, sizeof(out))) << offset << "/" << count;
            std::memcpy(inA, a, 48);
            std::memcpy(inB, b, 48);
            XorBytes(inA + offset, b + offset, count, inA + offset);
            XorBytes(a + offset, inB + offset, count, inB + offset);
            EXPECT_EQ(0, std::memcmp(inA + offset, expected + offset, count));
            EXPECT_EQ(0, std::memcmp(inB + offset, expected + offset, count));
        }
    }
}

TEST(CipherUtils, ByteHelpers) {
    std::uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 4}, x[4];
    EXPECT_EQ(CompareBytes(a, a, 4), 0);
    EXPECT_EQ(CompareBytes(a, b, 4), 3 - 9);
    XorBytes(a, b, 4, x);
    EXPECT_EQ(x[2], 3 ^ 9);
    EXPECT_EQ(SwapByteOrder(0x11223344u), 0x44332211u);
    std::uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    SwapByteOrderArray(words, words, 2);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
    EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
    EXPECT_EQ(RotateRight32(3u, 1), 0x80000001u);
}

} // namespace
