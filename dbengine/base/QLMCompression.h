#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Compression algorithms of BLOB and string columns. The mode (0-9) is the zlib level,
// the bzip2 block size in units of 100000 bytes (0 is not valid) or the PPM row of
// model order and memory (0 is not valid).
enum TQLMCompressionAlgorithm : std::uint8_t { caNone = 0, caZlib = 1, caBzip = 2, caPPM = 3 };

// "NONE", "ZLIB", "BZIP" or "PPM" without regard to case; unknown names give caNone.
std::uint8_t StrToCompressionAlgorithm(const std::string& name);
std::string CompressionAlgorithmToStr(std::uint8_t algorithm);

// Uncompressed bytes per block of a new compressed BLOB.
std::int32_t DefaultCompressedBlockSize(std::uint8_t mode);

// Whole-buffer compression; false for caNone, empty input, an invalid mode or any
// failure. The output is replaced.
bool CompressBuffer(std::uint8_t algorithm, std::uint8_t mode, const void* input,
                    std::size_t inputSize, std::vector<std::uint8_t>& output);

// Whole-buffer decompression. expectedSize is the size the data must decompress to: the
// output never grows past it (data that would give more fail), and memory is taken as
// the output grows, so a wrong size claim cannot make it over-allocate. With
// expectedSize 0 the size is unknown and the output may grow up to
// kMaxUnknownDecompressedSize.
bool DecompressBuffer(std::uint8_t algorithm, const void* input, std::size_t inputSize,
                      std::vector<std::uint8_t>& output, std::size_t expectedSize);

constexpr std::size_t kMaxUnknownDecompressedSize = std::size_t(1) << 30;
