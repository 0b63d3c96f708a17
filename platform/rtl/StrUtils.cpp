/*
 * Converts between text and integers, floating-point values and case-folded or trimmed strings,
 * all with ASCII-only rules that ignore the process locale. Every integer reader goes through
 * ParseInteger, which is given the largest positive value of the target type and checks overflow
 * digit by digit, so the 32-bit and 64-bit forms share one parser. TryStrToFloat checks the text
 * against a plain decimal grammar before calling from_chars. The Str* and *Def forms wrap the Try*
 * forms, either raising EConvertError or returning the fallback.
 */
#include "platform/rtl/StrUtils.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace {

// Every byte up to and including the space counts as blank, control characters included; the cast
// to unsigned char keeps bytes of 0x80 and above from counting as blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Returns -1 for anything that is not a hex digit, which makes the parse loop reject the text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = AsciiUpper(c);
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Parses with sign, checking against [-max-1, max].
bool ParseInteger(std::string_view text, int64_t max, int64_t& value) {
    // Only spaces are skipped here, not tabs, and nothing trailing is skipped, so "12 " fails at
    // the blank.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && AsciiUpper(text[i + 1]) == 'X') {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it ("-", "$", "0x") is rejected.
    if (i >= text.size()) {
        return false;
    }
    // A negative number may reach one more than max, so for int32 "-2147483648" passes but
    // "2147483648" does not.
    const uint64_t limit = negative ? static_cast<uint64_t>(max) + 1 : static_cast<uint64_t>(max);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16                           ? HexValue(text[i])
                          : (text[i] >= '0' && text[i] <= '9') ? text[i] - '0'
                                                               : -1;
        if (digit < 0) {
            return false;
        }
        // Checks before multiplying so the magnitude never overflows; with limit 2147483647 and
        // magnitude 214748364, digit 8 fails since (2147483647-8)/10 = 214748363, while digit 7
        // passes and gives 2147483647.
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
            return false;
        }
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    // Unsigned negation then a cast turns a magnitude of 2^63 into INT64_MIN.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

[[noreturn]] void NotInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

std::string IntToHex(int64_t value, int digits) {
    char buf[32];
    // The width is clamped to 0..16; a width of 0 still prints at least one digit, and a negative
    // value prints 16 digits.
    std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : (digits > 16 ? 16 : digits),
                  static_cast<unsigned long long>(value));
    return buf;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    return ParseInteger(text, std::numeric_limits<int64_t>::max(), value);
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::max(), wide)) {
        return false;
    }
    // ParseInteger already held the value to the int32 range, so this cast is exact; on failure
    // value is left untouched.
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        NotInteger(text);
    }
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value)) {
        NotInteger(text);
    }
    return value;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
    int64_t value = 0;
    return TryStrToInt64(text, value) ? value : fallback;
}

bool TryStrToFloat(std::string_view text, double& value) {
    // Unlike the integer parsers, blanks on both sides are allowed here.
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) {
        return false;
    }
    // Only the plain decimal forms: strtod alone would also take hex, "inf", "nan"
    // and a locale's comma.
    size_t i = 0;
    if (trimmed[i] == '+' || trimmed[i] == '-') {
        ++i;
    }
    size_t mantissaDigits = 0;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
        ++i, ++mantissaDigits;
    }
    if (i < trimmed.size() && trimmed[i] == '.') {
        ++i;
        while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
            ++i, ++mantissaDigits;
        }
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, "." alone
    // fails.
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < trimmed.size() && AsciiUpper(trimmed[i]) == 'E') {
        ++i;
        if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
            ++i;
        }
        size_t expDigits = 0;
        while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
            ++i, ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    if (i != trimmed.size()) {
        return false;
    }
    // from_chars, unlike strtod, ignores the process locale; it takes no '+'.
    const char* first = trimmed.data() + (trimmed[0] == '+' ? 1 : 0);
    const char* last = trimmed.data() + trimmed.size();
    double parsed = 0;
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    // from_chars also reports a value too large for a double ("1e999") as an error, so such text
    // fails.
    if (result.ec != std::errc() || result.ptr != last) {
        return false;
    }
    value = parsed;
    return true;
}

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!TryStrToFloat(text, value)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return value;
}

double StrToFloatDef(std::string_view text, double fallback) {
    double value = 0;
    return TryStrToFloat(text, value) ? value : fallback;
}

std::string TrimLeft(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) {
        ++b;
    }
    return std::string(text.substr(b));
}

std::string TrimRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1])) {
        --e;
    }
    return std::string(text.substr(0, e));
}

// Trims the right end first, then the left end of that result.
std::string Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiUpper(c);
    }
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

// Returns the difference of the first unequal upper-cased bytes, not just its sign: "abc" against
// "ABD" gives 'C' - 'D' = -1. When one string is a prefix of the other, the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const int y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y) {
            return x - y;
        }
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(std::string_view a, std::string_view b) {
    // The size test settles strings of unequal length without comparing any bytes.
    return a.size() == b.size() && CompareText(a, b) == 0;
}
