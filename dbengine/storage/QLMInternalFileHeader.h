#pragma once

#include <cstdint>

// The 12 bytes that open the data area of an internal file's first page:
//   0 "ACSF"   4 int32 file size (the header not counted)   8 byte 0
//   9 three bytes with no meaning
// The file's bytes follow without a gap and go on in the data areas of the
// next pages of the chain.
constexpr int32_t QLMInternalFileHeaderSize = 12;
constexpr char QLMInternalFileSignature[] = "ACSF";

// Writes the first nine header bytes (the last three are left alone).
void WriteInternalFileHeader(uint8_t* data, int32_t size);
bool HasInternalFileSignature(const uint8_t* data);
int32_t InternalFileSize(const uint8_t* data);
// Pages of a chain that holds `size` file bytes, `capacity` data bytes each.
int64_t InternalFilePageCount(int64_t size, int32_t capacity);
