/*
 * Checks the engine's date and time forms against the floating date-time form. Day numbers start
 * at 1 for 0001-01-01; kDateDelta is the day of 1899-12-30, where the float is 0; times are
 * milliseconds after midnight. It also checks the fixed text forms TQLMFormatSettings writes for
 * dates, times and numbers, and which texts its TryStrTo parsers accept.
 */
#include "dbengine/base/QLMDateTime.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/TQLMFormatSettings.h"

#include <gtest/gtest.h>

TEST(QLMDateTime, EngineFormsOfDatesAndTimes) {
    EXPECT_EQ(NativeDateToDateTime(693594), 0.0);
    EXPECT_EQ(NativeDateToDateTime(QLMNoDate), 0.0);
    // Half a day is 12 hours, or 43200000 ms.
    EXPECT_EQ(DateTimeToNativeTime(0.5), 43200000);
    EXPECT_EQ(NativeTimeToDateTime(QLMNoTime), 0.0);
    EXPECT_EQ(DateToDayNumber(1, 1, 1), 1);
    EXPECT_EQ(DateToDayNumber(1899, 12, 30), kDateDelta);
    int y, m, d;
    ASSERT_TRUE(DayNumberToDate(DateToDayNumber(2000, 2, 29), y, m, d));
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
    // Day 0 is before the first day, so no date is returned.
    EXPECT_FALSE(DayNumberToDate(0, y, m, d));

    // Before 1899-12-30 the fraction still counts forward from midnight:
    // -1.25 is 1899-12-29 06:00, and it converts back to the same value.
    TQLMNativeDateTime early = DateTimeToNativeDateTime(-1.25);
    EXPECT_EQ(early.Date, kDateDelta - 1);
    EXPECT_EQ(early.Time, 6 * 3600000);
    EXPECT_DOUBLE_EQ(NativeDateTimeToDateTime(early), -1.25);
    // A time that rounds up to midnight belongs to the next day.
    TQLMNativeDateTime late = DateTimeToNativeDateTime(10.9999999999);
    // 10.9999999999 days rounds to 11 days and 0 ms.
    EXPECT_EQ(late.Date, kDateDelta + 11);
    EXPECT_EQ(late.Time, 0);
}

TEST(TQLMFormatSettings, FixedTextForms) {
    EXPECT_EQ(TQLMFormatSettings::DateToStr(DateToDayNumber(987, 6, 5)), "0987-06-05");
    EXPECT_EQ(TQLMFormatSettings::TimeToStr(3723004), "01:02:03.004");
    EXPECT_EQ(TQLMFormatSettings::DateTimeToStr({QLMNoDate, 0}), "00:00:00");
    EXPECT_EQ(TQLMFormatSettings::FloatToStr(-123456789012345678.0), "-1.23456789012346E17");
    EXPECT_EQ(TQLMFormatSettings::FloatToStr(100), "100");
    EXPECT_EQ(TQLMFormatSettings::FloatToStr(123456789012345.0), "123456789012345");
    EXPECT_EQ(TQLMFormatSettings::CurrToStr(-0.00005), "-0.0001");
    int32_t date;
    // Two-digit years: 24 gives 2024 and 99 gives 1999; blanks around the text and "/" or "." as
    // separators are accepted.
    ASSERT_TRUE(TQLMFormatSettings::TryStrToDate(" 24/2/29 ", date));
    EXPECT_EQ(date, DateToDayNumber(2024, 2, 29));
    ASSERT_TRUE(TQLMFormatSettings::TryStrToDate("99.12.31", date));
    EXPECT_EQ(date, DateToDayNumber(1999, 12, 31));
    EXPECT_FALSE(TQLMFormatSettings::TryStrToDate("2023-02-29", date));
    EXPECT_FALSE(TQLMFormatSettings::TryStrToDate("2023-01-01x", date));
    int32_t time;
    // 24:00 is refused.
    EXPECT_FALSE(TQLMFormatSettings::TryStrToTime("24:00", time));
    ASSERT_TRUE(TQLMFormatSettings::TryStrToTime("7:05", time));
    EXPECT_EQ(time, 7 * 3600000 + 5 * 60000);
    TQLMNativeDateTime dt;
    ASSERT_TRUE(TQLMFormatSettings::TryStrToDateTime("12:00", dt));
    // A time alone gets the date kDateDelta, the float's day zero.
    EXPECT_EQ(dt.Date, kDateDelta);
    int32_t i;
    ASSERT_TRUE(TQLMFormatSettings::TryStrToInt("$FFFFFFFF", i));
    // Hex text is read as 32 bits, so $FFFFFFFF becomes -1, while decimal 2147483648 is out of
    // range.
    EXPECT_EQ(i, -1);
    EXPECT_FALSE(TQLMFormatSettings::TryStrToInt("2147483648", i));
    EXPECT_FALSE(TQLMFormatSettings::TryStrToInt("--1", i));
}
