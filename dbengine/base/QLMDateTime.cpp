/*
 * Converts between the engine's day numbers and milliseconds, the double date-time of the rest of
 * the system, and civil dates. DayPart and TimePart split a double into an engine day and a time
 * of day. NativeDateTimeToDateTime joins them again, subtracting the time for days before
 * 1899-12-30: -1.25 splits into engine day 693593 at 06:00 and joins back to -1.25. DaysFromCivil
 * and CivilFromDays count days from 1970-01-01, and kUnixEpochDay shifts that count to engine day
 * numbers.
 */
#include "dbengine/base/QLMDateTime.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMRuntimeErrors.h"

#include <climits>
#include <cmath>

namespace {

// Days from 1970-01-01 to the civil date, and back (Gregorian, any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day falls at the end of a year.
    y -= m <= 2;
    // Floor division for negative years, so every era holds 400 whole years.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era 4 gives 584388 and doe 135080, whose sum 719468 cancels to day 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Engine day number of 1970-01-01.
constexpr int64_t kUnixEpochDay = 719163;

double Fraction(double value) {
    return value - std::trunc(value);
}

// Rounds toward zero, so -1.25 gives engine day 693593; NaN fails both comparisons and raises too.
int32_t DayPart(double dateTime) {
    double day = std::trunc(dateTime) + kDateDelta;
    if (!(day >= INT32_MIN && day <= INT32_MAX))
        throw EQLMConvertError("Invalid date-time value");
    return static_cast<int32_t>(day);
}

// The time of day of a date-time; for days before 1899-12-30 the fraction
// counts forward from midnight as well. A time that rounds up to midnight
// reports 86400000, for the caller to carry.
int32_t TimePart(double dateTime) {
    return static_cast<int32_t>(std::round(std::fabs(Fraction(dateTime)) * kMSecsPerDay));
}

} // namespace

// The no-date marker maps to 0.0, the same double as engine day 693594.
double NativeDateToDateTime(int32_t date) {
    return date == QLMNoDate ? 0.0 : static_cast<double>(date) - kDateDelta;
}

int32_t DateTimeToNativeDate(double dateTime) {
    return DayPart(dateTime);
}

double NativeTimeToDateTime(int32_t time) {
    // Fraction folds a time of 86400000 to 0.
    return time == QLMNoTime ? 0.0 : Fraction(static_cast<double>(time) / kMSecsPerDay);
}

int32_t DateTimeToNativeTime(double dateTime) {
    // The modulo turns a time that rounded up to 86400000 into midnight; with no date to carry
    // into, the extra day is dropped.
    return TimePart(dateTime) % kMSecsPerDay;
}

double NativeDateTimeToDateTime(TQLMNativeDateTime value) {
    double date = NativeDateToDateTime(value.Date);
    double time = NativeTimeToDateTime(value.Time);
    return date < 0 ? date - time : date + time;
}

TQLMNativeDateTime DateTimeToNativeDateTime(double dateTime) {
    TQLMNativeDateTime value{DayPart(dateTime), TimePart(dateTime)};
    // Carries a time that rounded up to midnight into the next day.
    if (value.Time == kMSecsPerDay) {
        value.Time = 0;
        ++value.Date;
    }
    return value;
}

bool IsValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

int32_t DateToDayNumber(int year, int month, int day) {
    return static_cast<int32_t>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kUnixEpochDay);
}

// Widened before the epoch is subtracted; the calendar works for any day, but only years 1-9999
// are reported.
bool DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day) {
    int64_t y;
    unsigned m;
    unsigned d;
    CivilFromDays(int64_t{dayNumber} - kUnixEpochDay, y, m, d);
    if (y < 1 || y > 9999)
        return false;
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    return true;
}
