#include "dbengine/base/TQLMCollation.h"

#include "platform/rtl/CodePage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Unicode characters of the bytes 0x80-0x9F; the five unassigned ones keep
// their own value, as the usual converters do.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The capital of a character, as UpperChar documents it.
constexpr char16_t UpperUnicode(char16_t c) {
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

constexpr char16_t ByteUnicode(uint8_t c) {
    return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
}

// Per byte of 8-bit text: its character, its capital, and the rank of that
// capital among the capitals of all 256 bytes (0 for the zero byte alone),
// so that bytes order by rank as their capitals do and eight of them fit a
// sort prefix.
struct TByteTables {
    std::array<char16_t, 256> Unicode{};
    std::array<char16_t, 256> Upper{};
    std::array<uint8_t, 256> Rank{};
    // The byte's place among the bytes of its capital, as their tie of case
    // orders them.
    std::array<uint8_t, 256> CaseRank{};
};

// Of two characters of one capital, which goes first where case decides:
// the one that is not its own capital, then the lower value.
constexpr bool CaseBefore(char16_t a, char16_t b, char16_t upper) {
    const bool aLower = upper != a;
    const bool bLower = upper != b;
    return aLower != bLower ? aLower : a < b;
}

constexpr TByteTables MakeByteTables() {
    TByteTables tables;
    for (int b = 0; b < 256; ++b) {
        tables.Unicode[b] = ByteUnicode(static_cast<uint8_t>(b));
        tables.Upper[b] = UpperUnicode(tables.Unicode[b]);
    }
    std::array<char16_t, 256> capitals = tables.Upper;
    std::sort(capitals.begin(), capitals.end());
    const auto distinct = std::unique(capitals.begin(), capitals.end());
    for (int b = 0; b < 256; ++b)
        tables.Rank[b] = static_cast<uint8_t>(
            std::lower_bound(capitals.begin(), distinct, tables.Upper[b]) - capitals.begin());
    for (int b = 0; b < 256; ++b) {
        int before = 0;
        for (int c = 0; c < 256; ++c)
            before += c != b && tables.Upper[c] == tables.Upper[b] &&
                      CaseBefore(tables.Unicode[c], tables.Unicode[b], tables.Upper[b]);
        tables.CaseRank[b] = static_cast<uint8_t>(before);
    }
    return tables;
}

constexpr TByteTables kBytes = MakeByteTables();

// Ties between texts equal but for case go to the first character where
// they differ: the one that is not its own capital is the lower-case one
// and sorts first; two of the same kind by their values.
int CaseTie(char16_t a, char16_t b, char16_t upper) {
    return CaseBefore(a, b, upper) ? -1 : 1;
}

// The order of Compare over units that `at(text, i)` gives as characters.
// Equal characters have equal capitals, so only the characters where two
// texts differ are upper-cased; the first such difference that is one of
// case alone is kept for the tie.
template <class Text, class At>
int CompareUnits(const Text& a, size_t aSize, const Text& b, size_t bSize, bool ignoreCase, At at) {
    const size_t n = aSize < bSize ? aSize : bSize;
    size_t tie = n;
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = at(a, i);
        const char16_t cb = at(b, i);
        if (ca == cb)
            continue;
        const char16_t ua = UpperUnicode(ca);
        const char16_t ub = UpperUnicode(cb);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (tie == n)
            tie = i;
    }
    if (aSize != bSize)
        return aSize < bSize ? -1 : 1;
    if (ignoreCase || tie == n)
        return 0;
    const char16_t ca = at(a, tie);
    return CaseTie(ca, at(b, tie), UpperUnicode(ca));
}

char16_t WideUnitAt(const uint8_t* units, size_t i) {
    return static_cast<char16_t>(units[2 * i] | (units[2 * i + 1] << 8));
}

// The ranks of text's eight characters from `at` on, the first in the top
// byte; none past the text's end (a zero byte's rank is 0).
uint64_t RankWord(std::string_view text, size_t at) noexcept {
    static_assert(kBytes.Rank[0] == 0);
    uint8_t chars[8] = {};
    if (text.size() > at)
        std::memcpy(chars, text.data() + at, std::min<size_t>(text.size() - at, sizeof chars));
    uint64_t word = 0;
#pragma GCC unroll 8
    for (const uint8_t c : chars)
        word = word << 8 | kBytes.Rank[c];
    return word;
}

} // namespace

char16_t TQLMCollation::AnsiToUnicode(uint8_t c) {
    return kBytes.Unicode[c];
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
    return UpperUnicode(c);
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
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const auto* x = reinterpret_cast<const uint8_t*>(a.data());
    const auto* y = reinterpret_cast<const uint8_t*>(b.data());
    size_t tie = n;
    for (size_t i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        const uint8_t rx = kBytes.Rank[x[i]];
        const uint8_t ry = kBytes.Rank[y[i]];
        if (rx != ry)
            return rx < ry ? -1 : 1;
        if (tie == n)
            tie = i;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (ignoreCase || tie == n)
        return 0;
    return CaseTie(kBytes.Unicode[x[tie]], kBytes.Unicode[y[tie]], kBytes.Upper[x[tie]]);
}

int TQLMCollation::Compare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return CompareUnits(a, a.size(), b, b.size(), ignoreCase,
                        [](std::u16string_view text, size_t i) { return text[i]; });
}

int TQLMCollation::CompareWideBytes(const uint8_t* a, size_t aUnits, const uint8_t* b,
                                    size_t bUnits, bool ignoreCase) noexcept {
    return CompareUnits(a, aUnits, b, bUnits, ignoreCase, WideUnitAt);
}

TQLMCollation::TSortPrefix TQLMCollation::SortPrefix(std::string_view text) noexcept {
    return {RankWord(text, 0), RankWord(text, 8)};
}

TQLMCollation::TSortPrefix TQLMCollation::SortPrefixWide(const uint8_t* units,
                                                         size_t count) noexcept {
    const auto capital = [&](size_t i) -> uint64_t {
        return i < count ? UpperUnicode(WideUnitAt(units, i)) : 0;
    };
    TSortPrefix prefix;
    for (size_t i = 0; i < 4; ++i) {
        prefix.High = prefix.High << 16 | capital(i);
        prefix.Low = prefix.Low << 16 | capital(i + 4);
    }
    return prefix;
}

// The prefix holds a rank a byte, the first character's in High's top byte;
// most texts part from it within High.
int TQLMCollation::CompareSortPrefix(std::string_view text, const TSortPrefix& prefix) noexcept {
    if (const uint64_t high = RankWord(text, 0); high != prefix.High)
        return high < prefix.High ? -1 : 1;
    const uint64_t low = RankWord(text, 8);
    return low == prefix.Low ? 0 : (low < prefix.Low ? -1 : 1);
}

// The prefix holds a capital in sixteen bits, the first in High's top ones.
int TQLMCollation::CompareSortPrefixWide(const uint8_t* units, size_t count,
                                         const TSortPrefix& prefix) noexcept {
    for (size_t i = 0; i < 8; ++i) {
        const uint64_t half = i < 4 ? prefix.High : prefix.Low;
        const auto bound = static_cast<uint16_t>(half >> (16 * (3 - i % 4)));
        const uint16_t capital = i < count ? UpperUnicode(WideUnitAt(units, i)) : 0;
        if (capital != bound)
            return capital < bound ? -1 : 1;
    }
    return 0;
}

void TQLMCollation::AppendSortKey(std::string_view text, std::string& out) {
    const size_t end = std::min(text.size(), text.find('\0'));
    const size_t at = out.size();
    out.resize(at + 2 * end + 1);
    auto* key = reinterpret_cast<uint8_t*>(out.data() + at);
    for (size_t i = 0; i < end; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        key[i] = kBytes.Rank[c];
        key[end + 1 + i] = kBytes.CaseRank[c];
    }
    key[end] = 0;
}

// A UTF-16 character's capital as two bytes, high first; its place among
// the characters of that capital as a byte for case, then its value.
void TQLMCollation::AppendSortKeyWide(const uint8_t* units, size_t count, std::string& out) {
    size_t end = 0;
    while (end < count && WideUnitAt(units, end) != 0)
        ++end;
    const size_t at = out.size();
    out.resize(at + 5 * end + 2);
    auto* key = reinterpret_cast<uint8_t*>(out.data() + at);
    uint8_t* tie = key + 2 * end + 2;
    for (size_t i = 0; i < end; ++i) {
        const char16_t c = WideUnitAt(units, i);
        const char16_t upper = UpperUnicode(c);
        key[2 * i] = static_cast<uint8_t>(upper >> 8);
        key[2 * i + 1] = static_cast<uint8_t>(upper & 0xFF);
        tie[3 * i] = upper != c ? 0 : 1;
        tie[3 * i + 1] = static_cast<uint8_t>(c >> 8);
        tie[3 * i + 2] = static_cast<uint8_t>(c & 0xFF);
    }
    key[2 * end] = 0;
    key[2 * end + 1] = 0;
}

bool TQLMCollation::SameChar(uint8_t a, uint8_t b, bool ignoreCase) {
    if (a == b)
        return true;
    return ignoreCase && UpperChar(AnsiToUnicode(a)) == UpperChar(AnsiToUnicode(b));
}

bool TQLMCollation::SameChar(char16_t a, char16_t b, bool ignoreCase) {
    return a == b || (ignoreCase && UpperChar(a) == UpperChar(b));
}
