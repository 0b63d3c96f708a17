/*
 * Encode and Decode turn the head into the fixed 43-byte layout and back, field by field at fixed
 * offsets, so the caller's buffer must hold kSize bytes, the last byte written or read being 42.
 */
#include "dbengine/storage/TQLMSavedTableHeader.h"

#include "dbengine/storage/QLMBytes.h"

#include <cstring>

void TQLMSavedTableHeader::Encode(uint8_t* bytes) const {
    std::memcpy(bytes, Signature.data(), 4);
    PutLE(bytes + 4, Version);
    PutLE(bytes + 12, RecordCount);
    PutLE(bytes + 20, UncompressedSize);
    PutLE(bytes + 28, Unused);
    PutLE(bytes + 36, DataSize);
    bytes[40] = Algorithm;
    bytes[41] = Mode;
    bytes[42] = NameLength;
}

TQLMSavedTableHeader TQLMSavedTableHeader::Decode(const uint8_t* bytes) {
    TQLMSavedTableHeader header;
    std::memcpy(header.Signature.data(), bytes, 4);
    // The version takes eight bytes, 4 to 11, which is why the record count starts at 12.
    header.Version = GetLE<double>(bytes + 4);
    header.RecordCount = GetLE<int64_t>(bytes + 12);
    header.UncompressedSize = GetLE<int64_t>(bytes + 20);
    header.Unused = GetLE<int64_t>(bytes + 28);
    header.DataSize = GetLE<int32_t>(bytes + 36);
    header.Algorithm = bytes[40];
    header.Mode = bytes[41];
    header.NameLength = bytes[42];
    return header;
}
