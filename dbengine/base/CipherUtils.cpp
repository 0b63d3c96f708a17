#include "dbengine/base/CipherUtils.h"

#include "dbengine/base/Crc32Folding.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <zlib.h>

namespace {

template <typename T>
constexpr std::array<T, 256> ReflectedTable(T polynomial) {
    std::array<T, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        T r = T(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? T((r >> 1) ^ polynomial) : T(r >> 1);
        table[i] = r;
    }
    return table;
}

constexpr auto kCrc16Table = ReflectedTable<std::uint16_t>(0xA001u);

} // namespace

void XorBytes(const void* a, const void* b, std::size_t count, void* out) {
    auto* pa = static_cast<const std::uint8_t*>(a);
    auto* pb = static_cast<const std::uint8_t*>(b);
    auto* po = static_cast<std::uint8_t*>(out);
    // Eight bytes at a time through copies, so no alignment is assumed and the
    // output may be one of the inputs.
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, pa + i, 8);
        std::memcpy(&y, pb + i, 8);
        x ^= y;
        std::memcpy(po + i, &x, 8);
    }
    for (; i < count; ++i)
        po[i] = std::uint8_t(pa[i] ^ pb[i]);
}

int CompareBytes(const void* a, const void* b, std::size_t count) {
    auto* pa = static_cast<const std::uint8_t*>(a);
    auto* pb = static_cast<const std::uint8_t*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (pa[i] != pb[i])
            return int(pa[i]) - int(pb[i]);
    return 0;
}

std::uint32_t SwapByteOrder(std::uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

void SwapByteOrderArray(const std::uint32_t* source, std::uint32_t* destination,
                        std::size_t count) {
    for (std::size_t i = count; i-- > 0;)
        destination[i] = SwapByteOrder(source[i]);
}

// zlib's CRC-32 is the same polynomial and a good deal faster than a byte
// table, which matters for every page a commit journals; long runs fold by
// carry-less multiplication first, several times faster again. It inverts the
// register on the way in and out; ours does not, so the inversions cancel.
std::uint32_t CalcCrc32(std::uint32_t crc, const void* data, std::size_t size) {
    std::size_t done = 0;
    if (FoldCrc32(crc, data, size, done)) {
        data = static_cast<const std::uint8_t*>(data) + done;
        size -= done;
    }
    if (size == 0)
        return crc;
    return ~static_cast<std::uint32_t>(
        crc32_z(~crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

std::uint16_t CalcCrc16(std::uint16_t crc, const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        crc = std::uint16_t((crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

std::uint32_t MixRandomBytes(std::uint32_t seed, void* buffer, std::size_t length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < length; ++i) {
        seed = (seed & 0xFFFFFF00u) | ((seed ^ p[i]) & 0xFFu);
        seed = seed * 134775813u + 1u;
        p[i] = std::uint8_t(seed >> 24);
    }
    return seed;
}

std::uint32_t ClockSeed() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 86400000;
    auto ticks = std::uint64_t(steady_clock::now().time_since_epoch().count());
    return std::uint32_t(ms) ^ std::uint32_t(ticks) ^ std::uint32_t(ticks >> 32);
}

void SecureFill(void* buffer, std::size_t size, std::uint8_t value) {
    volatile auto* p = static_cast<volatile std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = value;
}
