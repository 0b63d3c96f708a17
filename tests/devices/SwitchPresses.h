#pragma once

#include <cstdint>

namespace switchtest {

// Port bits of the newer boards' layout (ports A 0x78 and B 0x79): a pressed
// switch pulls its bit low.
struct TPress {
    uint8_t A = 0;
    uint8_t B = 0;
};
constexpr TPress None{};
constexpr TPress Fire{1 << 6, 0};
constexpr TPress Window{0, 1 << 2};
constexpr TPress Left{1 << 2, 0};
constexpr TPress Right{0, 1 << 1};
constexpr TPress Up{0, 1 << 5};
constexpr TPress Down{1 << 0, 0};

constexpr TPress operator|(TPress x, TPress y) {
    return {static_cast<uint8_t>(x.A | y.A), static_cast<uint8_t>(x.B | y.B)};
}

} // namespace switchtest
