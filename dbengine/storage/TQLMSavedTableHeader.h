#pragma once

#include <array>
#include <cstdint>

// The 43-byte head of a saved memory table, packed, little-endian:
//   0 signature "ACS1"         4 format version (double, 4.04)
//  12 number of records (Int64) 20 size of the data part before compression
//  28 unused (Int64)            36 size of the compressed data part, or the
//  40 compression algorithm        caller's value without compression (int32)
//  41 compression mode          42 length of the table name that follows
// The table name, the database's object-ID value (Int64) and the data part
// follow it.
struct TQLMSavedTableHeader {
    static constexpr int32_t kSize = 43;
    static constexpr std::array<char, 4> kSignature = {'A', 'C', 'S', '1'};
    static constexpr double kVersion = 4.04;

    std::array<char, 4> Signature = kSignature;
    double Version = kVersion;
    int64_t RecordCount = 0;
    int64_t UncompressedSize = 0;
    int64_t Unused = 0;
    int32_t DataSize = 0;
    uint8_t Algorithm = 0;
    uint8_t Mode = 1;
    uint8_t NameLength = 0;

    void Encode(uint8_t* bytes) const;
    static TQLMSavedTableHeader Decode(const uint8_t* bytes);
};
