/*
 * Converts between Windows-1252, UTF-8 and UTF-16 by decoding one code point at a time from the
 * source and encoding it into the target. Each public function pairs, inside Recode, a Next
 * decoder that reads from position i and advances it with an Append encoder. Decoders turn
 * malformed input into U+FFFD. The Windows-1252 encoder turns anything it cannot hold, U+FFFD
 * included, into '?'.
 */
#include "platform/rtl/CodePage.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t ByteToCodePoint(unsigned char b) {
    // Only bytes 0x80..0x9F need the table; every other byte is its own code point.
    return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b;
}

char CodePointToByte(char32_t cp) {
    // The fast path covers ASCII and 0xA0..0xFF. Anything else is searched in the table, so U+0081
    // comes back as byte 0x81.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == cp) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Every decoder here caps its result at 0x10FFFF, so four bytes always suffice.
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // For example, U+1F600 becomes 0xF600 after the subtraction, which gives 0xD83D and then
        // 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one code point at text[i], advancing i; overlong forms, surrogates and
// truncated sequences give the replacement character and consume one byte.
char32_t NextUtf8(std::string_view text, size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The lead byte needs extra bytes after it. When fewer remain, only the lead is consumed and
    // the next byte is decoded on its own.
    if (text.size() - i <= static_cast<size_t>(extra)) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms fail the min check: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    // Only a fully valid sequence consumes all of its bytes.
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

char32_t NextUtf16(std::u16string_view text, size_t& i) {
    const char16_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate without a low one after it gives U+FFFD and consumes just the high
        // unit.
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char32_t low = text[i++];
            return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return kReplacement;
    }
    return unit;
}

char32_t NextCp1252(std::string_view text, size_t& i) {
    return ByteToCodePoint(static_cast<unsigned char>(text[i++]));
}

void AppendCp1252(std::string& out, char32_t cp) {
    out.push_back(CodePointToByte(cp));
}

// Re-encodes text a code point at a time: `next` reads one from position i on and
// moves i past it, `append` writes it in the target encoding.
template <class Out, class In>
Out Recode(In text, char32_t (*next)(In, size_t&), void (*append)(Out&, char32_t)) {
    Out out;
    // The input size is only a starting guess; UTF-8 output can be longer and grows as needed.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        append(out, next(text, i));
    }
    return out;
}

} // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    return Recode(text, NextCp1252, AppendUtf8);
}

std::string Utf8ToCp1252(std::string_view text) {
    return Recode(text, NextUtf8, AppendCp1252);
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    return Recode(text, NextCp1252, AppendUtf16);
}

std::string Utf16ToCp1252(std::u16string_view text) {
    return Recode(text, NextUtf16, AppendCp1252);
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return Recode(text, NextUtf8, AppendUtf16);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return Recode(text, NextUtf16, AppendUtf8);
}
