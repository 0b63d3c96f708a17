#pragma once

// Keys for the tests of the join's hash tables.

#include <cstddef>
#include <string>

namespace hash_key_test {

// A key of `size` bytes that differs from the keys of other numbers of the
// same size only in its last bytes, so that long keys share a prefix.
inline std::string KeyOf(int number, size_t size) {
    std::string key(size, 'k');
    const std::string digits = std::to_string(number);
    key.replace(size - digits.size(), digits.size(), digits);
    return key;
}

} // namespace hash_key_test
