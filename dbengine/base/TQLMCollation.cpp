#include "dbengine/base/TQLMCollation.h"

#include "platform/rtl/CodePage.h"

namespace {

// Unicode characters of the bytes 0x80-0x9F; the five unassigned ones keep
// their own value, as the usual converters do.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

template <class C>
char16_t Unicode(C c) {
    if constexpr (sizeof(C) == 1)
        return TQLMCollation::AnsiToUnicode(static_cast<uint8_t>(c));
    else
        return static_cast<char16_t>(c);
}

template <class C>
int CompareChars(std::basic_string_view<C> a, std::basic_string_view<C> b, bool ignoreCase) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t wa = TQLMCollation::UpperChar(Unicode(a[i]));
        char16_t wb = TQLMCollation::UpperChar(Unicode(b[i]));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (ignoreCase)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t ca = Unicode(a[i]);
        char16_t cb = Unicode(b[i]);
        if (ca == cb)
            continue;
        // Same capital, different case: the one that is not its own capital
        // is the lower-case one and sorts first.
        bool aLower = TQLMCollation::UpperChar(ca) != ca;
        bool bLower = TQLMCollation::UpperChar(cb) != cb;
        if (aLower != bLower)
            return aLower ? -1 : 1;
        return ca < cb ? -1 : 1;
    }
    return 0;
}

} // namespace

char16_t TQLMCollation::AnsiToUnicode(uint8_t c) {
    return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
}

uint8_t TQLMCollation::UnicodeToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return '?';
}

std::u16string TQLMCollation::Widen(std::string_view text) {
    return Cp1252ToUtf16(text);
}

std::string TQLMCollation::Narrow(std::u16string_view text) {
    return Utf16ToCp1252(text);
}

uint8_t TQLMCollation::UpperChar(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<uint8_t>(c - 0x20);
    switch (c) {
    case 0x9A: // s caron
    case 0x9C: // oe
    case 0x9E: // z caron
        return static_cast<uint8_t>(c - 0x10);
    case 0xFF: // y diaeresis
        return 0x9F;
    default:
        return c;
    }
}

char16_t TQLMCollation::UpperChar(char16_t c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A: pairs of capital and small letter; the pairing
        // flips parity at 0x139 and 0x179, and 0x138 (kra) has no capital.
        bool oddSmall = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
        bool evenSmall = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131) // dotless i
            return 'I';
        if (oddSmall && (c & 1))
            return static_cast<char16_t>(c - 1);
        if (evenSmall && !(c & 1))
            return static_cast<char16_t>(c - 1);
        return c;
    }
    if (c == 0x192)
        return 0x191;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0x3C2) // final sigma
        return 0x3A3;
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    return c;
}

std::string TQLMCollation::UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
    return out;
}

bool TQLMCollation::SameUpperCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    // Equal bytes need no case folding: a name found is mostly spelt alike.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] &&
            UpperChar(static_cast<uint8_t>(a[i])) != UpperChar(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

bool TQLMCollation::IsUpperCaseOf(std::string_view upper, std::string_view text) noexcept {
    if (upper.size() != text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<uint8_t>(upper[i]) != UpperChar(static_cast<uint8_t>(text[i])))
            return false;
    return true;
}

std::u16string TQLMCollation::UpperCase(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = UpperChar(c);
    return out;
}

int TQLMCollation::Compare(std::string_view a, std::string_view b, bool ignoreCase) {
    return CompareChars(a, b, ignoreCase);
}

int TQLMCollation::Compare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return CompareChars(a, b, ignoreCase);
}

bool TQLMCollation::SameChar(uint8_t a, uint8_t b, bool ignoreCase) {
    if (a == b)
        return true;
    return ignoreCase && UpperChar(AnsiToUnicode(a)) == UpperChar(AnsiToUnicode(b));
}

bool TQLMCollation::SameChar(char16_t a, char16_t b, bool ignoreCase) {
    return a == b || (ignoreCase && UpperChar(a) == UpperChar(b));
}
