/*
 * Reads integers, hexadecimal values and reals from message field text without allocating memory.
 * A shared trim step removes surrounding blanks first. Each reader then requires the whole trimmed
 * text to be consumed.
 */
#include "devices/FieldText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace FieldText {
namespace {

// The number's characters without surrounding blanks; false when none are left.
bool Trimmed(const char* text, const char*& first, const char*& last) {
    first = text;
    while (*first == ' ' || *first == '\t') {
        ++first;
    }
    last = first + std::strlen(first);
    // Trims only spaces and tabs, and stops at first, so an all-blank text leaves last == first
    // and the function returns false.
    while (last > first && (last[-1] == ' ' || last[-1] == '\t')) {
        --last;
    }
    return last > first;
}

} // namespace

bool ReadInt32(const char* text, int32_t& value) {
    const char* first = nullptr;
    const char* last = nullptr;
    if (!Trimmed(text, first, last)) {
        return false;
    }
    // std::from_chars takes no leading '+', so it is stripped here. "+-5" is refused because
    // from_chars would otherwise read the "-5".
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') {
            return false;
        }
    }
    int32_t parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed, 10);
    // The end != last test refuses trailing text such as "12x". An out-of-range value such as
    // "3000000000" fails with an error code.
    if (error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

bool ReadHex32(const char* text, uint32_t& value) {
    const char* first = nullptr;
    const char* last = nullptr;
    // Both signs are refused. A "0x" prefix also fails, because parsing stops at the 'x' and end
    // != last.
    if (!Trimmed(text, first, last) || *first == '-' || *first == '+') {
        return false;
    }
    uint32_t parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed, 16);
    if (error != std::errc() || end != last) {
        return false;
    }
    value = parsed;
    return true;
}

bool ReadReal(const char* text, double& value) {
    const char* first = nullptr;
    const char* last = nullptr;
    if (!Trimmed(text, first, last)) {
        return false;
    }
    // The text is copied into a local buffer so that ',' can be rewritten. Texts of 64 or more
    // characters are refused rather than cut short.
    char local[64];
    const std::size_t length = static_cast<std::size_t>(last - first);
    if (length >= sizeof local) {
        return false;
    }
    std::memcpy(local, first, length);
    char* begin = local;
    char* end = local + length;
    bool sawDigit = false;
    for (char* p = begin; p < end; ++p) {
        // A comma becomes the decimal point, so "1,5e3" reads as 1500.
        if (*p == ',') {
            *p = '.';
        } else if (*p >= '0' && *p <= '9') {
            sawDigit = true;
        } else if (*p != '.' && *p != '+' && *p != '-' && *p != 'e' && *p != 'E') {
            return false; // no "inf", "nan" or hexadecimal floats
        }
    }
    if (!sawDigit) {
        return false;
    }
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-') {
            return false;
        }
    }
    double parsed = 0;
    auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Overflow such as "1e999" fails through the error code. The isfinite test also keeps any
    // non-finite result out of value.
    if (error != std::errc() || stop != end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace FieldText
