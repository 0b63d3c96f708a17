/*
 * Checks that TQLMCollation orders Windows-1252 bytes and UTF-16 text by a fixed rule, whatever
 * the process locale: the upper-cased texts decide first, then at the first difference a
 * lower-case letter sorts before its capital. DocumentedOrder states that rule directly. A
 * randomized test holds Compare, CompareWideBytes over little-endian bytes, sort keys and sort
 * prefixes to it. Other tests cover upper-casing, code page conversion, case comparisons done in
 * place versus on upper-cased copies, and LIKE matching with % and _, including a step bound.
 */
#include "dbengine/base/TQLMCollation.h"

#include "dbengine/base/QLMLikeMatch.h"

#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Windows-1252 bytes: e-acute 0xE9, E-acute 0xC9, s-caron 0x9A, S-caron 0x8A.
const std::string kEAcute = "\xE9";
const std::string kEAcuteUpper = "\xC9";

TEST(TQLMCollation, OrderIsFixedAndDocumented) {
    struct TCase {
        std::string a;
        std::string b;
        int caseSensitive;
        int ignoringCase;
    };
    // For example, "abc" against "ABC" is -1 case-sensitively, because lower case comes first, but
    // 0 ignoring case; "9" against "12" is 1 because characters are compared one by one, not as
    // numbers.
    const TCase cases[] = {
        {"a", "B", -1, -1},     {"abc", "ABC", -1, 0},          {"abc", "aBc", -1, 0},
        {"aBc", "ABC", -1, 0},  {"ab", "abc", -1, -1},          {"", "a", -1, -1},
        {"Z", kEAcute, -1, -1}, {kEAcute, kEAcuteUpper, -1, 0}, {"\x9A", "\x8A", -1, 0},
        {"9", "12", 1, 1},      {"same", "same", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(TQLMCollation::Compare(c.a, c.b, false), c.caseSensitive);
        // Swapping the arguments must negate the result.
        EXPECT_EQ(TQLMCollation::Compare(c.b, c.a, false), -c.caseSensitive);
        EXPECT_EQ(TQLMCollation::Compare(c.a, c.b, true), c.ignoringCase);
        // UTF-16 text orders the same as its Windows-1252 form.
        EXPECT_EQ(
            TQLMCollation::Compare(TQLMCollation::Widen(c.a), TQLMCollation::Widen(c.b), false),
            c.caseSensitive);
    }
}

// The documented order, compared the plain way: every character
// upper-cased, then the first difference of case alone.
int DocumentedOrder(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    // Upper-casing both texts settles any difference of letters, so only texts equal apart from
    // case reach the loop. Example: "aBc" against "ABC" upper-cases to equal strings; at index 0,
    // 'a' changes when upper-cased and 'A' does not, so the result is -1.
    const std::u16string ua = TQLMCollation::UpperCase(a);
    const std::u16string ub = TQLMCollation::UpperCase(b);
    if (ua != ub)
        return ua < ub ? -1 : 1;
    if (ignoreCase)
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            // A character counts as lower case when upper-casing changes it.
            const bool aLower = TQLMCollation::UpperChar(a[i]) != a[i];
            const bool bLower = TQLMCollation::UpperChar(b[i]) != b[i];
            if (aLower != bLower)
                return aLower ? -1 : 1;
            // When both characters have the same case, code unit order decides.
            return a[i] < b[i] ? -1 : 1;
        }
    return 0;
}

// Each UTF-16 unit becomes its low byte followed by its high byte, the layout read by
// CompareWideBytes, SortPrefixWide and AppendSortKeyWide.
std::string LittleEndian(std::u16string_view text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The text with its letters a, A, b and B read as dotless i, i, final
// sigma and sigma, as `choice` picks (0: none).
std::u16string Wider(std::u16string text, uint64_t choice) {
    // Any nonzero choice replaces all four letters, so a/A and b/B lose their case difference;
    // e.g. choice 3 turns "aB" into dotless i followed by final sigma, and choice 2 turns it into
    // i followed by final sigma.
    if (choice == 0)
        return text;
    for (char16_t& c : text)
        if (c == u'a' || c == u'A')
            c = (choice & 1) ? u'\u0131' : u'i';
        else if (c == u'b' || c == u'B')
            c = (choice & 2) ? u'\u03c2' : u'\u03c3';
    return text;
}

std::string SortKey(std::string_view text) {
    std::string key = "x"; // appended, not replaced
    TQLMCollation::AppendSortKey(text, key);
    return key;
}

std::string WideSortKey(std::string_view littleEndian) {
    std::string key = "x";
    // The length passed is in UTF-16 units, the byte count halved.
    TQLMCollation::AppendSortKeyWide(reinterpret_cast<const uint8_t*>(littleEndian.data()),
                                     littleEndian.size() / 2, key);
    return key;
}

// Collation bytes compared as plain bytes.
int SortKeyOrder(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    // The sign of compare is normalized to -1, 0 or 1 to match Compare's results.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Texts compared in place, their sort prefixes (also told against another's
// prefix) and their collation bytes order as the documented rule does: random texts of letters that
// differ in case alone, letters whose capitals lie outside their code page's byte (y-diaeresis,
// oe), the euro sign, sharp s, and lengths around the prefixes' sixteen characters.
TEST(TQLMCollation, InPlaceOrderAndSortPrefixesFollowTheDocumentedOrder) {
    const std::string alphabet = "aAbB\xE9\xC9\xFF\x9F\x9C\x8C\x80\xDF_1";
    // A fixed-seed 64-bit linear congruential generator; next(n) reduces its high bits modulo n,
    // so every run sees the same 20000 pairs.
    uint64_t state = 12345;
    const auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    // Half the texts start with 14 to 17 'a's followed by up to 5 random characters, so pairs
    // often share a long head and differ only around the prefix length.
    const auto text = [&] {
        // Mostly a shared head, so that texts meet beyond their prefixes.
        std::string t = next(2) ? std::string(14 + next(4), 'a') : "";
        for (uint64_t n = next(6); n > 0; --n)
            t += alphabet[next(alphabet.size())];
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = text();
        // In one pair out of four, b is the upper-cased a, giving pairs that differ in case alone.
        const std::string b = next(4) ? text() : TQLMCollation::UpperCase(a);
        const std::u16string wa = TQLMCollation::Widen(a);
        const std::u16string wb = TQLMCollation::Widen(b);
        const std::string la = LittleEndian(wa);
        const std::string lb = LittleEndian(wb);
        const auto* pa = reinterpret_cast<const uint8_t*>(la.data());
        const auto* pb = reinterpret_cast<const uint8_t*>(lb.data());
        // The narrow, UTF-16 and little-endian byte comparisons must all agree with the rule, both
        // with and without case.
        for (const bool ignoreCase : {false, true}) {
            const int expected = DocumentedOrder(wa, wb, ignoreCase);
            ASSERT_EQ(TQLMCollation::Compare(a, b, ignoreCase), expected) << a << " / " << b;
            ASSERT_EQ(TQLMCollation::Compare(wa, wb, ignoreCase), expected) << a << " / " << b;
            ASSERT_EQ(TQLMCollation::CompareWideBytes(pa, wa.size(), pb, wb.size(), ignoreCase),
                      expected)
                << a << " / " << b;
        }
        // Both keys begin with the same "x", so their byte order is settled by the appended parts
        // and must follow the case-sensitive rule.
        ASSERT_EQ(SortKeyOrder(SortKey(a), SortKey(b)), DocumentedOrder(wa, wb, false))
            << a << " / " << b;
        // Letters whose capital is another letter's too (dotless i and i,
        // the two small sigmas) meet only in UTF-16 text.
        const std::u16string va = Wider(wa, next(7));
        // next(7) yields 0 to 6, so about one text in seven keeps its letters unchanged.
        const std::u16string vb = Wider(wb, next(7));
        const std::string lva = LittleEndian(va);
        const std::string lvb = LittleEndian(vb);
        for (const bool ignoreCase : {false, true}) {
            const int expected = DocumentedOrder(va, vb, ignoreCase);
            ASSERT_EQ(TQLMCollation::Compare(va, vb, ignoreCase), expected) << a << " / " << b;
            ASSERT_EQ(TQLMCollation::CompareWideBytes(
                          reinterpret_cast<const uint8_t*>(lva.data()), va.size(),
                          reinterpret_cast<const uint8_t*>(lvb.data()), vb.size(), ignoreCase),
                      expected)
                << a << " / " << b;
        }
        ASSERT_EQ(SortKeyOrder(WideSortKey(lva), WideSortKey(lvb)), DocumentedOrder(va, vb, false))
            << a << " / " << b;
        const int order = DocumentedOrder(wa, wb, true);
        for (const auto& [x, y] :
             {std::pair{TQLMCollation::SortPrefix(a), TQLMCollation::SortPrefix(b)},
              std::pair{TQLMCollation::SortPrefixWide(pa, wa.size()),
                        TQLMCollation::SortPrefixWide(pb, wb.size())}}) {
            // Prefixes are held to the case-ignoring order: differing prefixes must order as the
            // texts do, and equal prefixes of two texts both under 8 bytes must mean the texts are
            // equal ignoring case.
            if (x != y) {
                ASSERT_EQ(x < y ? -1 : 1, order) << a << " / " << b;
            } else if (a.size() < 8 && b.size() < 8) {
                ASSERT_EQ(order, 0) << a << " / " << b;
            }
        }
        // A text against another's prefix, told without making its own.
        const auto prefixOrder = [](const TQLMCollation::TSortPrefix& x,
                                    const TQLMCollation::TSortPrefix& y) {
            return x < y ? -1 : x > y ? 1 : 0;
        };
        // CompareSortPrefix must answer as if a's prefix had been built and compared with b's.
        ASSERT_EQ(TQLMCollation::CompareSortPrefix(a, TQLMCollation::SortPrefix(b)),
                  prefixOrder(TQLMCollation::SortPrefix(a), TQLMCollation::SortPrefix(b)))
            << a << " / " << b;
        ASSERT_EQ(TQLMCollation::CompareSortPrefixWide(
                      pa, wa.size(), TQLMCollation::SortPrefixWide(pb, wb.size())),
                  prefixOrder(TQLMCollation::SortPrefixWide(pa, wa.size()),
                              TQLMCollation::SortPrefixWide(pb, wb.size())))
            << a << " / " << b;
    }
}

TEST(TQLMCollation, DoesNotDependOnTheProcessLocale) {
    // The e-acute word sorts last, just as "Z" sorts before e-acute in the cases above.
    std::vector<std::string> words = {"delta", "Alpha", kEAcute + "t" + kEAcute, "alpha", "Beta"};
    auto sorted = [&] {
        auto copy = words;
        std::sort(copy.begin(), copy.end(), [](const std::string& a, const std::string& b) {
            return TQLMCollation::Compare(a, b, false) < 0;
        });
        return copy;
    };
    auto before = sorted();
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The current locale name is copied before switching so it can be restored for the tests that
    // follow.
    std::string saved = old ? old : "C";
    // Sorting again under C.UTF-8 must give the same order.
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(sorted(), before);
    std::setlocale(LC_ALL, saved.c_str());
    // For equal letters, lower case comes first: "alpha" before "Alpha".
    EXPECT_EQ(before, (std::vector<std::string>{"alpha", "Alpha", "Beta", "delta",
                                                kEAcute + "t" + kEAcute}));
}

TEST(TQLMCollation, UpperCasingAndCodePage) {
    // Not every byte has a capital: 0xDF and 0xB5 come back unchanged while the others are
    // upper-cased.
    EXPECT_EQ(TQLMCollation::UpperCase(std::string("abc\xE9\xFF\x9C\xDF\xB5")),
              "ABC\xC9\x9F\x8C\xDF\xB5");
    // UTF-16 upper-casing covers Latin Extended, Greek and Cyrillic letters, while sharp s stays a
    // single unchanged character.
    EXPECT_EQ(TQLMCollation::UpperCase(std::u16string(u"stra\u00dfe \u0101\u0161\u03b1\u0451")),
              u"STRA\u00dfE \u0100\u0160\u0391\u0401");
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    // Bytes 1 to 255 survive widening and then narrowing; byte 0 is left out.
    EXPECT_EQ(TQLMCollation::Narrow(TQLMCollation::Widen(all)), all);
    EXPECT_EQ(TQLMCollation::Widen("\x80"), u"\u20ac");
    // A character with no byte in the code page narrows to '?'.
    EXPECT_EQ(TQLMCollation::Narrow(u"\u4e2d"), "?");
    // Comparing in place agrees with comparing the upper-cased copies.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            // 255 by 255 gives 65025 two-byte pairs, each checked against the upper-cased copies.
            const std::string x{'n', static_cast<char>(a)}, y{'N', static_cast<char>(b)};
            ASSERT_EQ(TQLMCollation::SameUpperCase(x, y),
                      TQLMCollation::UpperCase(x) == TQLMCollation::UpperCase(y))
                << a << " " << b;
            ASSERT_EQ(TQLMCollation::IsUpperCaseOf(y, x), TQLMCollation::UpperCase(x) == y)
                << a << " " << b;
        }
    // Texts of different lengths never match.
    EXPECT_FALSE(TQLMCollation::SameUpperCase("ab", "abc"));
    EXPECT_FALSE(TQLMCollation::IsUpperCaseOf("AB", "abc"));
}

TEST(QLMLikeMatch, Patterns) {
    struct TCase {
        const char* text;
        const char* pattern;
        bool ignoreCase;
        bool matches;
    };
    // % matches any run, including an empty one, and _ exactly one character; "abcbc" against
    // "%bc" needs the match to move past the first "bc", and "abcb" fails because no c follows the
    // last b.
    const TCase cases[] = {
        {"abc", "a%", false, true},    {"abc", "%c", false, true},
        {"abc", "_b_", false, true},   {"abc", "%", false, true},
        {"abc", "a%c", false, true},   {"abc", "ab", false, false},
        {"", "", false, true},         {"", "%", false, true},
        {"", "_", false, false},       {"", "a", false, false},
        {"ABC", "a_c", true, true},    {"ABC", "a_c", false, false},
        {"abc", "abc%%", false, true}, {"", "%%", false, true},
        {"abcbc", "%bc", false, true}, {"abcb", "a%b%c", false, false},
        {"a%b", "a%", false, true},    {"\xE9t\xE9", "\xC9T_", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " LIKE " + c.pattern);
        EXPECT_EQ(MatchLikePattern(c.text, c.pattern, c.ignoreCase), c.matches);
        // The UTF-16 matcher must give the same answers.
        EXPECT_EQ(MatchLikePatternWide(TQLMCollation::Widen(c.text),
                                       TQLMCollation::Widen(c.pattern), c.ignoreCase),
                  c.matches);
    }
}

TEST(QLMLikeMatch, ManyWildcardsTakePolynomialSteps) {
    std::string text(5000, 'a');
    int64_t steps = 0;
    // Steps come back through the pointer. The bound 5000 times 10 times 2, i.e. 100000, is linear
    // in the text length times the 10-character pattern, even though the missing b forces a failed
    // search across four % signs.
    EXPECT_FALSE(MatchLikePattern(text, "%a%a%a%a%b", false, &steps));
    EXPECT_LE(steps, int64_t{5000} * 10 * 2);
    text += "b";
    EXPECT_TRUE(MatchLikePattern(text, "%a%a%a%a%b", false, &steps));
    EXPECT_LE(steps, int64_t{5001} * 10 * 2);
}

} // namespace
