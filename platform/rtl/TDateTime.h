#pragma once

#include "platform/rtl/EConvertError.h"

#include <string>
#include <string_view>

// A date and time as days since 30 Dec 1899 00:00 (the integer part is the day, the
// fraction the time of day). Before that day the integer part counts back and the
// fraction still runs forward: -1.25 is 29 Dec 1899 06:00.
using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24 * 60 * 60 * 1000;

// Raise EConvertError for a date outside 1..9999 or a day/month that does not exist,
// and for a time outside 0:00:00.000..23:59:59.999.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

// The value is first rounded to the millisecond, so 23:59:59.9999 reads as the next day.
// Dates before 1 Jan 0001 decode as 0/0/0. NaN, infinities and values beyond 1e8 days
// raise EConvertError here and in FormatDateTime, DayOfWeek and IncMonth.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// Moves by whole months, keeping the time of day; the day is cut to the new month's length.
TDateTime IncMonth(TDateTime value, int months = 1);

// Date-time text by pattern, case-insensitive:
//   y/yy two-digit year, yyy/yyyy four digits; m mm month (minutes right after h/hh);
//   mmm "Jan", mmmm "January"; d dd day; ddd "Sun", dddd "Sunday"; ddddd m/d/yyyy;
//   dddddd "dddd, mmmm d, yyyy"; h hh hour (12-hour when an am/pm word follows);
//   n nn minute; s ss second; z zzz milliseconds; t "h:nn AMPM", tt "h:nn:ss AMPM";
//   c "m/d/yyyy h:nn:ss AMPM" (time left out at midnight); am/pm and a/p copy the
//   case written; ampm "AM"/"PM"; / and : separators; "..." and '...' literal.
// The names and short forms are the fixed US English ones, independent of the locale.
std::string FormatDateTime(std::string_view format, TDateTime value);
