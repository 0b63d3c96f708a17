/*
 * Updates a per-thread CRC-32 register over a byte buffer using a table built at compile time. No
 * initial or final value is applied here, so callers set and read Crc32Register around the calls.
 */
#include "core/Crc32.h"

#include <array>

thread_local uint32_t Crc32Register = 0;

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

int64_t UpdateCrc32(const void* data, int64_t count) {
    // A zero or negative count leaves the register unchanged.
    if (count <= 0) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t reg = Crc32Register;
    for (int64_t i = 0; i < count; ++i) {
        reg = kTable[(reg ^ bytes[i]) & 0xFF] ^ (reg >> 8);
    }
    Crc32Register = reg;
    return count;
}
