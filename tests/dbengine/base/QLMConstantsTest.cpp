/*
 * Fixes the engine's constant tables: reserved words keep their indexes and are distinct, page
 * type IDs map to names, and the signature and no-date value keep fixed values.
 */
#include "dbengine/base/QLMConstants.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

TEST(QLMConstants, ReservedWordsKeepTheirIndexes) {
    EXPECT_STREQ(GetReservedWord(0), "ABSOLUTE");
    EXPECT_STREQ(GetReservedWord(74), "END-EXEC");
    EXPECT_STREQ(GetReservedWord(98), "HEX");
    EXPECT_STREQ(GetReservedWord(235), "PASSWORD");
    EXPECT_STREQ(GetReservedWord(264), "RENAME");
    std::set<std::string> distinct;
    for (int i = 0; i < kReservedWordCount; ++i)
        distinct.insert(GetReservedWord(i));
    // A duplicated word would collapse in the set and lower this count.
    EXPECT_EQ(distinct.size(), 265u);
}

TEST(QLMConstants, PageTypesAndSignature) {
    EXPECT_STREQ(PageTypeName(PageTypeIDGAM), "PageTypeIDGAM");
    EXPECT_STREQ(PageTypeName(14), "QLMPageTypeIDTableMetadata");
    EXPECT_STREQ(PageTypeName(15), "QLMPageTypeIDTableMostUpdated");
    // An ID past the last page type gives an empty name, not an error.
    EXPECT_STREQ(PageTypeName(16), "");
    EXPECT_EQ(std::string(QLMDatabaseSignature.begin(), QLMDatabaseSignature.end()), "ACS2");
    // Written as -2147483647 - 1 so the smallest int32 is formed without overflowing a literal.
    EXPECT_EQ(QLMNoDate, -2147483647 - 1);
}
