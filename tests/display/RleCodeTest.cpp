/*
 * Exercises RleCode, which run-length encodes or decodes a counted number of bytes between two
 * streams and reports a checksum of the plain bytes. The helpers run it on strings and build byte
 * strings. The tests cover fixed examples, edge codes, random garbage, a partial count, a large
 * round trip and a failing output stream.
 */
#include "display/RleCode.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>

namespace {

struct Coded {
    std::string Bytes;
    int32_t Result;
    int32_t CheckSum;
};

// A negative count reads the whole input. A smaller count stops early, as the partial test shows.
Coded Code(const std::string& input, bool decode, int32_t count = -1) {
    std::istringstream in(input);
    std::ostringstream out;
    Coded c;
    c.Result = RleCode(out, in, count < 0 ? static_cast<int32_t>(input.size()) : count, decode,
                       c.CheckSum);
    c.Bytes = out.str();
    return c;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Reference checksum: the unsigned plain bytes summed and reduced modulo 2,000,000,000 so the
// total fits in int32_t. Encoding and decoding must both report it.
int32_t Sum(const std::string& s) {
    int64_t sum = 0;
    for (unsigned char c : s)
        sum = (sum + c) % 2000000000;
    return static_cast<int32_t>(sum);
}

} // namespace

// Runs of three or more become byte, marker 0x94, count. Pairs stay literal, and each literal
// marker byte becomes marker, 0. Runs over 255 split: 300 A's give 255 then 45 (0x2D), and 256 B's
// leave one literal B. Encoding returns the coded size; decoding returns the plain size plus one.
TEST(RleCode, EncodesTheDocumentedExamples) {
    struct Case {
        std::string Plain, Coded;
    } cases[] = {
        {"AAA", Bytes({0x41, 0x94, 0x03})},
        {"AA", "AA"},
        {Bytes({0x94, 0x94, 0x94}), Bytes({0x94, 0, 0x94, 0, 0x94, 0})},
        {std::string(300, 'A'), Bytes({0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D})},
        {std::string(255, 'B') + "B", Bytes({0x42, 0x94, 0xFF, 0x42})},
        // The initial previous byte 0 never continues into the data.
        {Bytes({0, 0, 0}), Bytes({0, 0x94, 0x03})},
        {"ABBBC", Bytes({0x41, 0x42, 0x94, 0x03, 0x43})},
    };
    for (const auto& c : cases) {
        const Coded encoded = Code(c.Plain, false);
        EXPECT_EQ(encoded.Bytes, c.Coded) << c.Plain.size();
        EXPECT_EQ(encoded.Result, static_cast<int32_t>(c.Coded.size()));
        EXPECT_EQ(encoded.CheckSum, Sum(c.Plain));
        const Coded decoded = Code(c.Coded, true);
        EXPECT_EQ(decoded.Bytes, c.Plain);
        EXPECT_EQ(decoded.Result, static_cast<int32_t>(c.Plain.size()) + 1);
        EXPECT_EQ(decoded.CheckSum, encoded.CheckSum);
    }
}

// Empty input encodes with result 0 but decodes with result 1, following the plus-one rule.
TEST(RleCode, EmptyInputAndForeignCodes) {
    Coded e = Code("", false);
    EXPECT_EQ(e.Result, 0);
    EXPECT_EQ(e.CheckSum, 0);
    e = Code("", true);
    EXPECT_EQ(e.Result, 1);
    EXPECT_TRUE(e.Bytes.empty());

    // A marker at the very end decodes as itself; n = 1 and 2 add n - 1 copies;
    // a pair right after a pair repeats the marker byte.
    EXPECT_EQ(Code(Bytes({0x41, 0x94}), true).Bytes, Bytes({0x41, 0x94}));
    EXPECT_EQ(Code(Bytes({0x41, 0x94, 1, 0x42, 0x94, 2}), true).Bytes, "ABB");
    EXPECT_EQ(Code(Bytes({0x41, 0x94, 3, 0x94, 3}), true).Bytes,
              Bytes({0x41, 0x41, 0x41, 0x94, 0x94}));
}

// Random bytes, about a quarter of them markers, must decode to at most 255 output bytes per input
// byte. The result must still be the output size plus one.
TEST(RleCode, GarbageDecodesWithinBounds) {
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        std::string garbage(random() % 300, '\0');
        for (char& c : garbage)
            c = static_cast<char>(random() % 4 == 0 ? 0x94 : random() % 256);
        const Coded decoded = Code(garbage, true);
        EXPECT_LE(decoded.Bytes.size(), garbage.size() * 255);
        EXPECT_EQ(decoded.Result, static_cast<int32_t>(decoded.Bytes.size()) + 1);
    }
}

// Count 4 reads only AAAA and codes it as A, marker, 4, leaving ZZZ unread.
TEST(RleCode, ReadsNoMoreThanCountAndRoundTripsLargeData) {
    const Coded part = Code("AAAAZZZ", false, 4);
    EXPECT_EQ(part.Bytes, Bytes({0x41, 0x94, 0x04}));

    // Frame-like data across several 8 KB buffers: runs, markers and noise.
    std::mt19937 random(7);
    // Mixes runs of up to 600 bytes, lone marker bytes and single random bytes until there are at
    // least 70,000 bytes.
    std::string plain;
    while (plain.size() < 70000) {
        const int kind = static_cast<int>(random() % 4);
        const char byte = kind == 0 ? static_cast<char>(0x94) : static_cast<char>(random() % 256);
        plain.append(kind == 1 ? 1 + random() % 600 : 1, byte);
    }
    const Coded encoded = Code(plain, false);
    EXPECT_LT(encoded.Bytes.size(), plain.size());
    const Coded decoded = Code(encoded.Bytes, true);
    EXPECT_EQ(decoded.Bytes, plain);
    EXPECT_EQ(decoded.CheckSum, encoded.CheckSum);
    EXPECT_EQ(decoded.CheckSum, Sum(plain));
}

// With badbit set on the output, encoding must throw ERleCodeError.
TEST(RleCode, FailingWriteRaises) {
    std::istringstream in(std::string(20000, 'x') + "y");
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    int32_t sum = 0;
    EXPECT_THROW(RleCode(out, in, 20001, false, sum), ERleCodeError);
}
