#pragma once

#include <cstdint>

// Engine dates are day numbers counted from 0001-01-01 (day 1); times are
// milliseconds since midnight. A date-time of the rest of the system is a
// double of days since 1899-12-30, which is engine day 693594.
constexpr int32_t kDateDelta = 693594;
constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t QLMNoTime = -1;

// The engine's DATETIME value.
struct TQLMNativeDateTime {
    int32_t Date;
    int32_t Time;
};

double NativeDateToDateTime(int32_t date); // the no-date marker gives 0
int32_t DateTimeToNativeDate(double dateTime);
double NativeTimeToDateTime(int32_t time); // -1 gives 0
int32_t DateTimeToNativeTime(double dateTime);
double NativeDateTimeToDateTime(TQLMNativeDateTime value);
TQLMNativeDateTime DateTimeToNativeDateTime(double dateTime);

// Calendar of engine day numbers (proleptic Gregorian). DayNumberToDate
// fails (returns false) outside the years 1-9999.
int32_t DateToDayNumber(int year, int month, int day);
bool DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day);
bool IsValidDate(int year, int month, int day);
