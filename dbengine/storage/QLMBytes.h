#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

// Little-endian values at any byte address of a page or header image. The
// engine's file formats are little-endian, as is every machine it runs on.
static_assert(std::endian::native == std::endian::little);

template <class T>
T GetLE(const void* address) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

template <class T>
void PutLE(void* address, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(address, &value, sizeof value);
}
