/*
 * Tests TQLMCompressedBLOBStream, which stores a value in an underlying TQLMStream as a chain of
 * blocks, each a 20-byte header followed by its compressed data. A descriptor records algorithm,
 * mode, block size, start position, sizes and block count. Passing true as the third constructor
 * argument creates a value; false reopens one from a saved descriptor, and the last argument
 * allows tolerating damage. The tests cover appending across blocks, reads across boundaries,
 * zero-filled gaps, truncation, blocks that zlib and bzip2 inflate directly, error codes for
 * damaged or short storage, the uncompressed caNone window, and the QLMCompression buffer
 * functions.
 */
#include "dbengine/base/TQLMCompressedBLOBStream.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed gives the same bytes for the same n and seed.
Bytes Content(size_t n, unsigned seed = 1) {
    // Compressible but not trivial: words with random numbers.
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        std::string w =
            "fix " + std::to_string(rng() % 1000) + " alt " + std::to_string(rng() % 50) + ";";
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

// Only algorithm, mode and block size are set; every other field keeps the descriptor's defaults.
TQLMCompressedBLOBDescriptor NewDescriptor(uint8_t algorithm, uint8_t mode, int32_t blockSize) {
    TQLMCompressedBLOBDescriptor d;
    d.CompressionAlgorithm = algorithm;
    d.CompressionMode = mode;
    d.BlockSize = blockSize;
    return d;
}

Bytes ReadAllBytes(TQLMStream& s) {
    // Reads the whole stream from position 0 and expects a single Read to return every byte.
    Bytes out(size_t(s.GetSize()));
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out.data(), int32_t(out.size())), int32_t(out.size()));
    return out;
}

struct Algo {
    uint8_t algorithm, mode;
};
// zlib at level 0 stores data rather than shrinking it, which is why the compression-rate check
// skips that pair.
const Algo kAlgorithms[] = {{caZlib, 6}, {caZlib, 0}, {caBzip, 9}, {caPPM, 2}};

TEST(TQLMCompressedBLOBStream, BlocksAppendAndReadAcrossBoundaries) {
    for (auto [algorithm, mode] : kAlgorithms) {
        TQLMMemoryStream under;
        TQLMCompressedBLOBStream blob(under, NewDescriptor(algorithm, mode, 102400), true, false);
        Bytes data = Content(250100);
        // 250000 bytes at 102400 per block give 102400 + 102400 + 45200, three blocks.
        ASSERT_EQ(blob.Write(data.data(), 250000), 250000);
        ASSERT_EQ(blob.BlockCount(), 3);
        EXPECT_EQ(blob.BlockHeader(0).UncompressedSize, 102400);
        EXPECT_EQ(blob.BlockHeader(2).UncompressedSize, 45200);
        // The 100 new bytes go into the partial last block, taking it from 45200 to 45300 without
        // a fourth block.
        ASSERT_EQ(blob.Write(data.data() + 250000, 100), 100);
        EXPECT_EQ(blob.BlockCount(), 3);
        EXPECT_EQ(blob.BlockHeader(2).UncompressedSize, 45300);
        EXPECT_EQ(blob.Descriptor().UncompressedSize, 250100);
        EXPECT_EQ(blob.Descriptor().BlockCount, 3);
        EXPECT_EQ(blob.GetCompressedSize(), under.GetSize());
        for (int i = 0; i < 3; ++i) {
            const auto& h = blob.BlockHeader(i);
            // Each block's distance to the next is its compressed size plus the 20-byte header.
            EXPECT_EQ(h.Distance, h.CompressedSize + 20);
        }
        EXPECT_TRUE(ReadAllBytes(blob) == data) << int(algorithm);

        // Reads that straddle block boundaries.
        for (int64_t start : {int64_t(102399), int64_t(204790), int64_t(0), int64_t(250090)}) {
            // 102399 crosses the first boundary by one byte and 204790 the second; 250090 reads
            // only the last 10 bytes, since the piece is min(30, 250100 - start).
            Bytes piece(size_t(std::min<int64_t>(30, 250100 - start)));
            blob.SetPosition(start);
            ASSERT_EQ(blob.Read(piece.data(), int32_t(piece.size())), int32_t(piece.size()));
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + long(start)));
        }
        blob.SetPosition(250100);
        uint8_t byte;
        // A read at the end returns 0 bytes.
        EXPECT_EQ(blob.Read(&byte, 1), 0);

        // The owner reopens the stored value from its descriptor.
        TQLMCompressedBLOBStream again(under, blob.Descriptor(), false, false);
        EXPECT_EQ(again.GetSize(), 250100);
        EXPECT_TRUE(ReadAllBytes(again) == data);
        if (algorithm != caZlib || mode != 0) {
            EXPECT_GT(blob.CompressionRate(), 50.0);
        }
    }
}

TEST(TQLMCompressedBLOBStream, NewBlobTakesModeBlockSizeAndDescriptorRoundTrips) {
    TQLMMemoryStream under;
    TQLMCompressedBLOBStream blob(under, NewDescriptor(caZlib, 5, 0), true, false);
    // A block size of 0 takes the mode's default: 1048576 for mode 5.
    EXPECT_EQ(blob.Descriptor().BlockSize, 1048576);
    EXPECT_EQ(blob.BlockSize(), 1048576);
    uint8_t raw[32];
    TQLMCompressedBLOBDescriptor d = blob.Descriptor();
    d.StartPosition = 77;
    d.SaveTo(raw);
    auto back = TQLMCompressedBLOBDescriptor::LoadFrom(raw);
    EXPECT_EQ(back.BlockSize, 1048576);
    EXPECT_EQ(back.StartPosition, 77);
    EXPECT_EQ(back.CompressionAlgorithm, caZlib);
    EXPECT_EQ(back.CompressionMode, 5);
    // SaveTo fills the 32-byte buffer, and raw[30] is expected to be zero.
    EXPECT_EQ(raw[30], 0);
    EXPECT_EQ(DefaultCompressedBlockSize(0), 102400);
    EXPECT_EQ(DefaultCompressedBlockSize(3), 524288);
    EXPECT_EQ(DefaultCompressedBlockSize(9), 1572864);
}

TEST(TQLMCompressedBLOBStream, WritesOnlyAppendAndGapsAreZero) {
    TQLMMemoryStream under;
    TQLMCompressedBLOBStream blob(under, NewDescriptor(caZlib, 6, 1024), true, false);
    // Seeking past the end and then writing leaves a 1000-byte gap that reads back as zeros.
    blob.Seek(1000, TQLMSeekOrigin::Beginning);
    Bytes ten(10, 0x5A);
    ASSERT_EQ(blob.Write(ten.data(), 10), 10);
    EXPECT_EQ(blob.GetSize(), 1010);
    Bytes all = ReadAllBytes(blob);
    EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 1000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(all[1005], 0x5A);

    int64_t before = under.GetSize();
    blob.SetPosition(0);
    // A write before the end is refused: it returns 0 and leaves the underlying stream untouched.
    EXPECT_EQ(blob.Write(ten.data(), 10), 0);
    EXPECT_EQ(under.GetSize(), before);
    EXPECT_TRUE(ReadAllBytes(blob) == all);

    // Growing by SetSize appends zeros in block pieces.
    blob.SetSize(5000);
    // 5000 bytes at 1024 per block need 5 blocks, the last holding 904 bytes.
    EXPECT_EQ(blob.BlockCount(), 5);
    all.resize(5000, 0);
    EXPECT_TRUE(ReadAllBytes(blob) == all);
}

TEST(TQLMCompressedBLOBStream, TruncationKeepsWholeBlocksAndCutsThePartOne) {
    for (auto [algorithm, mode] : kAlgorithms) {
        Bytes data = Content(250000, 3);
        TQLMMemoryStream under;
        TQLMCompressedBLOBStream blob(under, NewDescriptor(algorithm, mode, 102400), true, false);
        blob.Write(data.data(), 250000);
        // Cutting to 150000 keeps the first block and rewrites the second as 150000 - 102400 =
        // 47600 bytes; the third is dropped.
        blob.SetSize(150000);
        ASSERT_EQ(blob.BlockCount(), 2);
        EXPECT_EQ(blob.BlockHeader(1).UncompressedSize, 47600);
        const auto& h1 = blob.BlockHeader(1);
        // The underlying stream now ends right after the two kept blocks.
        EXPECT_EQ(under.GetSize(), blob.BlockHeader(0).Distance + h1.Distance);
        Bytes back = ReadAllBytes(blob);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin())) << int(algorithm);

        TQLMMemoryStream under2;
        TQLMCompressedBLOBStream blob2(under2, NewDescriptor(algorithm, mode, 102400), true, false);
        blob2.Write(data.data(), 250000);
        int64_t length = under2.GetSize();
        blob2.SetPosition(240000);
        // 204800 is exactly two whole blocks, so neither is rewritten; the underlying size stays
        // unchanged, and the position, past the new end, moves back to 204800.
        blob2.SetSize(204800);
        EXPECT_EQ(blob2.BlockCount(), 2);
        EXPECT_EQ(under2.GetSize(), length);
        EXPECT_EQ(blob2.Position(), 204800);
        // Appending after a cut at a block boundary goes behind the last kept block.
        ASSERT_EQ(blob2.Write(data.data() + 204800, 45200), 45200);
        // Reopened from its descriptor, the value reads back as the original 250000 bytes.
        TQLMCompressedBLOBStream reopened(under2, blob2.Descriptor(), false, false);
        EXPECT_TRUE(ReadAllBytes(reopened) == data);
    }
}

TEST(TQLMCompressedBLOBStream, BlocksInflateWithTheLibrariesThemselves) {
    Bytes data = Content(50000, 4);
    for (uint8_t algorithm : {caZlib, caBzip}) {
        TQLMMemoryStream under;
        TQLMCompressedBLOBStream blob(under, NewDescriptor(algorithm, 9, 65536), true, false);
        blob.Write(data.data(), int32_t(data.size()));
        const auto& h = blob.BlockHeader(0);
        // The header's CRC-32 covers the uncompressed bytes.
        EXPECT_EQ(h.Crc32, CalcCrc32(0, data.data(), data.size()));
        Bytes stored(size_t(under.GetSize()));
        under.SetPosition(0);
        under.Read(stored.data(), int32_t(stored.size()));
        Bytes out(data.size());
        if (algorithm == caZlib) {
            uLongf n = uLongf(out.size());
            // The block's data starts right after its 20-byte header in zlib's own format, so
            // plain uncompress inflates it.
            ASSERT_EQ(uncompress(out.data(), &n, stored.data() + 20, uLong(h.CompressedSize)),
                      Z_OK);
            out.resize(n);
        } else {
            unsigned n = unsigned(out.size());
            // The bzip2 block likewise decompresses with BZ2_bzBuffToBuffDecompress alone.
            ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                                 reinterpret_cast<char*>(stored.data() + 20),
                                                 unsigned(h.CompressedSize), 0, 0),
                      BZ_OK);
            out.resize(n);
        }
        EXPECT_TRUE(out == data);
    }
}

// Builds a stored BLOB (one block by default) and returns the underlying bytes and the
// descriptor.
std::pair<Bytes, TQLMCompressedBLOBDescriptor> Stored(uint8_t algorithm, const Bytes& data,
                                                      int32_t blockSize = 65536) {
    TQLMMemoryStream under;
    // Mode 6 always; the default 65536 block size keeps a 40000-byte value in one block.
    TQLMCompressedBLOBStream blob(under, NewDescriptor(algorithm, 6, blockSize), true, false);
    blob.Write(data.data(), int32_t(data.size()));
    Bytes stored(size_t(under.GetSize()));
    under.SetPosition(0);
    under.Read(stored.data(), int32_t(stored.size()));
    return {stored, blob.Descriptor()};
}

int ReadError(const Bytes& stored, const TQLMCompressedBLOBDescriptor& d, bool tolerate = false) {
    // Opens and reads to the end inside CodeOf; an intact value yields 0, so any other result is
    // the code of the error raised.
    return CodeOf([&] {
        TQLMMemoryStream under;
        under.Write(stored.data(), int32_t(stored.size()));
        TQLMCompressedBLOBStream blob(under, d, false, tolerate);
        Bytes out(4096);
        // Reads until Read returns 0, so every block gets decoded.
        while (blob.Read(out.data(), int32_t(out.size())) > 0) {
        }
    });
}

TEST(TQLMCompressedBLOBStream, DamagedBlocksRaiseBeforeReturningBytes) {
    Bytes data = Content(40000, 5);
    for (uint8_t algorithm : {caZlib, caBzip, caPPM}) {
        auto [stored, d] = Stored(algorithm, data);
        EXPECT_EQ(ReadError(stored, d), 0);

        Bytes flipped = stored;
        // Flips a bit in the middle of the compressed data; which check notices depends on the
        // algorithm, hence three accepted codes.
        flipped[20 + (stored.size() - 20) / 2] ^= 0x40;
        int code = ReadError(flipped, d);
        EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << code;

        Bytes badCrc = stored;
        // Changing only the CRC field at header offset 8 gives 10089.
        badCrc[8] ^= 1;
        EXPECT_EQ(ReadError(badCrc, d), 10089);

        // A header that claims more than the block size is refused before allocating.
        Bytes huge = stored;
        // The uncompressed size at offset 4 is set far above the 65536 block size.
        StoreLE32(huge.data() + 4, 0x7FFFFFF0u);
        EXPECT_EQ(ReadError(huge, d), 10088);
        // One that claims no bytes or fewer than none is refused when the
        // headers load, also by a tolerant reader: a size summed from it
        // made a later SetSize extend the value without end.
        for (const uint32_t claimed : {0u, 0x80000000u, 0xFFFFFF00u}) {
            Bytes negative = stored;
            StoreLE32(negative.data() + 4, claimed);
            for (const bool tolerate : {false, true})
                EXPECT_EQ(ReadError(negative, d, tolerate), 10088) << claimed << " " << tolerate;
        }
        Bytes shorter = stored;
        // Claiming one byte fewer than the 40000 actually stored gives 10087.
        StoreLE32(shorter.data() + 4, 39999);
        EXPECT_EQ(ReadError(shorter, d), 10087);

        // Compressed size and distance that point past the stream.
        Bytes far = stored;
        // The compressed size at offset 0 and the distance at offset 12 are kept consistent with
        // each other (distance = size + 20) while pointing past the stream.
        StoreLE32(far.data(), 0x7FFFFFF0u);
        StoreLE32(far.data() + 12, 0x7FFFFFF0u + 20);
        EXPECT_EQ(ReadError(far, d), 10083);
        Bytes inconsistent = stored;
        // A distance of 99 disagrees with the compressed size plus 20.
        StoreLE32(inconsistent.data() + 12, 99);
        EXPECT_EQ(ReadError(inconsistent, d), 10083);
        // A distance that cannot be added to the position of a later block.
        auto [twoBlocks, d2] = Stored(algorithm, data, 30000);
        // With 30000-byte blocks the 40000 bytes form two blocks, and the first header's distance
        // locates the second header.
        const size_t second = size_t(LoadLE32(twoBlocks.data() + 12));
        StoreLE32(twoBlocks.data() + second + 12, 0xFFFFFFFEu);
        // The second header gets huge values at offsets 12 and 16, which must give 10083 like the
        // other bad distances.
        StoreLE32(twoBlocks.data() + second + 16, 0x7FFFFFFFu);
        EXPECT_EQ(ReadError(twoBlocks, d2), 10083);
    }
}

TEST(TQLMCompressedBLOBStream, ShortUnderlyingStream) {
    Bytes data = Content(30000, 6);
    auto [stored, d] = Stored(caZlib, data);
    // 10 bytes cannot hold a 20-byte header, giving 10082; losing only the last 5 data bytes gives
    // 10083 instead.
    Bytes cut(stored.begin(), stored.begin() + 10);
    EXPECT_EQ(ReadError(cut, d), 10082);
    Bytes cutData(stored.begin(), stored.end() - 5);
    EXPECT_EQ(ReadError(cutData, d), 10083);

    TQLMMemoryStream under;
    under.Write(cut.data(), int32_t(cut.size()));
    // A tolerant reader of the cut bytes opens with no usable block: size 0 and block count 0.
    TQLMCompressedBLOBStream tolerant(under, d, false, true);
    EXPECT_EQ(tolerant.GetSize(), 0);
    EXPECT_EQ(tolerant.Descriptor().BlockCount, 0);
}

TEST(TQLMCompressedBLOBStream, PlainWindowWithoutCompression) {
    TQLMMemoryStream under;
    Bytes prefix(16, 0xEE);
    under.Write(prefix.data(), 16);
    // caNone keeps bytes as they are, from StartPosition 16 onward, behind 16 prefix bytes it
    // leaves alone.
    TQLMCompressedBLOBDescriptor d = NewDescriptor(caNone, 0, 0);
    d.StartPosition = 16;
    TQLMCompressedBLOBStream blob(under, d, true, false);
    Bytes data = Content(3000, 7);
    ASSERT_EQ(blob.Write(data.data(), 3000), 3000);
    EXPECT_EQ(blob.GetSize(), 3000);
    // 3000 data bytes after the 16-byte prefix.
    EXPECT_EQ(under.GetSize(), 3016);
    EXPECT_TRUE(ReadAllBytes(blob) == data);
    // 10 back from the end of 3000 is 2990.
    blob.Seek(-10, TQLMSeekOrigin::End);
    EXPECT_EQ(blob.Position(), 2990);
    blob.SetSize(100);
    // Shrinking to 100 cuts the underlying stream to 16 + 100 bytes.
    EXPECT_EQ(under.GetSize(), 116);
    EXPECT_EQ(blob.Descriptor().UncompressedSize, 100);

    TQLMCompressedBLOBDescriptor tooLong = d;
    tooLong.UncompressedSize = 5000;
    // The descriptor claims 5000 bytes where only 100 are stored: a strict open raises 10081,
    // while a tolerant one keeps 5000 as its size.
    EXPECT_EQ(CodeOf([&] { TQLMCompressedBLOBStream s(under, tooLong, false, false); }), 10081);
    TQLMCompressedBLOBStream tolerant(under, tooLong, false, true);
    EXPECT_EQ(tolerant.GetSize(), 5000);
}

TEST(QLMCompression, NamesModesAndBounds) {
    EXPECT_EQ(StrToCompressionAlgorithm("zlib"), caZlib);
    // Name lookup ignores case, an unknown name gives caNone, and names come back in upper case.
    EXPECT_EQ(StrToCompressionAlgorithm("Bzip"), caBzip);
    EXPECT_EQ(StrToCompressionAlgorithm("PPM"), caPPM);
    EXPECT_EQ(StrToCompressionAlgorithm("lzma"), caNone);
    EXPECT_EQ(CompressionAlgorithmToStr(caBzip), "BZIP");
    Bytes data = Content(1000);
    Bytes out;
    // Mode 0 is refused for bzip and PPM, though zlib accepts 0 as in kAlgorithms; caNone and
    // empty input are refused too.
    EXPECT_FALSE(CompressBuffer(caBzip, 0, data.data(), data.size(), out));
    EXPECT_FALSE(CompressBuffer(caPPM, 0, data.data(), data.size(), out));
    EXPECT_FALSE(CompressBuffer(caNone, 5, data.data(), data.size(), out));
    EXPECT_FALSE(CompressBuffer(caZlib, 5, data.data(), 0, out));
    for (uint8_t algorithm : {caZlib, caBzip, caPPM}) {
        ASSERT_TRUE(CompressBuffer(algorithm, 3, data.data(), data.size(), out));
        Bytes back;
        EXPECT_TRUE(DecompressBuffer(algorithm, out.data(), out.size(), back, 1000));
        EXPECT_TRUE(back == data);
        // More than the expected size is a failure, not a larger buffer.
        EXPECT_FALSE(DecompressBuffer(algorithm, out.data(), out.size(), back, 999));
        EXPECT_TRUE(back.empty());
        // Unknown size: grows as needed.
        EXPECT_TRUE(DecompressBuffer(algorithm, out.data(), out.size(), back, 0) ||
                    algorithm == caPPM);
        // Truncated input fails.
        EXPECT_FALSE(DecompressBuffer(algorithm, out.data(), out.size() / 2, back, 1000));
    }
}

// zlib's streams are kept from value to value: each value, whatever came
// before it (another level, an inflation cut short), compresses to the
// bytes zlib's compress2 gives it alone, and inflates back.
TEST(QLMCompression, ZlibValuesComeOutAsFromAFreshStream) {
    const Bytes small = Content(300);
    const Bytes large = Content(5000);
    // The order 6, 1, 6, 9 changes the level between values and returns to one already used, and
    // each pass runs a cut-short inflation before the good one, so any state left in a reused
    // stream would show up as different bytes.
    for (int level : {6, 1, 6, 9}) {
        for (const Bytes* data : {&small, &large}) {
            Bytes out;
            ASSERT_TRUE(CompressBuffer(caZlib, uint8_t(level), data->data(), data->size(), out));
            // compressBound gives compress2 its worst-case room; the buffer is then cut to the
            // size actually written.
            uLongf size = compressBound(uLong(data->size()));
            Bytes fresh(size);
            ASSERT_EQ(compress2(fresh.data(), &size, data->data(), uLong(data->size()), level),
                      Z_OK);
            fresh.resize(size);
            EXPECT_TRUE(out == fresh) << level << " " << data->size();
            Bytes back;
            EXPECT_FALSE(DecompressBuffer(caZlib, out.data(), out.size() / 2, back, data->size()));
            EXPECT_TRUE(DecompressBuffer(caZlib, out.data(), out.size(), back, data->size()));
            EXPECT_TRUE(back == *data) << level << " " << data->size();
        }
    }
}

} // namespace
