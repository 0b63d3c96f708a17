#pragma once

// Wide text that record buffers keep at any byte offset, read without
// taking the address for an aligned char16_t*.

#include <cstring>
#include <string>

inline std::u16string WideTextAt(const void* address) {
    const auto* bytes = static_cast<const unsigned char*>(address);
    std::u16string text;
    for (char16_t c = 0;; bytes += sizeof c) {
        std::memcpy(&c, bytes, sizeof c);
        if (c == 0)
            return text;
        text += c;
    }
}
