/*
 * Exercises the two compression methods of Tlzrw1 through in-memory streams and through files, and
 * the TLZR block coder directly. Pack and Unpack each build a fresh Tlzrw1 in stream mode, point
 * its InputStream and OutputStream at TLzMemoryStream objects, and return the bytes written. The
 * tests then inspect the header, a four-byte tag followed by the original size as a 32-bit value
 * at offset 4, and the blocks after it. Text and RandomBytes give compressible and incompressible
 * inputs from fixed seeds, so every size and byte checked here repeats from run to run.
 */
#include "core/TLZR.h"
#include "core/TLzMemoryStream.h"
#include "core/Tlzrw1.h"
#include "platform/os/FileSystem.h"
#include "tests/core/FileUtilsFixture.h"

#include <cstring>
#include <random>
#include <string>

namespace {

// A seeded mt19937 makes the same size and seed always give the same bytes; each byte is the low
// eight bits of one draw, which gives data the Fast method stores rather than compresses, as the
// block test below relies on.
std::string RandomBytes(size_t size, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Appends words picked by a fixed-seed generator until at least size bytes exist, then cuts to
// exactly size; the small repeated vocabulary is what lets the Good method beat Fast in the first
// test.
std::string Text(size_t size) {
    static const std::string words[] = {"GPSNow ", "Lati ", "Longi ",   "Alti ", "RawID ",
                                        "Filled ", "12.5 ", "-114.25 ", "\r\n"};
    std::mt19937 gen(3);
    std::string s;
    // gen() % 9 indexes the nine words, so the divisor must follow the array's length.
    while (s.size() < size)
        s += words[gen() % 9];
    s.resize(size);
    return s;
}

// Compresses `input` in stream mode; returns the compressed stream.
std::string Pack(const std::string& input, TCompressMode mode) {
    Tlzrw1 lz(nullptr);
    TLzMemoryStream in(input), out;
    lz.UseStream = true;
    lz.InputStream = &in;
    lz.OutputStream = &out;
    lz.CompressMode = mode;
    // Compress returns the number of bytes it wrote, which must match what the memory stream now
    // holds.
    const int64_t written = lz.Compress();
    EXPECT_EQ(written, out.Size());
    return out.Bytes();
}

// No mode is set here: decompression takes the method from the stream's own header tag, which is
// why an unknown tag is refused in the damaged-stream test.
std::string Unpack(const std::string& packed) {
    Tlzrw1 lz(nullptr);
    TLzMemoryStream in(packed), out;
    lz.UseStream = true;
    lz.InputStream = &in;
    lz.OutputStream = &out;
    const int64_t restored = lz.Decompress();
    EXPECT_EQ(restored, out.Size());
    return out.Bytes();
}

// Copies four bytes at `at` in host byte order, used for the size field at offset 4; there is no
// bounds check, so callers assert the length first.
int32_t Int32At(const std::string& s, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Same for the 16-bit block length fields that follow the Fast header.
uint16_t UInt16At(const std::string& s, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
}

TEST(LzCompressorTest, BothMethodsRestoreEveryKindOfInput) {
    const std::string inputs[] = {
        "",
        "A",
        "AB",
        "ABC",
        std::string(100, 'x'),
        Text(32767),
        Text(32768),
        RandomBytes(32769),
        Text(100000),
        std::string(70000, '\0') + RandomBytes(5000) + Text(40000),
        std::string(5000, ' ') + "the ring starts with spaces",
    };
    // Inputs straddle the 32768-byte slice size (32767, 32768, 32769) and mix zero runs, random
    // bytes and text, so both stored and compressed blocks and a ring that starts full of spaces
    // are covered in each mode.
    for (const std::string& input : inputs) {
        for (TCompressMode mode : {TCompressMode::Fast, TCompressMode::Good}) {
            const std::string packed = Pack(input, mode);
            // Eight bytes is the header alone, present even for empty input.
            ASSERT_GE(packed.size(), 8u);
            EXPECT_EQ(packed.substr(0, 4), mode == TCompressMode::Fast ? "WRZL" : "!HZL");
            EXPECT_EQ(Int32At(packed, 4), static_cast<int32_t>(input.size()));
            EXPECT_EQ(Unpack(packed), input) << input.size() << " bytes";
        }
    }
    // The tight method earns its name on text.
    EXPECT_LT(Pack(Text(100000), TCompressMode::Good).size(),
              Pack(Text(100000), TCompressMode::Fast).size());
}

TEST(LzCompressorTest, LzrwBlocksFollowTheSlices) {
    // Empty input: the header and one block holding only the stored flag.
    EXPECT_EQ(Pack("", TCompressMode::Fast), std::string("WRZL\0\0\0\0\x01\0\x80", 11));

    // Exactly one slice: a second block for the empty slice ends the stream.
    const std::string slice = Pack(Text(32768), TCompressMode::Fast);
    // The first block's 16-bit length sits right after the header at offset 8; the total is
    // header, length field, block body and the three-byte closing block.
    const uint16_t first = UInt16At(slice, 8);
    ASSERT_EQ(slice.size(), 8u + 2 + first + 3);
    EXPECT_EQ(static_cast<uint8_t>(slice[10]), TLZR::kFlagCompressed);
    // The closing block is the same three bytes that make up the whole body of the empty-input
    // stream above.
    EXPECT_EQ(slice.substr(10 + first), std::string("\x01\0\x80", 3));

    // Random data is stored: a block of L + 1 bytes per slice.
    const std::string random = Pack(RandomBytes(40000), TCompressMode::Fast);
    // A stored block is its flag byte plus 32768 raw bytes, hence 32769; the second slice holds
    // 40000 - 32768 = 7232 bytes plus the flag, 7233.
    EXPECT_EQ(UInt16At(random, 8), 32769);
    EXPECT_EQ(static_cast<uint8_t>(random[10]), TLZR::kFlagStored);
    EXPECT_EQ(UInt16At(random, 10 + 32769), 40000 - 32768 + 1);
}

TEST(LzCompressorTest, LzrwItemsAreLiteralsCopiesAndRuns) {
    TLZR lzr;
    uint8_t out[TLZR::kBufferSize];
    // 100 equal bytes: one run item of count 100 (stored as 100 - 16).
    const std::string run(100, 'z');
    ASSERT_EQ(lzr.Compress(reinterpret_cast<const uint8_t*>(run.data()), 100, out), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7),
              std::string("\x40\x80\x00\x00\x00\x54z", 7));

    // "abcdabcdabcd...": four literals, then one copy of offset 4.
    const std::string repeat = "abcdabcdabcdabcdabcd";
    // Nine bytes: one flag byte, a two-byte control word, four literal bytes and a two-byte copy
    // item.
    const int n = lzr.Compress(reinterpret_cast<const uint8_t*>(repeat.data()), 20, out);
    ASSERT_EQ(n, 1 + 2 + 4 + 2);
    EXPECT_EQ(out[1], 0x08); // control: 0000 1 then padding
    EXPECT_EQ(out[2], 0x00);
    // The offset takes 12 bits, byte 7 and the high nibble of byte 8, and the low nibble holds
    // length minus 3, so the copy covers 16 of the 20 bytes after 4 literals.
    EXPECT_EQ((out[7] << 4) | (out[8] >> 4), 4); // offset
    EXPECT_EQ((out[8] & 0x0F) + 3, 16);          // length
    uint8_t back[TLZR::kSliceSize];
    ASSERT_EQ(lzr.Decompress(out, n, back), 20); // the copy overlaps its own output
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 20), repeat);
}

TEST(LzCompressorTest, DamagedStreamsAreRefusedWithoutOutput) {
    {
        Tlzrw1 lz(nullptr);
        // The size field is valid but the tag is unknown, so the header check fails before
        // anything is written.
        TLzMemoryStream in(std::string("ABCD\x05\0\0\0hello", 13)), out;
        lz.UseStream = true;
        lz.InputStream = &in;
        lz.OutputStream = &out;
        try {
            lz.Decompress();
            ADD_FAILURE() << "no error";
        } catch (const ELzrw1Exception& e) {
            EXPECT_EQ(e.Message(), "Lzrw1 decompression : input stream contains no valid header !");
        }
        EXPECT_EQ(out.Size(), 0);
    }
    const std::string text = Text(50000);
    for (TCompressMode mode : {TCompressMode::Fast, TCompressMode::Good}) {
        const std::string packed = Pack(text, mode);
        // Half a stream lacks its later blocks and must raise instead of returning short output.
        std::string truncated = packed.substr(0, packed.size() / 2);
        EXPECT_THROW(Unpack(truncated), ELzrw1Exception);
        std::string longer = packed;
        // Claiming 60000 bytes when 50000 are stored makes the blocks run out early, which is also
        // an error.
        const int32_t claimed = 60000;
        std::memcpy(longer.data() + 4, &claimed, 4);
        EXPECT_THROW(Unpack(longer), ELzrw1Exception);
        std::string garbled = packed;
        // Flipping every seventh byte from offset 20 leaves the header intact; either an exception
        // or differing output is accepted, but never the original text.
        for (size_t i = 20; i < garbled.size(); i += 7)
            garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
        try {
            EXPECT_NE(Unpack(garbled), text);
        } catch (const ELzrw1Exception&) {
        }
    }
}

TEST(LzCompressorTest, AdviseSamplesLargeInputsOnly) {
    Tlzrw1 lz(nullptr);
    lz.UseStream = true;
    lz.CompressMode = TCompressMode::Auto;

    // 98303 bytes is one below the 98304 at which repetitive data starts getting Fast; under that
    // size Advise answers Good.
    TLzMemoryStream small(std::string(98303, 'a'));
    lz.InputStream = &small;
    EXPECT_EQ(lz.Advise(), TCompressMode::Good);
    // Advise writes its choice into CompressMode, so it is put back to Auto before the Compress
    // call that follows.
    EXPECT_EQ(lz.CompressMode, TCompressMode::Good);

    lz.CompressMode = TCompressMode::Auto;
    TLzMemoryStream out;
    lz.OutputStream = &out;
    lz.Compress();
    EXPECT_EQ(out.Bytes().substr(0, 4), "!HZL"); // small inputs go to LZH

    TLzMemoryStream repetitive(std::string(98304, 'a'));
    repetitive.SetPosition(0);
    lz.InputStream = &repetitive;
    EXPECT_EQ(lz.Advise(), TCompressMode::Fast);
    // Advise must leave the input position where it found it, so a later Compress reads from byte
    // 0.
    EXPECT_EQ(repetitive.Position(), 0);

    TLzMemoryStream random(RandomBytes(200000));
    lz.InputStream = &random;
    EXPECT_EQ(lz.Advise(), TCompressMode::Good);
}

using LzFileTest = FileUtilsFixture;

TEST_F(LzFileTest, FileModeRoundTripsAndLeavesNoOutputOnFailure) {
    const std::string text = Text(70000);
    machine_.MakeFile("D/in.txt", text);
    Tlzrw1 lz(nullptr);
    lz.CompressMode = TCompressMode::Fast;
    lz.InputFile = "D:\\in.txt";
    lz.OutputFile = "D:\\in.lz";
    // More than 8 bytes means at least one block after the header.
    EXPECT_GT(lz.Compress(), 8);
    lz.InputFile = "D:\\in.lz";
    lz.OutputFile = "D:\\out.txt";
    EXPECT_EQ(lz.Decompress(), 70000);
    EXPECT_EQ(machine_.ReadFile("D/out.txt"), text);

    machine_.MakeFile("D/bad.lz", "not a compressed file");
    lz.InputFile = "D:\\bad.lz";
    try {
        lz.Decompress();
        ADD_FAILURE() << "no error";
    } catch (const ELzrw1Exception& e) {
        EXPECT_EQ(e.Message(),
                  "D:\\bad.lz : Lzrw1 decompression : this file has no valid header !");
    }
    EXPECT_EQ(machine_.ReadFile("D/out.txt"), text); // an existing output is kept

    const std::string packed = machine_.ReadFile("D/in.lz");
    // Dropping the last 100 bytes passes the header check but fails mid-stream; the partial output
    // file must then be removed.
    machine_.MakeFile("D/cut.lz", packed.substr(0, packed.size() - 100));
    lz.InputFile = "D:\\cut.lz";
    lz.OutputFile = "D:\\cut.txt";
    EXPECT_THROW(lz.Decompress(), ELzrw1Exception);
    EXPECT_FALSE(FileExists("D:\\cut.txt"));

    lz.InputFile = "D:\\missing.txt";
    try {
        lz.Compress();
        ADD_FAILURE() << "no error";
    } catch (const ELzrw1Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Lzrw1 (de)compression : Failed to open input file : D:\\missing.txt");
    }
}

} // namespace
