/*
 * Converts between date-time numbers (whole days since the 1899 epoch plus a fraction of a day)
 * and fixed ISO-order text. Calendar arithmetic works on a day count from 1970 and is then shifted
 * by kUnixToDelphi, so DaysFromCivil and CivilFromDays undo each other for valid dates. The
 * printers split a value into its truncated day part and its absolute fraction. The parsers accept
 * only a complete text, and TextToDateTime joins a parsed date and time so that the printers read
 * the same time back.
 */
#include "platform/data/FieldText.h"

#include <cmath>
#include <cstdio>

namespace {

// Days from 1970-01-01 to 1899-12-30.
constexpr long long kUnixToDelphi = 25569;

// Years are counted from March, so the leap day falls at the end of the year, and each 400-year
// era has 146097 days. Example: 1970-01-01 gives 0 and 1899-12-30 gives -25569.
long long UnixDaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Only years 1 to 9999 pass, and February's length follows the Gregorian leap rule: 1900 has no
// leap day, but 2000 does.
bool ValidDate(int y, int m, int d) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) {
        return false;
    }
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int length = lengths[m - 1] + ((m == 2 && leap) ? 1 : 0);
    return d <= length;
}

// Milliseconds of the day held in the fraction of a date-time, rounded.
long long MillisecondsOfDay(double dateTime) {
    // The framework's rule: the time is the absolute fraction, also before 1899.
    long long ms = std::llround(std::fabs(dateTime - std::trunc(dateTime)) * 86400000.0);
    // The clamp makes a fraction that rounds up to a whole day print as 23:59:59.999 rather than
    // as hour 24.
    return ms >= 86400000 ? 86399999 : ms;
}

// Hours and minutes are required, seconds are optional, and milliseconds may follow the seconds;
// nothing may be left over. Example: "12:30" gives (12*3600+30*60)*1000/86400000 = 0.5208333.
bool ParseTimePart(const char* text, double& fraction) {
    int h = 0, n = 0, s = 0, z = 0, used = 0;
    int fields = std::sscanf(text, "%d:%d%n", &h, &n, &used);
    if (fields < 2) {
        return false;
    }
    const char* rest = text + used;
    if (*rest == ':') {
        int more = 0;
        if (std::sscanf(rest, ":%d%n", &s, &more) < 1) {
            return false;
        }
        rest += more;
        if (*rest == '.') {
            if (std::sscanf(rest, ".%d%n", &z, &more) < 1) {
                return false;
            }
            rest += more;
        }
    }
    if (*rest != '\0' || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || z < 0 ||
        z > 999) {
        return false;
    }
    fraction = ((h * 3600.0 + n * 60.0 + s) * 1000.0 + z) / 86400000.0;
    return true;
}

} // namespace

long long DaysFromCivil(int year, int month, int day) {
    return UnixDaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
           kUnixToDelphi;
}

// This is the inverse of DaysFromCivil: 0 gives 1899-12-30, and 25569 gives 1970-01-01.
void CivilFromDays(long long days, int& year, int& month, int& day) {
    long long z = days - kUnixToDelphi + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

std::string DateToText(double dateTime) {
    int y = 0, m = 0, d = 0;
    // Truncation goes toward zero, so -1.25 prints the day before the epoch, the day its absolute
    // fraction belongs to.
    CivilFromDays(static_cast<long long>(std::trunc(dateTime)), y, m, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    return buffer;
}

std::string TimeToText(double dateTime) {
    long long ms = MillisecondsOfDay(dateTime);
    char buffer[32];
    int h = static_cast<int>(ms / 3600000);
    int n = static_cast<int>(ms / 60000 % 60);
    int s = static_cast<int>(ms / 1000 % 60);
    int z = static_cast<int>(ms % 1000);
    // Milliseconds are printed only when they are nonzero, so 0.5 prints as "12:00:00".
    if (z != 0) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", h, n, s, z);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, n, s);
    }
    return buffer;
}

std::string DateTimeToText(double dateTime) {
    return DateToText(dateTime) + " " + TimeToText(dateTime);
}

bool TextToDate(const std::string& text, double& dateTime) {
    int y = 0, m = 0, d = 0, used = 0;
    // The %n count compared with the text length rejects any trailing characters after a valid
    // date.
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &y, &m, &d, &used) != 3 ||
        used != static_cast<int>(text.size()) || !ValidDate(y, m, d)) {
        return false;
    }
    dateTime = static_cast<double>(DaysFromCivil(y, m, d));
    return true;
}

bool TextToTime(const std::string& text, double& dateTime) {
    return ParseTimePart(text.c_str(), dateTime);
}

bool TextToDateTime(const std::string& text, double& dateTime) {
    size_t blank = text.find(' ');
    if (blank == std::string::npos) {
        return TextToDate(text, dateTime) || TextToTime(text, dateTime);
    }
    double date = 0, time = 0;
    if (!TextToDate(text.substr(0, blank), date) || !TextToTime(text.substr(blank + 1), time)) {
        return false;
    }
    // Before the epoch the date part is negative, so the time is subtracted to keep it in the
    // absolute fraction. Example: the day before the epoch at 06:00 gives -1 - 0.25 = -1.25, and
    // MillisecondsOfDay reads 06:00 back from it.
    dateTime = date >= 0 ? date + time : date - time;
    return true;
}
