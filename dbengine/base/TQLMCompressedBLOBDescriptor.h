#pragma once

#include <cstddef>
#include <cstdint>

class TQLMFieldDef;

// What the owner of a compressed BLOB keeps beside its bytes (32 bytes, little-endian):
//   0 block size (int32, uncompressed bytes in every block but the last)
//   4 block count (int64), 12 uncompressed size (int64),
//  20 start position in the underlying stream (int64),
//  28 algorithm, 29 mode, 30..31 unused
struct TQLMCompressedBLOBDescriptor {
    static constexpr std::size_t kSize = 32;

    std::int32_t BlockSize = 0;
    std::int64_t BlockCount = 0;
    std::int64_t UncompressedSize = 0;
    std::int64_t StartPosition = 0;
    std::uint8_t CompressionAlgorithm = 0;
    std::uint8_t CompressionMode = 0;

    // The settings a column stores its values with (block size, algorithm,
    // mode), unchecked.
    static TQLMCompressedBLOBDescriptor SettingsOf(const TQLMFieldDef& def) noexcept;
    // Whether values stored with these settings are stored so with `other`'s.
    bool SameSettingsAs(const TQLMCompressedBLOBDescriptor& other) const noexcept {
        return BlockSize == other.BlockSize && CompressionAlgorithm == other.CompressionAlgorithm &&
               CompressionMode == other.CompressionMode;
    }

    void SaveTo(std::uint8_t* bytes) const;
    static TQLMCompressedBLOBDescriptor LoadFrom(const std::uint8_t* bytes);
};
