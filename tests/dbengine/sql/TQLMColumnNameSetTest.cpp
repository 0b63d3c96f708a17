// The set answers as SameColumnName does, also for letters beyond ASCII.

#include "dbengine/sql/TQLMColumnNameSet.h"

#include "dbengine/sql/QLMAONames.h"

#include <gtest/gtest.h>

namespace {

TEST(TQLMColumnNameSet, NamesMatchAsSameColumnNameMatchesThem) {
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

// A few names and many names answer alike, also across the growth.
TEST(TQLMColumnNameSet, ManyNamesAnswerAsFewDo) {
    TQLMColumnNameSet set;
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "C" + std::to_string(i);
        ASSERT_TRUE(set.Add(name)) << name;
        for (int k = 1; k <= 41; ++k)
            ASSERT_EQ(set.Contains("c" + std::to_string(k)), k <= i) << i << " " << k;
        ASSERT_FALSE(set.Add("c1"));
    }
}

} // namespace
