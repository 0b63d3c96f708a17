// The set answers as SameColumnName does, also for letters beyond ASCII.

#include "dbengine/sql/TQLMColumnNameSet.h"

#include "dbengine/sql/QLMAONames.h"

#include <gtest/gtest.h>

namespace {

// Each name is held alone in a fresh set: the first Add succeeds, a repeat fails, and Contains
// must agree with SameColumnName for every name asked, the empty one and high bytes included.
TEST(TQLMColumnNameSet, NamesMatchAsSameColumnNameMatchesThem) {
    // "Stra\xDF" and "e" are joined into one string; written as one literal, the hex escape would
    // take the e as another hex digit.
    const std::string names[] = {"ID",
                                 "id",
                                 "Id_1",
                                 "\xE9t\xE9",
                                 "\xC9T\xC9",
                                 "\xFF",
                                 "\x9F",
                                 "\x9A",
                                 "\x8A",
                                 "Stra\xDF"
                                 "e",
                                 "STRASSE",
                                 "a b",
                                 "A B ",
                                 ""};
    for (const std::string& held : names) {
        TQLMColumnNameSet set;
        EXPECT_TRUE(set.Add(held));
        EXPECT_FALSE(set.Add(held));
        for (const std::string& asked : names)
            EXPECT_EQ(set.Contains(asked), SameColumnName(held, asked)) << held << " / " << asked;
    }
}

// The quick test before a comparison never turns away a name that matches.
TEST(TQLMColumnNameSet, TheQuickTestPassesEveryMatchingName) {
    // Pairs such as C1@ and C1`, or C1[ and C1{, differ only in the bit that also separates Z from
    // z.
    const std::string names[] = {"ID",   "id",   "iD",  "IE",  "I1",  "\xE9t\xE9", "\xC9T\xC9",
                                 "\xFF", "\x9F", "C12", "c12", "C13", "C1@",       "C1`",
                                 "C1[",  "C1{",  "C1Z", "c1z", "",    "a b",       "A B "};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            // The quick test must reject a non-matching pair only when the names have the same
            // nonzero length and last bytes that differ and are both ASCII; other non-matching
            // pairs may pass it.
            const bool lastDiffer = a.size() == b.size() && !a.empty() && a.back() != b.back() &&
                                    static_cast<uint8_t>(a.back()) < 0x80 &&
                                    static_cast<uint8_t>(b.back()) < 0x80;
            if (SameColumnName(a, b)) {
                EXPECT_TRUE(MaySameColumnName(a, b)) << a << " / " << b;
            } else if (lastDiffer) {
                EXPECT_FALSE(MaySameColumnName(a, b)) << a << " / " << b;
            }
        }
    }
}

// A few names and many names answer alike, also across the growth.
TEST(TQLMColumnNameSet, ManyNamesAnswerAsFewDo) {
    TQLMColumnNameSet set;
    // After C1 to Ci are added, the lowercase names c1 to ci must be found and higher numbers must
    // not, and c1 must be refused each time.
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "C" + std::to_string(i);
        ASSERT_TRUE(set.Add(name)) << name;
        for (int k = 1; k <= 41; ++k)
            ASSERT_EQ(set.Contains("c" + std::to_string(k)), k <= i) << i << " " << k;
        ASSERT_FALSE(set.Add("c1"));
    }
}

} // namespace
