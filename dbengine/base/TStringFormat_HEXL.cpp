/*
 * Writes each byte as two lower-case hex digits, high nibble first, so byte 0xAB becomes "ab" and
 * the output is twice the input's length.
 */
#include "dbengine/base/TStringFormat_HEXL.h"

std::string TStringFormat_HEXL::EncodeTo(const char* bytes, std::size_t length) const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
