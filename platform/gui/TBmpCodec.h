#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads and writes Windows bitmap files (BMP). Reading takes 1, 4, 8, 16, 24
// and 32 bits per pixel, uncompressed or RLE4/RLE8 (and bit fields for 16/32),
// bottom-up or top-down, with any of the usual info header sizes. Writing
// makes 1-bit (black and white) or 24-bit files with the 40-byte header.
//
// Every size and offset in the headers is checked against the data before it
// is used, and no image larger than MaxPixels is accepted: a corrupt, truncated
// or oversized file raises EInvalidGraphic and never allocates more than the
// image it claims (within that cap).
class TBmpCodec {
public:
    struct Image {
        int Width = 0;
        int Height = 0;
        int BitCount = 24;            // bits per pixel in the file it came from
        std::vector<uint32_t> Pixels; // 0x00RRGGBB, rows top to bottom
    };

    static constexpr int64_t MaxPixels = 16 * 1024 * 1024;
    static constexpr int MaxSide = 32768;

    static Image Decode(const uint8_t* data, size_t size);
    static Image Decode(const std::vector<uint8_t>& data) {
        return Decode(data.data(), data.size());
    }

    // `bitCount` 1 (pixels whose R+G+B exceed 382 become white) or 24.
    static std::vector<uint8_t> Encode(const Image& image, int bitCount);
};
