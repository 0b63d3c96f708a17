/*
 * Checks TDateFormater in both directions: a format string is compiled into tokens, Format writes
 * a TDateTime through them, and Parse reads text back into a value. Each test pairs a format with
 * the exact text or value expected. The two helpers build a fresh formater for each call, while
 * the round-trip test uses one instance for both Format and Parse.
 */
#include "dbengine/sql/TDateFormater.h"

#include "dbengine/base/EQLMException.h"

#include <gtest/gtest.h>

namespace {

// The string starts empty, so the result is exactly what Format puts into it.
std::string Written(const char* format, TDateTime value) {
    std::string text;
    TDateFormater(format).Format(text, value);
    return text;
}

TDateTime Read(const char* format, const char* text) {
    return TDateFormater(format).Parse(text);
}

TEST(TDateFormater, WritesEveryWord) {
    // 7 March 2005 is day 31 + 28 + 7 = 66 of its year, which DDD must show.
    const TDateTime value = EncodeDateTime(2005, 3, 7, 14, 5, 9, 45); // a Monday
    struct TCase {
        const char* format;
        const char* text;
    };
    // HH, H and HH12 give the 12-hour clock (14 becomes 02 or 2) while HH24 keeps 14. D is the day
    // of the month, and DW counts Monday as 1. Quoted text is copied without its quotes, and an
    // unclosed quote runs to the end, so the YYYY inside it stays literal.
    const TCase cases[] = {
        {"YYYY-MM-DD HH24:NN:SS", "2005-03-07 14:05:09"},
        {"DD.RM.YYYY", "07.III.2005"},
        {"yy/year/q", "05/2005/1"},
        {"Month Mon mm m", "March Mar 03 3"},
        {"DDD DAY DY DW D", "66 Monday Mon 1 7"},
        {"HH12 HH H12 H H24 hh24", "02 02 2 2 14 14"},
        {"N S ZZZ Z AMPM", "5 9 045 45 PM"},
        {"'Year' YYYY \"it's\" x", "Year 2005 it's x"},
        {"'open to the end YYYY", "open to the end YYYY"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Written(c.format, value), c.text) << c.format;

    // Hour 0 is written as 00 with AM, not as 12.
    EXPECT_EQ(Written("HH:NN AMPM", EncodeTime(0, 30, 0, 0)), "00:30 AM");
    // May is in the second quarter.
    EXPECT_EQ(Written("DD/Q/YYYY", EncodeDate(2005, 5, 15)), "15/2/2005");
    // 2004 is a leap year, so its last day is number 366.
    EXPECT_EQ(Written("DDD", EncodeDate(2004, 12, 31)), "366");
    // 13 March 2005 is a Sunday, the seventh day of a week that DW starts on Monday.
    EXPECT_EQ(Written("DW DY", EncodeDate(2005, 3, 13)), "7 Sun");
}

TEST(TDateFormater, CompilesLongestWordsFirst) {
    // Words match without regard to case, but each token keeps its text as written. "Mi" is no
    // word, so M is taken alone and i stays a literal. The quoted DD becomes a literal without its
    // quotes.
    const TDateFormater formater("HH24MONTHmonMiDDDd'DD'");
    std::vector<std::pair<int, std::string>> tokens;
    for (const TDateFormatToken& token : formater.Tokens())
        tokens.emplace_back(token.Kind, token.Text);
    const std::vector<std::pair<int, std::string>> expected = {
        {dfwHH24, "HH24"}, {dfwMONTH, "MONTH"}, {dfwMON, "mon"}, {dfwM, "M"},
        {dfwLiteral, "i"}, {dfwDDD, "DDD"},     {dfwD, "d"},     {dfwLiteral, "DD"}};
    EXPECT_EQ(tokens, expected);
    // 17 = 2 + 1 + 9 + 1 + 4, with MONTH counted at the nine characters of its longest name.
    EXPECT_EQ(TDateFormater("DD MONTH YYYY").GetMaxLength(), 17);
    // The expected sum counts DAY as 12, then the two characters of ", ", the two of "at", the
    // space, and HH24.
    EXPECT_EQ(TDateFormater("DAY, 'at' HH24").GetMaxLength(), 12 + 2 + 2 + 1 + 2);
}

TEST(TDateFormater, ReadsBackWhatItWrites) {
    const TDateTime value = EncodeDateTime(2005, 3, 7, 14, 5, 9, 45);
    // Each format covers every part of the value down to the milliseconds, so the value read back
    // must equal the one written.
    for (const char* format :
         {"YYYY-MM-DD HH24:NN:SS.ZZZ", "DD.RM.YYYY H:N:S.Z AMPM",
          "DAY, D MONTH YYYY HH24:NN:SS ZZZ", "DY DD-MON-YY HH12:NN:SS:ZZZ AMPM",
          "DDD DW YEAR-M-DD HH:NN:SS ZZZ AMPM"}) {
        std::string text;
        const TDateFormater formater(format);
        formater.Format(text, value);
        EXPECT_DOUBLE_EQ(formater.Parse(text), value) << format << ": " << text;
    }
}

TEST(TDateFormater, ReadsDatesAndTimes) {
    struct TCase {
        const char* format;
        const char* text;
        TDateTime expected;
    };
    // Parts the format lacks take defaults: day 1, January, and a zero date leaves only the time.
    // On a 12-hour clock, both 00 PM and 12 PM mean noon, and 12 AM means midnight. Q sets the
    // first month of its quarter, so quarter 2 with day 15 reads as 15 April. Two-digit year 29
    // reads as 2029 but 30 as 1930. Words match without case, and text past the format's end
    // ("T23:00") is ignored.
    const TCase cases[] = {
        {"DD.RM.YYYY", "07.IX.2005", EncodeDate(2005, 9, 7)},
        {"HH:NN AMPM", "02:05 pm", EncodeTime(14, 5, 0, 0)},
        {"HH:NN AMPM", "00:30 AM", EncodeTime(0, 30, 0, 0)},
        {"HH:NN AMPM", "00:30 PM", EncodeTime(12, 30, 0, 0)}, // noon as Format writes it
        {"HH:NN AMPM", "12:30 PM", EncodeTime(12, 30, 0, 0)},
        {"HH:NN AMPM", "12:30 AM", EncodeTime(0, 30, 0, 0)},
        {"AMPM HH:NN", "PM 02:05", EncodeTime(14, 5, 0, 0)},
        {"DD/Q/YYYY", "15/2/2005", EncodeDate(2005, 4, 15)},
        {"DD/Q/YYYY", "15/1/2005", EncodeDate(2005, 1, 15)},
        {"D/M/YY", "5/6/29", EncodeDate(2029, 6, 5)},
        {"D/M/YY", "5/6/30", EncodeDate(1930, 6, 5)},
        {"D/M/YYYY H:N", "5/6/2007 7:3", EncodeDateTime(2007, 6, 5, 7, 3, 0, 0)},
        {"HH:NN", "14:05", EncodeTime(14, 5, 0, 0)},
        {"YYYY-MM-DD HH24:NN", "0000-00-00 08:00", EncodeTime(8, 0, 0, 0)},
        {"DD MON YYYY", "07 mar 2005", EncodeDate(2005, 3, 7)},
        {"MONTH YYYY", "June 2005", EncodeDate(2005, 6, 1)},
        {"MM/YYYY", "11/2005", EncodeDate(2005, 11, 1)},
        {"'Year' YYYY", "Year 2005", EncodeDate(2005, 1, 1)},
        {"YYYY-MM-DD", "2005-03-07T23:00", EncodeDate(2005, 3, 7)},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(Read(c.format, c.text), c.expected) << c.format << " <- " << c.text;
}

TEST(TDateFormater, RefusesTextThatDoesNotFit) {
    // An unknown AM/PM word raises EQLMException with native error 30129, and its message names
    // the text it found.
    try {
        Read("HH:NN AMPM", "02:05 XM");
        ADD_FAILURE() << "XM accepted";
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 30129);
        EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 30129");
    }
    // Each of these must raise EConvertError: an impossible day, letters in place of digits, two
    // digits for YYYY, hour 24, a malformed roman month, an unknown month name, a day and month
    // with no year, and empty text.
    const std::pair<const char*, const char*> bad[] = {
        {"YYYY-MM-DD", "2005-02-30"},
        {"YYYY-MM-DD", "2005-xx-01"},
        {"YYYY", "05"},
        {"HH24:NN", "24:00"},
        {"DD RM YYYY", "01 IIII 2005"},
        {"DD MON YYYY", "01 Mai 2005"},
        {"DD.MM", "07.03"},
        {"HH:NN", ""},
    };
    for (const auto& [format, text] : bad)
        EXPECT_THROW(Read(format, text), EConvertError) << format << " <- " << text;
}

} // namespace
