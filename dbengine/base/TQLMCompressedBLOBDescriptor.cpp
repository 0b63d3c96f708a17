/*
 * Converts the descriptor to and from its fixed 32-byte little-endian layout. It also takes a
 * column's compression settings from its field definition.
 */
#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"

#include "dbengine/base/TQLMFieldDef.h"

#include <cstring>

namespace {

// Writes v a byte at a time, lowest byte first, so the layout is the same on any host byte order
// and needs no alignment. Going through uint64 keeps the two's-complement bytes of a negative
// value.
template <typename T>
void PutLE(std::uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
}

// Reads sizeof(T) bytes, lowest first. The cast back to a signed T restores a negative value from
// its stored bytes.
template <typename T>
T GetLE(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return T(v);
}

} // namespace

void TQLMCompressedBLOBDescriptor::SaveTo(std::uint8_t* bytes) const {
    // Zeroing first leaves the unused bytes 30 and 31 zero in every stored copy.
    std::memset(bytes, 0, kSize);
    PutLE(bytes + 0, BlockSize);
    PutLE(bytes + 4, BlockCount);
    PutLE(bytes + 12, UncompressedSize);
    PutLE(bytes + 20, StartPosition);
    bytes[28] = CompressionAlgorithm;
    bytes[29] = CompressionMode;
}

TQLMCompressedBLOBDescriptor TQLMCompressedBLOBDescriptor::LoadFrom(const std::uint8_t* bytes) {
    TQLMCompressedBLOBDescriptor d;
    d.BlockSize = GetLE<std::int32_t>(bytes + 0);
    d.BlockCount = GetLE<std::int64_t>(bytes + 4);
    d.UncompressedSize = GetLE<std::int64_t>(bytes + 12);
    d.StartPosition = GetLE<std::int64_t>(bytes + 20);
    d.CompressionAlgorithm = bytes[28];
    d.CompressionMode = bytes[29];
    return d;
}

TQLMCompressedBLOBDescriptor
TQLMCompressedBLOBDescriptor::SettingsOf(const TQLMFieldDef& def) noexcept {
    // Sizes, count and start position stay zero. Only the three settings that SameSettingsAs
    // compares are filled.
    TQLMCompressedBLOBDescriptor settings;
    settings.BlockSize = def.BLOBBlockSize;
    settings.CompressionAlgorithm = def.BLOBCompressionAlgorithm;
    settings.CompressionMode = def.BLOBCompressionMode;
    return settings;
}
