/*
 * Exercises TBmpCodec::Decode and Encode on bitmap files assembled byte by byte with BmpBuilder.
 * Decode is checked on 4-, 8- and 24-bit rows stored in either row order, on RLE8 and RLE4 streams
 * with their escape codes, and on the message it raises for each kind of corrupt header or stream.
 * Encode is checked by decoding its 1-bit and 24-bit output again. Decoded pixels are 0xRRGGBB
 * values listed top row first, whatever order the file stores them in.
 */
#include "platform/gui/TBmpCodec.h"

#include "platform/gui/GuiExceptions.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds a BMP file: 40-byte header, the given palette and pixel bytes.
struct BmpBuilder {
    // Defaults describe a 4x2 image. A negative Height marks a file whose rows are stored top row
    // first, as in the BMP format.
    int32_t Width = 4;
    int32_t Height = 2;
    uint16_t Bits = 8;
    // Follows the BMP codes: 0 is uncompressed, 1 is RLE8 and 2 is RLE4.
    uint32_t Compression = 0;
    std::vector<uint32_t> Palette;
    // Written unchanged after the palette. The builder adds no row padding, so callers must pass
    // rows that are already padded.
    std::vector<uint8_t> Data;

    // Writes the 14-byte file header and the 40-byte info header little-endian, then four bytes
    // per palette entry, then Data. The pixel offset is 54 plus the palette size, so with 16
    // entries it is 54 + 64 = 118.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto u16 = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        // Writes the low half first, which keeps the whole header little-endian.
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        const uint32_t offset = 54 + 4 * static_cast<uint32_t>(Palette.size());
        out.push_back('B');
        out.push_back('M');
        // The file size field is the pixel offset plus the length of Data.
        u32(offset + static_cast<uint32_t>(Data.size()));
        u32(0);
        u32(offset);
        u32(40);
        u32(static_cast<uint32_t>(Width));
        u32(static_cast<uint32_t>(Height));
        // One plane and the bit count, followed by compression, image size, two resolution fields,
        // the count of colours used (the palette length) and the count of important colours.
        u16(1);
        u16(Bits);
        u32(Compression);
        u32(static_cast<uint32_t>(Data.size()));
        u32(0);
        u32(0);
        u32(static_cast<uint32_t>(Palette.size()));
        u32(0);
        // An entry such as 0x00FF0000 written little-endian gives the bytes 00, 00, FF, 00, which
        // is the blue, green, red, reserved order of a BMP palette.
        for (uint32_t c : Palette)
            u32(c);
        out.insert(out.end(), Data.begin(), Data.end());
        return out;
    }
};

// Index 1 is red, 2 green, 3 blue and 4 white, so small index values in the test data stand for
// the test colours.
const std::vector<uint32_t> kPalette16 = {
    0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x111111, 0x222222, 0x333333,
    0x444444, 0x555555, 0x666666, 0x777777, 0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB};

} // namespace

TEST(BmpCodec, DecodesEachBitDepthBottomUpAndTopDown) {
    // The same 4x2 picture (top row R G B W, bottom row W B G R) in each layout.
    const std::vector<uint32_t> top = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const std::vector<uint32_t> bottom = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
    struct Case {
        std::string name;
        uint16_t bits;
        std::vector<uint8_t> topRow, bottomRow;
    };
    // 4-bit rows pack two pixels per byte, high nibble first, so 0x12 0x34 reads R G B W and two
    // zero bytes pad the row to four. 24-bit pixels are stored as blue, green, red, so red is 0,
    // 0, 0xFF, and a 12-byte row needs no padding.
    const std::vector<Case> cases = {
        {"4-bit", 4, {0x12, 0x34, 0, 0}, {0x43, 0x21, 0, 0}},
        {"8-bit", 8, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"24-bit",
         24,
         {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(c.name + (topDown ? " top-down" : " bottom-up"));
            BmpBuilder b;
            b.Bits = c.bits;
            if (c.bits <= 8)
                b.Palette = kPalette16;
            // Bottom-up files store the bottom row first, so only the stored order flips; the
            // decoded image is always expected top row first.
            b.Height = topDown ? -2 : 2;
            const auto& first = topDown ? c.topRow : c.bottomRow;
            const auto& second = topDown ? c.bottomRow : c.topRow;
            b.Data = first;
            b.Data.insert(b.Data.end(), second.begin(), second.end());
            const TBmpCodec::Image img = TBmpCodec::Decode(b.Build());
            ASSERT_EQ(img.Width, 4);
            ASSERT_EQ(img.Height, 2);
            EXPECT_EQ(img.BitCount, c.bits);
            EXPECT_EQ(std::vector<uint32_t>(img.Pixels.begin(), img.Pixels.begin() + 4), top);
            EXPECT_EQ(std::vector<uint32_t>(img.Pixels.begin() + 4, img.Pixels.end()), bottom);
        }
    }
}

TEST(BmpCodec, DecodesRle8AndRle4WithEscapes) {
    // Bottom row: run of 3 x index 1, absolute run (2, 3, 1) padded to a word,
    // then end of line;
    // top row: delta one pixel right, one pixel of index 4, end of bitmap.
    BmpBuilder rle8;
    rle8.Width = 6;
    rle8.Compression = 1;
    rle8.Palette = kPalette16;
    // 0, 3 opens an absolute run of three indexes, whose odd length needs one pad byte. 0, 0 ends
    // the line. 0, 2 is the delta escape followed by dx 1 and dy 0. 0, 1 ends the bitmap. Pixels
    // the stream never writes come out as 0.
    rle8.Data = {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 1, 4, 0, 1};
    TBmpCodec::Image img = TBmpCodec::Decode(rle8.Build());
    EXPECT_EQ(img.Pixels, (std::vector<uint32_t>{0, 0xFFFFFF, 0, 0, 0, 0, 0xFF0000, 0xFF0000,
                                                 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000}));

    // RLE4: a run of 4 pixels alternating 1 and 2, an absolute run of 3 nibbles
    // (3, 4, 1) padded to a word, end of line, then end of bitmap.
    BmpBuilder rle4;
    rle4.Width = 7;
    rle4.Bits = 4;
    rle4.Compression = 2;
    rle4.Palette = kPalette16;
    // 4, 0x12 is a run of four pixels taking nibbles 1 and 2 in turn. The absolute run of three
    // nibbles fills two bytes, already an even count, so no pad byte follows.
    rle4.Data = {4, 0x12, 0, 3, 0x34, 0x10, 0, 0, 0, 1};
    img = TBmpCodec::Decode(rle4.Build());
    // Only the bottom row is checked. It is the second row of the top-first output, so it starts
    // at index 7.
    EXPECT_EQ(std::vector<uint32_t>(img.Pixels.begin() + 7, img.Pixels.end()),
              (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                     0xFF0000}));
}

// A width of 9 needs 27 bytes per 24-bit row, padded to 28, and 2 bytes per 1-bit row, padded to
// 4. In the 1-bit file white stays white, while black and 0x123456 both come back as 0.
TEST(BmpCodec, WritesOneAndTwentyFourBitFilesThatReadBack) {
    TBmpCodec::Image img;
    img.Width = 9; // odd widths exercise row padding
    img.Height = 3;
    for (int i = 0; i < 27; ++i)
        img.Pixels.push_back(i % 3 == 0 ? 0xFFFFFF : (i % 3 == 1 ? 0x000000 : 0x123456));
    const TBmpCodec::Image colour = TBmpCodec::Decode(TBmpCodec::Encode(img, 24));
    EXPECT_EQ(colour.Pixels, img.Pixels);
    EXPECT_EQ(colour.BitCount, 24);

    const TBmpCodec::Image mono = TBmpCodec::Decode(TBmpCodec::Encode(img, 1));
    EXPECT_EQ(mono.BitCount, 1);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(mono.Pixels[i], i % 3 == 0 ? 0xFFFFFFu : 0u) << i;
}

TEST(BmpCodec, RejectsCorruptAndOversizedFiles) {
    BmpBuilder good;
    good.Palette = kPalette16;
    good.Data.assign(8, 1);
    const std::vector<uint8_t> base = good.Build();
    // Copies base and overwrites bytes little-endian at a header offset. The offsets used are 10
    // for the pixel offset, 14 header size, 18 width, 26 planes, 28 bit count, 30 compression and
    // 46 palette count.
    auto patched = [&](size_t at, uint32_t value, int bytes = 4) {
        std::vector<uint8_t> d = base;
        for (int i = 0; i < bytes; ++i)
            d[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return d;
    };
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
        std::string message;
    };
    BmpBuilder rleTopDown = good;
    // Compressed data with a negative height must be refused.
    rleTopDown.Compression = 1;
    rleTopDown.Height = -2;
    BmpBuilder rleNoEnd = good;
    rleNoEnd.Compression = 1;
    // 2, 1 draws two pixels and 0, 0 ends the line, but no 0, 1 follows, so the stream never ends
    // the bitmap.
    rleNoEnd.Data = {2, 1, 0, 0};
    BmpBuilder rleHuge = good;
    rleHuge.Compression = 1;
    rleHuge.Width = 30000;
    rleHuge.Height = 30000; // 900 M pixels from a few bytes: refused before allocating
    rleHuge.Data = {0, 1};
    const std::vector<Case> cases = {
        {"empty", {}, "signature"},
        {"not a bitmap", {'G', 'I', 'F', '8', '9', 'a'}, "signature"},
        {"truncated header", std::vector<uint8_t>(base.begin(), base.begin() + 30), "truncated"},
        {"truncated pixels", std::vector<uint8_t>(base.begin(), base.end() - 3), "truncated"},
        {"unknown header size", patched(14, 41), "header size"},
        {"zero width", patched(18, 0), "image size"},
        {"huge", patched(18, 100000), "too large"},
        {"two planes", patched(26, 2, 2), "plane"},
        {"bit count 7", patched(28, 7, 2), "bit count"},
        {"palette too big", patched(46, 300), "palette"},
        {"offset past end", patched(10, 100000), "offset"},
        {"unknown compression", patched(30, 9), "compression"},
        {"RLE top-down", rleTopDown.Build(), "RLE8"},
        {"RLE without end", rleNoEnd.Build(), "end-of-bitmap"},
        {"RLE huge", rleHuge.Build(), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A Decode call that returns counts as a failure. A thrown EInvalidGraphic passes only if
        // its message contains the case's word.
        try {
            TBmpCodec::Decode(c.data);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
