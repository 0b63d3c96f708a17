/*
 * Checks the date arithmetic. A TDateTime holds whole days since 1899-12-30, plus the time of day
 * as a fraction. EncodeDate and DecodeDate must invert each other from year 1 to 9999, and
 * DecodeTime rounds to the millisecond. Invalid parts raise EConvertError. DayOfWeek, IncMonth and
 * FormatDateTime's pattern letters, quoting and named forms are covered too.
 */
#include "platform/rtl/TDateTime.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(TDateTime, EncodesDaysSinceTheEpochDay) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // The epoch day is 1899-12-30, so 12-31 is day 1 and 1900-01-01 is day 2.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(2004, 2, 29), 38046.0);
    // Day numbers go negative before the epoch. These two dates are the ends of the range walked
    // in the next test.
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
    // The time part is the fraction of a day: 12 h / 24 h = 0.5.
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(TDateTime, DecodeUndoesEncodeOverTheWholeRange) {
    // A stride of 97 days keeps the walk to about 37,650 steps. Because 97 is prime, the walk
    // still lands on many different days of the month and of the week.
    for (int day = -693593; day <= 2958465; day += 97) {
        int y = 0, m = 0, d = 0;
        DecodeDate(day, y, m, d);
        // ASSERT ends the test at the first mismatch, so one bad date does not flood the log with
        // thousands of failures.
        ASSERT_EQ(EncodeDate(y, m, d), day) << y << "-" << m << "-" << d;
    }
    // 1600 and 2000 are leap years divisible by 400, 1900 and 2100 are century years without a
    // leap day, and 2004 is an ordinary leap year. The last day of each month must decode back to
    // itself.
    for (int year : {1600, 1900, 2000, 2004, 2100}) {
        for (int month = 1; month <= 12; ++month) {
            const int last = DaysInAMonth(year, month);
            int y = 0, m = 0, d = 0;
            DecodeDate(EncodeDate(year, month, last), y, m, d);
            // Packing the date as one number such as 20040229 makes a mismatch print as a readable
            // date.
            EXPECT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + last);
        }
    }
}

TEST(TDateTime, DecodeTimeRoundsToTheMillisecond) {
    int h = 0, n = 0, s = 0, z = 0;
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, z);
    EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{23, 59, 59, 999}));

    // Just short of midnight rounds into the next day, date and time alike.
    const TDateTime almost = EncodeDate(2005, 3, 7) + 0.9999999999;
    int y = 0, m = 0, d = 0;
    DecodeDateTime(almost, y, m, d, h, n, s, z);
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2005, 3, 8, 0, 0, 0, 0}));

    // Before the epoch day the fraction still counts forward from midnight.
    DecodeDateTime(-1.25, y, m, d, h, n, s, z);
    // -1.25 is day -1 (1899-12-29) plus 0.25 of a day counted forward, which is 06:00.
    EXPECT_EQ((std::vector<int>{y, m, d, h, n}), (std::vector<int>{1899, 12, 29, 6, 0}));
}

TEST(TDateTime, InvalidDatesAndTimesRaise) {
    // 2005 is not a leap year, and year 0 is below the supported range.
    EXPECT_THROW(EncodeDate(2005, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2005, 13, 1), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    int y = 0, m = 0, d = 0;
    // NaN and 1e300 have no calendar date, so decoding and formatting raise.
    EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EConvertError);
    EXPECT_THROW(FormatDateTime("yyyy", 1e300), EConvertError);
    TDateTime out = 0;
    // 1900 is divisible by 100 but not by 400, so it has no February 29; 2000 has one.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, out));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, out));
}

TEST(TDateTime, CalendarHelpers) {
    // Sunday counts as 1, so Monday is 2 and the epoch day, a Saturday, is 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2005, 3, 7)), 2); // a Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
    // IncMonth keeps the day when the target month has it and otherwise takes that month's last
    // day. It defaults to one month, crosses year ends in both directions, and keeps the time
    // fraction.
    EXPECT_EQ(IncMonth(EncodeDate(2004, 1, 31)), EncodeDate(2004, 2, 29));
    EXPECT_EQ(IncMonth(EncodeDate(2005, 3, 31), -1), EncodeDate(2005, 2, 28));
    EXPECT_EQ(IncMonth(EncodeDate(2005, 11, 15), 3), EncodeDate(2006, 2, 15));
    EXPECT_EQ(IncMonth(EncodeDate(2005, 1, 15), -13), EncodeDate(2003, 12, 15));
    EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2005, 1, 15) + 0.75, 1), EncodeDate(2005, 2, 15) + 0.75);
}

TEST(TDateTime, FormatDateTimePatterns) {
    // A 2 PM value and one just after midnight test the 12-hour clock in both halves of the day.
    // Their 45 ms and 5 ms show zzz padding against a bare z.
    const TDateTime afternoon = EncodeDate(2005, 3, 7) + EncodeTime(14, 5, 9, 45);
    const TDateTime morning = EncodeDate(2005, 12, 25) + EncodeTime(0, 30, 0, 5);
    // Pattern letters ignore case, and 'mm' right after 'hh' means minutes. 'AM/PM', 'a/p' and
    // 'ampm' switch to 12 hours, and quoted text is copied through. 'c', 'ddddd', 'dddddd', 't'
    // and 'tt' are named forms; 'c' drops the time when it is zero.
    const struct {
        const char* format;
        TDateTime value;
        const char* text;
    } cases[] = {
        {"yy/mm/dd hh:nn:ss ", afternoon, "05/03/07 14:05:09 "},
        {"yy/mm/dd hh:nn:ss", morning, "05/12/25 00:30:00"},
        {"yyyy/mm/dd hh:nn:ss", afternoon, "2005/03/07 14:05:09"},
        {"mmm dd,yyyy", afternoon, "Mar 07,2005"},
        {"MMM DD,YYYY", morning, "Dec 25,2005"},
        {"mmm dd,yyyy  hh:nn:ss", afternoon, "Mar 07,2005  14:05:09"},
        {"mm/dd/yyyy hh:mm:ss AM/PM", afternoon, "03/07/2005 02:05:09 PM"},
        {"mm/dd/yyyy hh:mm:ss AM/PM", morning, "12/25/2005 12:30:00 AM"},
        {"ddmm_", afternoon, "0703_"},
        {"d:  hh:nn:ss", afternoon, "7:  14:05:09"},
        {"hh:nn:ss.zzz", afternoon, "14:05:09.045"},
        {"h:n:s.z", morning, "0:30:0.5"},
        {"dddd, mmmm d", afternoon, "Monday, March 7"},
        {"ddd mmm", morning, "Sun Dec"},
        {"h a/p|h am/pm|h ampm", afternoon, "2 p|2 pm|2 PM"},
        {"'Year' yyyy \"at\" hh", afternoon, "Year 2005 at 14"},
        {"c", afternoon, "3/7/2005 2:05:09 PM"},
        {"c", EncodeDate(2005, 3, 7), "3/7/2005"},
        {"ddddd|t|tt", morning, "12/25/2005|12:30 AM|12:30:00 AM"},
        {"dddddd", afternoon, "Monday, March 7, 2005"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, c.value), c.text) << c.format;
    }
}
