/*
 * Reads and writes Windows BMP data. Decode runs ReadHeader, which checks the signature, header
 * size, bit count, dimensions, compression and palette size. A Decoder then reads the palette and
 * either unpacks uncompressed rows or plays back RLE4/RLE8 codes, producing a top-down array of
 * 0x00RRGGBB pixels. Bytes are read through Reader, whose bounds check turns short data into
 * EInvalidGraphic through Fail. Encode writes the reverse: a 54-byte header, a two-colour palette
 * for 1-bit files, and bottom-up rows of 1 or 24 bits.
 */
#include "platform/gui/TBmpCodec.h"

#include "platform/gui/GuiExceptions.h"

#include <string>

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

[[noreturn]] void Fail(const std::string& what) {
    throw EInvalidGraphic("Bitmap image is not valid: " + what);
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    // Reads are little-endian, as every BMP field is.
    uint32_t U8(size_t at) const {
        Need(at, 1);
        return data_[at];
    }
    uint32_t U16(size_t at) const {
        Need(at, 2);
        return data_[at] | (data_[at + 1] << 8);
    }
    uint32_t U32(size_t at) const {
        Need(at, 4);
        // The top byte is widened before shifting so that the value is built in unsigned 32 bits.
        return data_[at] | (data_[at + 1] << 8) | (data_[at + 2] << 16) |
               (static_cast<uint32_t>(data_[at + 3]) << 24);
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    void Need(size_t at, size_t count) const {
        // Tests at > size first so that size_ - at cannot wrap; with size 10, Need(8, 4) fails
        // because 4 > 2.
        if (at > size_ || count > size_ - at)
            Fail("the file is truncated");
    }
    // Unchecked: callers call Need for the whole range first.
    const uint8_t* At(size_t at) const { return data_ + at; }

private:
    const uint8_t* data_;
    size_t size_;
};

struct Header {
    int32_t Width = 0;
    int32_t Height = 0; // positive: bottom-up
    uint32_t BitCount = 0;
    uint32_t Compression = kBiRgb;
    uint32_t ImageSize = 0;
    uint32_t ColorsUsed = 0;
    uint32_t Masks[3] = {0, 0, 0};
    // Where the palette starts; entries are 3 bytes after a 12-byte header and 4 bytes otherwise.
    size_t PaletteAt = 0;
    size_t PaletteEntrySize = 4;
    size_t PixelsAt = 0;
};

Header ReadHeader(const Reader& in) {
    if (in.Size() < 14 || in.U8(0) != 'B' || in.U8(1) != 'M')
        Fail("no bitmap file signature");
    Header h;
    // Offset 10 of the 14-byte file header holds where the pixels start, and offset 14 holds the
    // size of the info header that follows.
    h.PixelsAt = in.U32(10);
    const uint32_t infoSize = in.U32(14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 &&
        infoSize != 108 && infoSize != 124)
        Fail("unknown header size " + std::to_string(infoSize));
    // Once the whole info header is known to be present, every fixed offset inside it below is in
    // range.
    in.Need(14, infoSize);
    uint32_t planes;
    if (infoSize == 12) {
        // The 12-byte header stores unsigned 16-bit sizes, so its images are always bottom-up.
        h.Width = static_cast<int32_t>(in.U16(18));
        h.Height = static_cast<int32_t>(in.U16(20));
        planes = in.U16(22);
        h.BitCount = in.U16(24);
        h.PaletteEntrySize = 3;
    } else {
        h.Width = in.I32(18);
        h.Height = in.I32(22);
        planes = in.U16(26);
        h.BitCount = in.U16(28);
        h.Compression = in.U32(30);
        h.ImageSize = in.U32(34);
        h.ColorsUsed = in.U32(46);
    }
    h.PaletteAt = 14 + infoSize;
    if (planes != 1)
        Fail("plane count " + std::to_string(planes));
    if (h.BitCount != 1 && h.BitCount != 4 && h.BitCount != 8 && h.BitCount != 16 &&
        h.BitCount != 24 && h.BitCount != 32)
        Fail("unsupported bit count " + std::to_string(h.BitCount));
    // A negative height means top-down; INT32_MIN is rejected because negating it would overflow.
    if (h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN)
        Fail("image size " + std::to_string(h.Width) + " x " + std::to_string(h.Height));
    const int64_t height = h.Height < 0 ? -static_cast<int64_t>(h.Height) : h.Height;
    // The product is taken in 64 bits because, for example, 65535 x 65535 does not fit an int32.
    if (h.Width > TBmpCodec::MaxSide || height > TBmpCodec::MaxSide ||
        static_cast<int64_t>(h.Width) * height > TBmpCodec::MaxPixels)
        Fail("image too large (" + std::to_string(h.Width) + " x " + std::to_string(height) + ")");
    switch (h.Compression) {
    case kBiRgb:
        break;
    case kBiRle8:
        if (h.BitCount != 8 || h.Height < 0)
            Fail("RLE8 needs 8 bits per pixel, bottom-up");
        break;
    case kBiRle4:
        if (h.BitCount != 4 || h.Height < 0)
            Fail("RLE4 needs 4 bits per pixel, bottom-up");
        break;
    case kBiBitfields:
        if (h.BitCount != 16 && h.BitCount != 32)
            Fail("bit fields need 16 or 32 bits per pixel");
        // A 40-byte header has no room for the masks, so they sit right after it and move the
        // palette 12 bytes on. Larger headers hold the masks at the same offset 54, inside the
        // header.
        if (infoSize == 40) { // masks follow the header
            for (int i = 0; i < 3; ++i)
                h.Masks[i] = in.U32(54 + 4 * i);
            h.PaletteAt += 12;
        } else {
            for (int i = 0; i < 3; ++i)
                h.Masks[i] = in.U32(54 + 4 * i);
        }
        // Zero masks are refused because Shift would never end on one and Channel would divide by
        // zero.
        if (!h.Masks[0] || !h.Masks[1] || !h.Masks[2])
            Fail("empty colour bit field");
        break;
    default:
        Fail("unsupported compression " + std::to_string(h.Compression));
    }
    // ColorsUsed may not exceed what the bit count can index, such as 16 for 4 bits; deeper images
    // may list up to 256 colours.
    if (h.BitCount <= 8) {
        const uint32_t maxColors = 1u << h.BitCount;
        if (h.ColorsUsed > maxColors)
            Fail("palette of " + std::to_string(h.ColorsUsed) + " colours");
    } else if (h.ColorsUsed > 256) {
        Fail("palette of " + std::to_string(h.ColorsUsed) + " colours");
    }
    // Requiring PixelsAt >= PaletteAt keeps the palette room computed in ReadPalette from going
    // negative.
    if (h.PixelsAt < h.PaletteAt || h.PixelsAt > in.Size())
        Fail("pixel data offset out of range");
    return h;
}

std::vector<uint32_t> ReadPalette(const Reader& in, const Header& h) {
    std::vector<uint32_t> palette;
    if (h.BitCount > 8)
        return palette;
    // A ColorsUsed of 0 means the full palette of 2^BitCount colours.
    uint32_t count = h.ColorsUsed ? h.ColorsUsed : (1u << h.BitCount);
    // Some writers leave less room than the full palette: take what fits.
    const size_t room = (h.PixelsAt - h.PaletteAt) / h.PaletteEntrySize;
    // Example: with the palette at 54, pixels at 62 and 4-byte entries, there is room for 2
    // colours even if 16 are declared.
    if (count > room)
        count = static_cast<uint32_t>(room);
    if (count == 0)
        Fail("missing colour palette");
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = h.PaletteAt + i * h.PaletteEntrySize;
        // Entries are stored blue, green, red; this turns them into 0x00RRGGBB and ignores any
        // fourth byte.
        palette.push_back((in.U8(at + 2) << 16) | (in.U8(at + 1) << 8) | in.U8(at));
    }
    return palette;
}

// Gives the bit position of the lowest set bit of mask; mask must not be zero.
int Shift(uint32_t mask) {
    int s = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales a masked field to 0..255: with mask 0x7C00, a field of 31 gives 255, and a field of 16
// gives 16 * 255 / 31 = 131.
uint32_t Channel(uint32_t value, uint32_t mask) {
    const int s = Shift(mask);
    const uint32_t max = mask >> s;
    return ((value & mask) >> s) * 255 / max;
}

class Decoder {
public:
    // Keeps references to the reader and header, which Decode holds for the whole call. The
    // palette is read here, so a missing palette fails before any pixel is decoded.
    Decoder(const Reader& in, const Header& h)
        : in_(in), h_(h), height_(h.Height < 0 ? -h.Height : h.Height),
          palette_(ReadPalette(in, h)) {
        image_.Width = h.Width;
        image_.Height = height_;
        image_.BitCount = static_cast<int>(h.BitCount);
    }

    TBmpCodec::Image Run() {
        if (h_.Compression == kBiRle8 || h_.Compression == kBiRle4) {
            // RLE can skip pixels with deltas or early line ends, so every pixel starts as palette
            // entry 0.
            image_.Pixels.assign(static_cast<size_t>(h_.Width) * height_, Entry(0));
            DecodeRle(h_.Compression == kBiRle4);
        } else {
            DecodeRows();
        }
        return std::move(image_);
    }

private:
    // An index past the end of the palette gives black rather than failing.
    uint32_t Entry(uint32_t index) const { return index < palette_.size() ? palette_[index] : 0; }
    // File row r (0 = first stored) is image row Row(r).
    int Row(int fileRow) const { return h_.Height > 0 ? height_ - 1 - fileRow : fileRow; }

    void DecodeRows() {
        // Each stored row is padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits,
        // rounded up to 96 bits, so 12 bytes.
        const uint64_t stride = ((static_cast<uint64_t>(h_.Width) * h_.BitCount + 31) / 32) * 4;
        // The whole pixel area is checked at once because the rows are then read through the
        // unchecked At.
        in_.Need(h_.PixelsAt, static_cast<size_t>(stride * height_));
        image_.Pixels.resize(static_cast<size_t>(h_.Width) * height_);
        for (int r = 0; r < height_; ++r) {
            const uint8_t* row = in_.At(h_.PixelsAt + static_cast<size_t>(stride) * r);
            uint32_t* out = &image_.Pixels[static_cast<size_t>(Row(r)) * h_.Width];
            for (int x = 0; x < h_.Width; ++x)
                out[x] = PixelAt(row, x);
        }
    }

    uint32_t PixelAt(const uint8_t* row, int x) const {
        switch (h_.BitCount) {
        case 1:
            // Bits are packed most significant first, so pixel 0 is the top bit of byte 0.
            return Entry((row[x >> 3] >> (7 - (x & 7))) & 1);
        case 4:
            // Two pixels share each byte, the first in the high nibble.
            return Entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
        case 8:
            return Entry(row[x]);
        case 16: {
            const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            if (h_.Compression == kBiBitfields)
                return (Channel(v, h_.Masks[0]) << 16) | (Channel(v, h_.Masks[1]) << 8) |
                       Channel(v, h_.Masks[2]);
            // Without bit fields, 16-bit pixels are 5-5-5 with the top bit unused.
            return (Channel(v, 0x7C00) << 16) | (Channel(v, 0x03E0) << 8) | Channel(v, 0x001F);
        }
        case 24:
            return (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
        // Only 32-bit pixels reach this case, since ReadHeader accepts no other depth; without
        // masks the fourth byte is dropped.
        default: {
            const uint32_t v = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                               (static_cast<uint32_t>(row[4 * x + 3]) << 24);
            if (h_.Compression == kBiBitfields)
                return (Channel(v, h_.Masks[0]) << 16) | (Channel(v, h_.Masks[1]) << 8) |
                       Channel(v, h_.Masks[2]);
            return v & 0xFFFFFF;
        }
        }
    }

    void Put(int x, int fileRow, uint32_t index) {
        // Pixels past the right or top edge are dropped, as Windows does.
        if (x < 0 || x >= h_.Width || fileRow < 0 || fileRow >= height_)
            return;
        image_.Pixels[static_cast<size_t>(Row(fileRow)) * h_.Width + x] = Entry(index);
    }

    void DecodeRle(bool four) {
        // Reading stops at the declared image size when that size is set and ends before the data
        // does.
        size_t end = in_.Size();
        if (h_.ImageSize && h_.ImageSize < end - h_.PixelsAt)
            end = h_.PixelsAt + h_.ImageSize;
        size_t at = h_.PixelsAt;
        int x = 0, row = 0;
        // Every code byte is fetched here, so data that runs out before an end-of-bitmap code
        // throws.
        auto next = [&]() -> uint32_t {
            if (at >= end)
                Fail("RLE data ends without an end-of-bitmap code");
            return in_.U8(at++);
        };
        while (true) {
            const uint32_t count = next();
            const uint32_t value = next();
            // An encoded run gives count pixels of value; in RLE4 the two nibbles alternate, so
            // count 5 with 0x12 gives 1, 2, 1, 2, 1.
            if (count > 0) {
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t index = four ? ((i & 1) ? (value & 0xF) : (value >> 4)) : value;
                    Put(x++, row, index);
                }
                continue;
            }
            if (value == 0) { // end of line
                x = 0;
                ++row;
            } else if (value == 1) { // end of bitmap
                return;
            } else if (value == 2) { // delta
                // Delta offsets are unsigned, so a delta only moves right and on to later rows.
                x += static_cast<int>(next());
                row += static_cast<int>(next());
            } else { // absolute run of `value` pixels, padded to a 16-bit boundary
                // RLE4 packs two pixels into each byte, so an absolute run of 5 takes 3 bytes.
                const uint32_t bytes = four ? (value + 1) / 2 : value;
                if (bytes > end - at)
                    Fail("RLE data ends inside an absolute run");
                for (uint32_t i = 0; i < value; ++i) {
                    const uint32_t byte = in_.U8(at + (four ? i / 2 : i));
                    const uint32_t index = four ? ((i & 1) ? (byte & 0xF) : (byte >> 4)) : byte;
                    Put(x++, row, index);
                }
                // Runs are padded to an even byte count: an RLE8 run of 3 advances 4 bytes, and an
                // RLE4 run of 5 also advances 4.
                at += bytes + (bytes & 1);
            }
            // A row equal to height_ is still allowed, so a final end-of-line before end-of-bitmap
            // is accepted; Put drops any pixels placed there.
            if (row > height_)
                Fail("RLE data runs past the last row");
        }
    }

    const Reader& in_;
    const Header& h_;
    int height_;
    std::vector<uint32_t> palette_;
    TBmpCodec::Image image_;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

TBmpCodec::Image TBmpCodec::Decode(const uint8_t* data, size_t size) {
    const Reader in(data, size);
    const Header header = ReadHeader(in);
    // The Decoder is a temporary, so its references to in and header are used only within this
    // statement.
    return Decoder(in, header).Run();
}

std::vector<uint8_t> TBmpCodec::Encode(const Image& image, int bitCount) {
    if (bitCount != 1 && bitCount != 24)
        throw EInvalidGraphic("Bitmaps are written with 1 or 24 bits per pixel, not " +
                              std::to_string(bitCount));
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height)
        throw EInvalidGraphic("Cannot write an empty bitmap");
    // Rows are padded to 4 bytes, so 10 pixels take 4 bytes at 1 bit and 32 bytes at 24 bits.
    const uint32_t stride = ((static_cast<uint32_t>(image.Width) * bitCount + 31) / 32) * 4;
    const uint32_t paletteSize = bitCount == 1 ? 8 : 0;
    // A 14-byte file header and a 40-byte info header come first, then an 8-byte palette for 1-bit
    // files, so the pixels start at 62 for 1 bit and 54 for 24.
    const uint32_t offset = 14 + 40 + paletteSize;
    const uint32_t imageSize = stride * static_cast<uint32_t>(image.Height);
    std::vector<uint8_t> out;
    out.reserve(offset + imageSize);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.Width));
    // A positive height marks the rows as bottom-up, which is why the loop below writes the last
    // row first.
    Put32(out, static_cast<uint32_t>(image.Height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bitCount));
    Put32(out, kBiRgb);
    Put32(out, imageSize);
    Put32(out, 3780); // 96 dpi in pixels per metre
    Put32(out, 3780);
    // The colours-used field is 2 for the black and white palette, and 0 for 24 bits, which has no
    // palette.
    Put32(out, bitCount == 1 ? 2 : 0);
    Put32(out, 0);
    if (bitCount == 1) {
        Put32(out, 0x000000);
        Put32(out, 0xFFFFFF);
    }
    std::vector<uint8_t> row(stride);
    for (int r = image.Height - 1; r >= 0; --r) {
        // The row is cleared each time, so padding bytes are zero and unset 1-bit pixels stay
        // black at index 0.
        std::fill(row.begin(), row.end(), 0);
        const uint32_t* in = &image.Pixels[static_cast<size_t>(r) * image.Width];
        for (int x = 0; x < image.Width; ++x) {
            const uint32_t p = in[x];
            if (bitCount == 1) {
                const uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                // This uses the same threshold as qtglue::ToMono, where a channel sum over 382 is
                // white: 0x808080 (sum 384) is white and 0x7F7F7F (sum 381) is black.
                if (sum > 382)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                // Bytes go out blue, green, red, the reverse of the order in 0x00RRGGBB.
                row[3 * x] = static_cast<uint8_t>(p);
                row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}
