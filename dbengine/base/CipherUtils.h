#pragma once

#include <cstddef>
#include <cstdint>

// Byte helpers shared by the ciphers, hashes and the random generator.

void XorBytes(const void* a, const void* b, std::size_t count, void* out);
// 0 when equal, else the difference of the first unequal pair of bytes.
int CompareBytes(const void* a, const void* b, std::size_t count);

std::uint32_t SwapByteOrder(std::uint32_t x);
// Reverses the bytes of count 32-bit words; source and destination may be the same.
void SwapByteOrderArray(const std::uint32_t* source, std::uint32_t* destination, std::size_t count);

inline std::uint32_t RotateLeft32(std::uint32_t x, unsigned n) {
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}
inline std::uint32_t RotateRight32(std::uint32_t x, unsigned n) {
    n &= 31;
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// Reflected CRC-32 (polynomial 0xEDB88320) without initial or final inversion:
// callers start at 0 and keep the register as it comes. "abc" gives 0xCA6598D0.
std::uint32_t CalcCrc32(std::uint32_t crc, const void* data, std::size_t size);
// The same on 16 bits with the reflected polynomial 0xA001.
std::uint16_t CalcCrc16(std::uint16_t crc, const void* data, std::size_t size);

// Replaces every byte by linear-congruential output that depends on the old byte;
// returns the final seed.
std::uint32_t MixRandomBytes(std::uint32_t seed, void* buffer, std::size_t length);

// Milliseconds of the current UTC day mixed with the high-resolution counter.
std::uint32_t ClockSeed();

inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[0]) << 24;
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[3] = std::uint8_t(v);
    p[2] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v >> 16);
    p[0] = std::uint8_t(v >> 24);
}

// Overwrites memory in a way the optimiser keeps (secrets, key schedules).
void SecureFill(void* buffer, std::size_t size, std::uint8_t value);
