// A MEMO column holds text: what a statement makes of it is what it makes of
// the same text in a VARCHAR column, in the MEMORY database and on disk.

#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <string>
#include <vector>

namespace {

using sqlrun::TSqlRunTest;

// `pattern` with every "%s" replaced by `column`.
std::string WithColumn(std::string pattern, const std::string& column) {
    for (size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", at))
        pattern.replace(at, 2, column);
    return pattern;
}

class TQLMMemoTextTest : public TSqlRunTest, public ::testing::WithParamInterface<const char*> {
protected:
    // One text in every kind of text column: V VARCHAR, M MEMO, F
    // FORMATTEDMEMO, W WIDEMEMO, C CHAR. Texts equal but for case and
    // blanks, repeated texts and NULLs, out of their order.
    TQLMMemoTextTest() {
        const std::string database = GetParam();
        EXPECT_EQ(Exec("CREATE TABLE T (ID INTEGER, V VARCHAR(20), M MEMO, F FORMATTEDMEMO, "
                       "W WIDEMEMO, C CHAR(20))",
                       database),
                  "0");
        const char* const texts[] = {"'B'",   "' abc '", "'abc'", "NULL", "'aBc'", "'a'",
                                     "'Z'",   "'B'",     "'_'",   "NULL", "'abc'", "'b c'",
                                     "'aBc'", "'z'",     "'B'",   "'a'"};
        int id = 0;
        for (const char* text : texts) {
            const std::string values = std::to_string(++id) + ", " + text + ", " + text + ", " +
                                       text + ", " + text + ", " + text;
            EXPECT_EQ(Exec("INSERT INTO T VALUES (" + values + ")", database), "1");
        }
    }

    // The rows of the statement over each of the columns, each to equal its
    // rows over V.
    void ExpectAsOverText(const std::string& pattern, const std::vector<std::string>& columns) {
        const std::string database = GetParam();
        const std::string expected = Rows(WithColumn(pattern, "V"), database);
        ASSERT_EQ(expected.find('#'), std::string::npos) << pattern << ": " << expected;
        for (const std::string& column : columns)
            EXPECT_EQ(Rows(WithColumn(pattern, column), database), expected)
                << WithColumn(pattern, column) << " in " << database;
    }
};

TEST_P(TQLMMemoTextTest, StringFunctionsGiveTheText) {
    const char* const cases[] = {
        "SELECT ID, UPPER(%s) FROM T ORDER BY ID",
        "SELECT ID, LOWER(%s) FROM T ORDER BY ID",
        "SELECT ID, TRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, LTRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, RTRIM(%s) FROM T ORDER BY ID",
        "SELECT ID, UPPER(TRIM(%s)) FROM T",
        "SELECT ID, %s || '.', '.' || %s FROM T ORDER BY ID",
        "SELECT ID, POS('b', %s), POSITION('B' IN %s) FROM T ORDER BY ID",
        "SELECT ID FROM T WHERE UPPER(%s) = 'ABC' ORDER BY ID",
        "SELECT ID FROM T WHERE %s LIKE 'a%%' ORDER BY ID",
        "SELECT ID FROM T WHERE %s < 'a' ORDER BY ID",
        "SELECT MIN(%s), MAX(%s), MIN(LOWER(%s)), MAX(UPPER(%s)) FROM T",
    };
    for (const char* pattern : cases)
        ExpectAsOverText(pattern, {"M", "F", "W", "C"});
}

INSTANTIATE_TEST_SUITE_P(Databases, TQLMMemoTextTest, ::testing::Values("MEMORY", "DISK"));

} // namespace
