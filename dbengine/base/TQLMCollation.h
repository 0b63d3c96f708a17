#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The engine's one text order and case mapping. Keys in stored files are
// ordered by it, so it is fixed: the same on every machine and independent of
// the process locale.
//
// 8-bit text is Windows-1252; each byte stands for its Unicode character, so
// a text orders the same whether it is stored as 8-bit or as UTF-16.
//
// Upper-casing maps a-z, the Latin-1 letters (a-grave .. thorn, y-diaeresis),
// the Latin Extended-A letter pairs, basic Greek and Cyrillic to their
// capitals; every other character (sharp s, micro sign, digits, symbols)
// stays. The 8-bit form changes a byte only where Windows-1252 holds the
// capital (so s-caron, oe, z-caron and y-diaeresis have one; f-hook has not).
//
// Order (Compare): texts are compared character by character on their
// upper-cased Unicode values (so "a" < "B" and "e-acute" sorts after "Z");
// a text that is a prefix of another sorts first. Texts equal that way are
// ordered, unless case is ignored, by the first character where they differ
// in case: the lower-case one first ("abc" < "aBc" < "ABC").
class TQLMCollation {
public:
    static char16_t AnsiToUnicode(uint8_t c);
    // '?' for a character that Windows-1252 cannot hold.
    static uint8_t UnicodeToAnsi(char16_t c);
    static std::u16string Widen(std::string_view text);
    static std::string Narrow(std::u16string_view text);

    static uint8_t UpperChar(uint8_t c);
    static char16_t UpperChar(char16_t c);
    static std::string UpperCase(std::string_view text);
    static std::u16string UpperCase(std::u16string_view text);
    // UpperCase(a) == UpperCase(b), without making the copies.
    static bool SameUpperCase(std::string_view a, std::string_view b) noexcept;
    // upper == UpperCase(text), without making the copy.
    static bool IsUpperCaseOf(std::string_view upper, std::string_view text) noexcept;

    // -1, 0 or 1. The texts are read in place and only the characters where
    // they differ are upper-cased, so that a sort may compare a text often.
    static int Compare(std::string_view a, std::string_view b, bool ignoreCase);
    static int Compare(std::u16string_view a, std::u16string_view b, bool ignoreCase);
    // Compare over UTF-16 texts of `aUnits` and `bUnits` units as stored:
    // little-endian, at any alignment.
    static int CompareWideBytes(const uint8_t* a, size_t aUnits, const uint8_t* b, size_t bUnits,
                                bool ignoreCase) noexcept;

    // A text's first characters folded once into two numbers, for sorts that
    // compare many texts: where two texts' prefixes differ, the smaller
    // prefix (by its first number, then its second) is the smaller text with
    // or without case; where they are equal only Compare tells. 8-bit text:
    // sixteen characters; UTF-16 (stored as for CompareWideBytes): eight.
    struct TSortPrefix {
        uint64_t High = 0;
        uint64_t Low = 0;
        auto operator<=>(const TSortPrefix&) const = default;
    };
    static TSortPrefix SortPrefix(std::string_view text) noexcept;
    static TSortPrefix SortPrefixWide(const uint8_t* units, size_t count) noexcept;
    // -1, 0 or 1 as the text's SortPrefix compares with `prefix`, told from
    // its characters only as far as the first that decides: a text most
    // often differs from a bound in its first one.
    static int CompareSortPrefix(std::string_view text, const TSortPrefix& prefix) noexcept;
    static int CompareSortPrefixWide(const uint8_t* units, size_t count,
                                     const TSortPrefix& prefix) noexcept;

    // A text's collation bytes, appended to `out`: compared as plain bytes
    // (memcmp, a prefix of another first) they order as Compare with case
    // does, and they are equal exactly where it finds the texts equal. The
    // text ends at its first zero character. The capitals' ranks come first,
    // then a zero, then per character its rank among the characters of the
    // same capital (the lower-case ones first), as the tie of case goes:
    // 8-bit text takes a byte for each, UTF-16 (stored as for
    // CompareWideBytes) two and three.
    static void AppendSortKey(std::string_view text, std::string& out);
    static void AppendSortKeyWide(const uint8_t* units, size_t count, std::string& out);
    // Whether two characters match as LIKE compares them.
    static bool SameChar(uint8_t a, uint8_t b, bool ignoreCase);
    static bool SameChar(char16_t a, char16_t b, bool ignoreCase);
};
