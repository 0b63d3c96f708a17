/*
 * Converts a block header to and from its 20-byte little-endian form one field at a time, so the
 * stored layout does not depend on the host's byte order or on struct padding.
 */
#include "dbengine/base/TQLMCompressedBlockHeader.h"

#include "dbengine/base/CipherUtils.h"

void TQLMCompressedBlockHeader::SaveTo(std::uint8_t* bytes) const {
    StoreLE32(bytes, std::uint32_t(CompressedSize));
    StoreLE32(bytes + 4, std::uint32_t(UncompressedSize));
    StoreLE32(bytes + 8, Crc32);
    // The 64-bit distance is stored low word first, high word at offset 16; going through uint64
    // keeps the shift defined even for a negative value.
    StoreLE32(bytes + 12, std::uint32_t(std::uint64_t(Distance)));
    StoreLE32(bytes + 16, std::uint32_t(std::uint64_t(Distance) >> 32));
}

TQLMCompressedBlockHeader TQLMCompressedBlockHeader::LoadFrom(const std::uint8_t* bytes) {
    TQLMCompressedBlockHeader h;
    h.CompressedSize = std::int32_t(LoadLE32(bytes));
    h.UncompressedSize = std::int32_t(LoadLE32(bytes + 4));
    h.Crc32 = LoadLE32(bytes + 8);
    h.Distance = std::int64_t(std::uint64_t(LoadLE32(bytes + 12)) |
                              std::uint64_t(LoadLE32(bytes + 16)) << 32);
    return h;
}
