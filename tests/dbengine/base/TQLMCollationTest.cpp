#include "dbengine/base/TQLMCollation.h"

#include "dbengine/base/QLMLikeMatch.h"

#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>
#include <string>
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
    const TCase cases[] = {
        {"a", "B", -1, -1},     {"abc", "ABC", -1, 0},          {"abc", "aBc", -1, 0},
        {"aBc", "ABC", -1, 0},  {"ab", "abc", -1, -1},          {"", "a", -1, -1},
        {"Z", kEAcute, -1, -1}, {kEAcute, kEAcuteUpper, -1, 0}, {"\x9A", "\x8A", -1, 0},
        {"9", "12", 1, 1},      {"same", "same", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(TQLMCollation::Compare(c.a, c.b, false), c.caseSensitive);
        EXPECT_EQ(TQLMCollation::Compare(c.b, c.a, false), -c.caseSensitive);
        EXPECT_EQ(TQLMCollation::Compare(c.a, c.b, true), c.ignoringCase);
        // UTF-16 text orders the same as its Windows-1252 form.
        EXPECT_EQ(
            TQLMCollation::Compare(TQLMCollation::Widen(c.a), TQLMCollation::Widen(c.b), false),
            c.caseSensitive);
    }
}

TEST(TQLMCollation, DoesNotDependOnTheProcessLocale) {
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
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(sorted(), before);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(before, (std::vector<std::string>{"alpha", "Alpha", "Beta", "delta",
                                                kEAcute + "t" + kEAcute}));
}

TEST(TQLMCollation, UpperCasingAndCodePage) {
    EXPECT_EQ(TQLMCollation::UpperCase(std::string("abc\xE9\xFF\x9C\xDF\xB5")),
              "ABC\xC9\x9F\x8C\xDF\xB5");
    EXPECT_EQ(TQLMCollation::UpperCase(std::u16string(u"stra\u00dfe \u0101\u0161\u03b1\u0451")),
              u"STRA\u00dfE \u0100\u0160\u0391\u0401");
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(TQLMCollation::Narrow(TQLMCollation::Widen(all)), all);
    EXPECT_EQ(TQLMCollation::Widen("\x80"), u"\u20ac");
    EXPECT_EQ(TQLMCollation::Narrow(u"\u4e2d"), "?");
    // Comparing in place agrees with comparing the upper-cased copies.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            const std::string x{'n', static_cast<char>(a)}, y{'N', static_cast<char>(b)};
            ASSERT_EQ(TQLMCollation::SameUpperCase(x, y),
                      TQLMCollation::UpperCase(x) == TQLMCollation::UpperCase(y))
                << a << " " << b;
            ASSERT_EQ(TQLMCollation::IsUpperCaseOf(y, x), TQLMCollation::UpperCase(x) == y)
                << a << " " << b;
        }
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
        EXPECT_EQ(MatchLikePatternWide(TQLMCollation::Widen(c.text),
                                       TQLMCollation::Widen(c.pattern), c.ignoreCase),
                  c.matches);
    }
}

TEST(QLMLikeMatch, ManyWildcardsTakePolynomialSteps) {
    std::string text(5000, 'a');
    int64_t steps = 0;
    EXPECT_FALSE(MatchLikePattern(text, "%a%a%a%a%b", false, &steps));
    EXPECT_LE(steps, int64_t{5000} * 10 * 2);
    text += "b";
    EXPECT_TRUE(MatchLikePattern(text, "%a%a%a%a%b", false, &steps));
    EXPECT_LE(steps, int64_t{5001} * 10 * 2);
}

} // namespace
