#pragma once

#include <cstdint>

// The CRC-32 register that UpdateCrc32 runs over. It is neither preset nor
// inverted: callers set it to 0, feed their bytes and read it back. Each thread
// has its own, so that a check on one thread never mixes with another's.
extern thread_local uint32_t Crc32Register;

// Runs the register over `count` bytes with the table of the reflected
// polynomial 0xEDB88320; returns the number of bytes processed.
int64_t UpdateCrc32(const void* data, int64_t count);
