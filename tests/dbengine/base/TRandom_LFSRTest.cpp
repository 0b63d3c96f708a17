#include "dbengine/base/TRandom_LFSR.h"

#include "dbengine/base/CipherUtils.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TRandom_LFSR, RegisterSizeComesFromTheTable) {
    const std::pair<int, int> cases[] = {{2032, 2032}, {3000, 2032}, {5000, 2032}, {100, 96},
                                         {0, 128},     {10, 128},    {32, 32},     {127, 120}};
    for (auto [request, bits] : cases) {
        TRandom_LFSR generator("x", request, false);
        EXPECT_EQ(generator.RegisterSize(), bits) << request;
    }
}

TEST(TRandom_LFSR, SameSeedSameBytesClockReseedDiffers) {
    TRandom_LFSR a("seed text", 2032, false), b("seed text", 2032, false),
        c("other text", 2032, false);
    std::vector<std::uint8_t> ba(300), bb(300), bc(300);
    a.FillBuffer(ba.data(), 300);
    b.FillBuffer(bb.data(), 300);
    c.FillBuffer(bc.data(), 300);
    EXPECT_EQ(ba, bb);
    EXPECT_NE(ba, bc);
    EXPECT_EQ(a.BytesProduced(), 300);

    TRandom_LFSR d("seed text", 2032, false);
    d.Reseed(nullptr, -1);
    std::vector<std::uint8_t> bd(300);
    d.FillBuffer(bd.data(), 300);
    EXPECT_NE(bd, ba);
}

TEST(TRandom_LFSR, FillsFromTheLastByte) {
    TRandom_LFSR a("fill order", 128, false), b("fill order", 128, false);
    std::uint8_t first = 0;
    a.FillBuffer(&first, 1);
    std::uint8_t ten[10] = {};
    b.FillBuffer(ten, 10);
    EXPECT_EQ(ten[9], first);
}

// A seeded generator's stream is fixed: the same text gives the same bytes on
// every build, for each register size, whether asked for at once or in pieces.
TEST(TRandom_LFSR, SeededStreamIsFixed) {
    const std::pair<int, std::uint32_t> cases[] = {
        {2032, 3650294538u}, {128, 2292100992u}, {32, 2092868881u}};
    for (auto [bits, crc] : cases) {
        TRandom_LFSR whole("fixed stream", bits, false), pieces("fixed stream", bits, false);
        std::vector<std::uint8_t> a(5000), b(5000);
        whole.FillBuffer(a.data(), 5000);
        pieces.FillBuffer(b.data() + 4000, 1000);
        pieces.FillBuffer(b.data() + 1, 3999);
        pieces.FillBuffer(b.data(), 1);
        EXPECT_EQ(CalcCrc32(0, a.data(), a.size()), crc) << bits;
        EXPECT_EQ(a, b) << bits;
    }
}

// Long fills take eight steps at a time; a byte at a time takes them one by
// one. Both must give the same stream for every register size, from any place
// in the register, and leave the register where the other leaves it.
TEST(TRandom_LFSR, LongFillsMatchSingleSteps) {
    for (int bits : {64, 72, 128, 200, 1232, 2032}) {
        TRandom_LFSR runs("step by step", bits, false), steps("step by step", bits, false);
        for (std::int64_t size : {64, 1000, 77, 4096}) {
            std::vector<std::uint8_t> a(std::size_t(size) + 1), b(std::size_t(size) + 1);
            runs.FillBuffer(a.data(), size);
            for (std::int64_t i = size - 1; i >= 0; --i)
                steps.FillBuffer(b.data() + i, 1);
            ASSERT_EQ(a, b) << bits << " bits, " << size << " bytes";
            // An odd byte moves the next fill's start within the register.
            runs.FillBuffer(a.data() + size, 1);
            steps.FillBuffer(b.data() + size, 1);
            ASSERT_EQ(a[std::size_t(size)], b[std::size_t(size)]) << bits;
        }
    }
}

TEST(TRandom_LFSR, OutputIsNotDegenerate) {
    TRandom_LFSR generator("", 2032, true);
    std::vector<std::uint8_t> bytes(65536);
    generator.FillBuffer(bytes.data(), std::int64_t(bytes.size()));
    std::vector<int> counts(256);
    for (auto b : bytes)
        ++counts[b];
    for (int c : counts) {
        EXPECT_GT(c, 128);
        EXPECT_LT(c, 384);
    }
}

TEST(TRandom, NextIntStaysInRange) {
    TRandom generator("base", 32, false);
    for (int i = 0; i < 200; ++i) {
        auto v = generator.NextInt(10);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
    }
}

} // namespace
