#pragma once

#include <cstdint>

// The 20 bytes (little-endian) in front of each compressed block:
//   0 compressed size (int32), 4 uncompressed size (int32),
//   8 CRC-32 of the uncompressed bytes (register from 0, no final inversion),
//  12 distance to the next header (int64, always 20 + compressed size)
struct TQLMCompressedBlockHeader {
    static constexpr std::int32_t kSize = 20;

    std::int32_t CompressedSize = 0;
    std::int32_t UncompressedSize = 0;
    std::uint32_t Crc32 = 0;
    std::int64_t Distance = 0;

    void SaveTo(std::uint8_t* bytes) const;
    static TQLMCompressedBlockHeader LoadFrom(const std::uint8_t* bytes);
};
