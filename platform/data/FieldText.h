#pragma once

#include <string>

// Text forms of date and time values as fields print and parse them. They are
// fixed (ISO order, '.' never used as a date separator) so that results never
// depend on the machine's locale:
//   date "yyyy-mm-dd", time "hh:nn:ss" (with ".zzz" when there are milliseconds),
//   date-time "yyyy-mm-dd hh:nn:ss".
// Date-times are days since 30 Dec 1899 (negative before it).

std::string DateToText(double dateTime);
std::string TimeToText(double dateTime);
std::string DateTimeToText(double dateTime);

// Each parser accepts its own form; the date-time parser also a date alone or a
// time alone. False when the text is not a valid value.
bool TextToDate(const std::string& text, double& dateTime);
bool TextToTime(const std::string& text, double& dateTime);
bool TextToDateTime(const std::string& text, double& dateTime);

// Calendar helpers on the proleptic Gregorian calendar.
// Day number of a civil date counted from 30 Dec 1899 = 0.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int& year, int& month, int& day);
