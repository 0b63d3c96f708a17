/*
 * Round-trips byte buffers through PPMEncode and PPMDecode, using the Compress and Expand
 * wrappers, over generated text, numeric records, random noise, a single byte and runs of zeros.
 * Compress asks PPMModeParameters for the order and memory of a mode from 1 to 9 and sizes its
 * output to allow slight expansion. Expand passes the exact original size as a hard output limit.
 * Further tests cover the header word, refusal of other variants and bad modes, overflow returning
 * 0, damaged input, page faults for tiny buffers, and two threads coding at once.
 */
#include "dbengine/base/TPPMCoder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed mt19937 seed makes every call yield the same word sequence, so Text(150000) and
// Text(150001) share their first 150000 bytes.
Bytes Text(std::size_t n) {
    static const char* words[] = {"swath ", "bag ", "navpoint ", "line ",     "area ", "flow ",
                                  "GPS ",   "fix ", "laser ",    "altitude ", "\r\n",  "1234 "};
    std::mt19937 rng(1);
    Bytes out;
    while (out.size() < n) {
        std::string w = words[rng() % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    // The last word may be cut part-way so the result is exactly n bytes.
    out.resize(n);
    return out;
}

// The same seed always gives the same bytes, so damaged-data and bound tests are repeatable.
Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = std::uint8_t(rng());
    return out;
}

Bytes Binary(std::size_t n) {
    // Records of little-endian numbers: structured but not text.
    Bytes out;
    for (std::uint32_t i = 0; out.size() < n; ++i) {
        // Each 12-byte record holds a counter, a multiple of it and a word cycling through 17
        // values, which gives regular structure without being text.
        std::uint32_t v[3] = {i, i * 7919u, 0x40000000u + (i % 17)};
        auto* p = reinterpret_cast<const std::uint8_t*>(v);
        out.insert(out.end(), p, p + sizeof(v));
    }
    out.resize(n);
    return out;
}

Bytes Compress(const Bytes& in, int mode) {
    int order, memory;
    EXPECT_TRUE(PPMModeParameters(mode, order, memory));
    // Leaves room for 5% expansion plus 50 bytes, e.g. 200000 input bytes get 210050, enough for
    // noise that does not shrink.
    Bytes out(in.size() + in.size() / 20 + 50);
    std::size_t n = PPMEncode(in.data(), in.size(), out.data(), out.size(), memory, order);
    // PPMEncode returns the count of bytes written, 0 when they do not fit, so an empty result
    // means failure and callers assert against it.
    out.resize(n);
    return out;
}

Bytes Expand(const Bytes& coded, std::size_t expected) {
    Bytes out(expected);
    // The expected size is a limit, not a hint: a buffer one byte short makes PPMDecode return 0,
    // as the bound test shows.
    std::size_t n = PPMDecode(coded.data(), coded.size(), out.data(), out.size());
    out.resize(n);
    return out;
}

TEST(TPPMCoder, RoundTripsTextBinaryAndNoiseInEveryMode) {
    const std::pair<const char*, Bytes> inputs[] = {{"text", Text(200000)},
                                                    {"binary", Binary(100000)},
                                                    {"noise", Noise(30000, 2)},
                                                    {"one byte", Bytes{0x41}},
                                                    {"zeros", Bytes(70000, 0)}};
    // Every valid mode is run against every input, including the single byte and 70000 zeros.
    for (int mode = 1; mode <= 9; ++mode) {
        for (const auto& [name, data] : inputs) {
            Bytes coded = Compress(data, mode);
            ASSERT_FALSE(coded.empty()) << name << " mode " << mode;
            EXPECT_EQ(Expand(coded, data.size()), data) << name << " mode " << mode;
        }
    }
    // Text compresses well; the empty input is just the header and the end mark.
    EXPECT_LT(Compress(Text(200000), 5).size(), 200000u / 4);
}

TEST(TPPMCoder, ModelRestartsWhenItsMemoryIsFull) {
    // 2 MB of model memory cannot hold the statistics of this input: the model starts
    // again, on both sides at the same symbol.
    Bytes mixed;
    for (int i = 0; i < 6; ++i) {
        // Each round appends about 370000 bytes, roughly 2.2 million in all, and the noise is
        // seeded per round so rounds never repeat it.
        Bytes t = Text(150000 + i), n = Noise(120000, unsigned(i)), b = Binary(100000);
        mixed.insert(mixed.end(), t.begin(), t.end());
        mixed.insert(mixed.end(), n.begin(), n.end());
        mixed.insert(mixed.end(), b.begin(), b.end());
    }
    for (int mode : {1, 3}) {
        Bytes coded = Compress(mixed, mode);
        ASSERT_FALSE(coded.empty());
        EXPECT_EQ(Expand(coded, mixed.size()), mixed) << mode;
    }
}

TEST(TPPMCoder, HeaderCarriesVariantMemoryAndOrder) {
    const std::pair<int, std::uint32_t> cases[] = {{1, 0x6011}, {6, 0x61D7}, {9, 0x663F}};
    for (auto [mode, header] : cases) {
        Bytes coded = Compress(Bytes{1, 2, 3}, mode);
        ASSERT_GE(coded.size(), 8u);
        // The header is read as a little-endian 32-bit word; the fourth byte is widened first so
        // its shift into bit 24 is done unsigned.
        std::uint32_t h = coded[0] | coded[1] << 8 | coded[2] << 16 | std::uint32_t(coded[3]) << 24;
        EXPECT_EQ(h, header) << mode;
    }
    Bytes one = Compress(Bytes{0x41}, 1);
    EXPECT_GE(one.size(), 8u);
}

TEST(TPPMCoder, RefusesOtherVariantsAndBadModes) {
    Bytes coded = Compress(Text(1000), 2);
    coded[1] = std::uint8_t((coded[1] & 0x0F) | 0x70); // variant 'H'
    // Only the high four bits of the second byte change and the rest of the header is kept, yet
    // decoding must produce no output at all.
    EXPECT_TRUE(Expand(coded, 1000).empty());
    int order, memory;
    // Modes outside 1 to 9 are rejected.
    EXPECT_FALSE(PPMModeParameters(0, order, memory));
    EXPECT_FALSE(PPMModeParameters(10, order, memory));
}

TEST(TPPMCoder, OutputAndDecodedSizeAreBounded) {
    Bytes noise = Noise(5000, 3);
    Bytes small(100);
    // Memory 2 and order 2 are passed directly; 5000 noise bytes cannot fit in 100, so the encoder
    // reports 0 instead of a cut-off stream.
    EXPECT_EQ(PPMEncode(noise.data(), noise.size(), small.data(), small.size(), 2, 2), 0u);

    Bytes text = Text(5000);
    Bytes coded = Compress(text, 3);
    Bytes shortOut(4999);
    EXPECT_EQ(PPMDecode(coded.data(), coded.size(), shortOut.data(), shortOut.size()), 0u);
}

TEST(TPPMCoder, DamagedDataNeverOverrunsAndRarelyPasses) {
    Bytes text = Text(20000);
    Bytes coded = Compress(text, 4);
    std::mt19937 rng(8);
    int wrong = 0;
    for (int trial = 0; trial < 50; ++trial) {
        Bytes damaged = coded;
        // The offset skips the 4-byte header word, and the XOR value runs from 1 to 255 and is
        // never zero, so each trial truly changes one byte.
        damaged[4 + rng() % (damaged.size() - 4)] ^= std::uint8_t(1 + rng() % 255);
        Bytes out = Expand(damaged, text.size());
        // Whatever the decoder makes of the damage, it never returns more than the expected size.
        ASSERT_LE(out.size(), text.size());
        wrong += out != text;
    }
    // More than 40 of the 50 damaged streams must decode to something different; a few may still
    // come through intact.
    EXPECT_GT(wrong, 40);
    // Truncated input reads as all ones past its end.
    Bytes cut(coded.begin(), coded.begin() + long(coded.size() / 2));
    EXPECT_NE(Expand(cut, text.size()), text);
}

// Small buffers, as a BLOB with a tiny block size gives, cost what the model
// uses of its memory: pages touched, counted by the system, not time.
TEST(TPPMCoder, SmallBuffersTouchLittleOfTheModelMemory) {
    const Bytes text = Text(8);
    rusage before{}, after{};
    // ru_minflt counts minor page faults, i.e. pages touched for the first time, which is what
    // this test measures.
    getrusage(RUSAGE_SELF, &before);
    for (int mode : {5, 9}) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Each of the 8 text bytes is coded alone, per mode, as a one-byte buffer.
            const Bytes one(text.begin() + long(i), text.begin() + long(i) + 1);
            EXPECT_EQ(Expand(Compress(one, mode), 1), one);
        }
    }
    getrusage(RUSAGE_SELF, &after);
    // 16 buffers against models of 30 and 100 MB: 7,680 and 25,600 pages.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 2000);
}

TEST(TPPMCoder, TwoThreadsCodeAtOnce) {
    Bytes a = Text(300000), b = Binary(300000);
    Bytes ca, cb;
    std::thread ta([&] { ca = Compress(a, 6); });
    std::thread tb([&] { cb = Compress(b, 6); });
    ta.join();
    tb.join();
    // Coding alone must match the concurrent results byte for byte, so the two encoders do not
    // disturb each other.
    EXPECT_EQ(ca, Compress(a, 6));
    EXPECT_EQ(cb, Compress(b, 6));
    Bytes da, db;
    std::thread ua([&] { da = Expand(ca, a.size()); });
    std::thread ub([&] { db = Expand(cb, b.size()); });
    ua.join();
    ub.join();
    EXPECT_EQ(da, a);
    EXPECT_EQ(db, b);
}

} // namespace
