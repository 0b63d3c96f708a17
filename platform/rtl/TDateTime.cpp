/*
 * Converts TDateTime, a count of days since 30 Dec 1899 with the time of day as the fraction, to
 * and from calendar fields, and formats it from a pattern. ToTimeStamp rounds a value to whole
 * milliseconds and splits it into a day number counted from 1 Jan 0001 and the milliseconds into
 * the day; the decoders, DayOfWeek and the formatter all start from it. Encoding counts days with
 * the Gregorian leap rules. TDateFormatter decodes its value once, then walks the pattern token by
 * token, calling itself again for the named default formats.
 */
#include "platform/rtl/TDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Days from 1 Jan 0001 to 30 Dec 1899.
constexpr int64_t kDateDelta = 693594;
// Integer milliseconds per day, used to split the rounded millisecond count.
constexpr int64_t kMSecsPerDay = 86400000;

// The month tables are indexed by month - 1, the day tables from 0 = Sunday.
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
// Layouts expanded by ddddd, dddddd, t, tt and c.
constexpr std::string_view kShortDateFormat = "m/d/yyyy";
constexpr std::string_view kLongDateFormat = "dddd, mmmm d, yyyy";
constexpr std::string_view kShortTimeFormat = "h:nn AMPM";
constexpr std::string_view kLongTimeFormat = "h:nn:ss AMPM";

// Day number since 1 Jan 0001 (1 = that day) and milliseconds into the day.
struct TTimeStamp {
    int64_t date;
    int64_t time;
};

TTimeStamp ToTimeStamp(TDateTime value) {
    // Far beyond the calendar (1 Jan 0001 .. 31 Dec 9999) the millisecond count would
    // overflow; such a value is garbage, not a date.
    constexpr double kLimit = 1e8;
    // Written as a negated test so that NaN is rejected as well.
    if (!(std::fabs(value) <= kLimit)) {
        throw EConvertError("Invalid date-time value");
    }
    const int64_t ms = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
    // The date divides with truncation while the time takes the absolute remainder, so for
    // negatives the fraction still counts as time of day: -1.25 gives ms = -108000000, date =
    // 693594 - 1 (29 Dec 1899) and time 21600000 (06:00).
    return {kDateDelta + ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

// Sums the lengths of the months before month: for March in a leap year, 31 + 29 = 60.
int DaysBeforeMonth(int year, int month) {
    int days = 0;
    for (int m = 1; m < month; ++m) {
        days += DaysInAMonth(year, m);
    }
    return days;
}

void DecodeDayNumber(int64_t dayNumber, int& year, int& month, int& day) {
    // Values before 1 Jan 0001 decode to all zeros.
    if (dayNumber <= 0) {
        year = month = day = 0;
        return;
    }
    // Days per year, per 4 years (1461), per 100 years (36524) and per 400 years (146097).
    constexpr int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    int64_t t = dayNumber - 1;
    int64_t y = 1;
    y += (t / D400) * 400;
    t %= D400;
    int64_t i = t / D100;
    int64_t d = t % D100;
    // A quotient of 4 occurs only on the last day of a 400-year cycle; for day number 146097 it is
    // pulled back to 3 with d = 36524, and the later steps end on 31 Dec 400.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    i = d / D4;
    d %= D4;
    y += i * 4;
    i = d / D1;
    d %= D1;
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    year = static_cast<int>(y);
    month = 1;
    // d is here the zero-based day within the year.
    while (d >= DaysInAMonth(year, month)) {
        d -= DaysInAMonth(year, month);
        ++month;
    }
    day = static_cast<int>(d) + 1;
}

class TDateFormatter {
public:
    explicit TDateFormatter(TDateTime value) : stamp_(ToTimeStamp(value)) {
        DecodeDayNumber(stamp_.date, year_, month_, day_);
        const int64_t t = stamp_.time;
        hour_ = static_cast<int>(t / 3600000);
        minute_ = static_cast<int>(t / 60000 % 60);
        second_ = static_cast<int>(t / 1000 % 60);
        msec_ = static_cast<int>(t % 1000);
    }

    // out_ is never cleared, so each formatter serves one call of Run.
    std::string Run(std::string_view format) {
        Append(format);
        return out_;
    }

private:
    static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

    static bool StartsWithNoCase(std::string_view text, std::string_view word) {
        if (text.size() < word.size()) {
            return false;
        }
        for (size_t i = 0; i < word.size(); ++i) {
            if (Upper(text[i]) != Upper(word[i])) {
                return false;
            }
        }
        return true;
    }

    // Pads with zeros up to minDigits and never cuts: Number(5, 2) gives "05".
    void Number(int value, int minDigits) {
        std::string digits = std::to_string(value);
        if (static_cast<int>(digits.size()) < minDigits) {
            digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
        }
        out_ += digits;
    }

    // An hour is on the 12-hour clock when the next letter outside quotes starts an
    // am/pm word (the search stops at the next hour).
    static bool TwelveHourAhead(std::string_view rest) {
        bool quoted = false;
        for (size_t i = 0; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '\'' || c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == 'a' || c == 'A')) {
                const std::string_view p = rest.substr(i);
                return StartsWithNoCase(p, "am/pm") || StartsWithNoCase(p, "a/p") ||
                       StartsWithNoCase(p, "ampm");
            } else if (!quoted && (c == 'h' || c == 'H')) {
                return false;
            }
        }
        return false;
    }

    void Append(std::string_view format) {
        char lastToken = ' ';
        size_t i = 0;
        while (i < format.size()) {
            const char starter = format[i];
            char token = Upper(starter);
            if (token >= 'A' && token <= 'Z') {
                // An 'm' run right after an hour letter means minutes: in "h:mm" only letters
                // update lastToken, so the ':' leaves 'H' in place.
                if (token == 'M' && lastToken == 'H') {
                    token = 'N';
                }
                lastToken = token;
            }
            size_t count = 1;
            // The run is counted by the letter as written, ignoring case, so "mM" is one run of
            // two.
            while (i + count < format.size() && Upper(format[i + count]) == Upper(starter)) {
                ++count;
            }
            const int n = static_cast<int>(count);
            switch (token) {
            case 'Y':
                i += count;
                // "y" and "yy" give the year modulo 100 in two digits, three or more letters give
                // four digits.
                if (n <= 2) {
                    Number(year_ % 100, 2);
                } else {
                    Number(year_, 4);
                }
                break;
            case 'M':
                i += count;
                // "m" and "mm" print the number, "mmm" the short name, and four or more letters
                // the long name; a zero month from an undecodable date prints no name.
                if (n <= 2) {
                    Number(month_, n);
                } else if (month_ >= 1) {
                    out_ += n == 3 ? kShortMonths[month_ - 1] : kLongMonths[month_ - 1];
                }
                break;
            case 'D':
                i += count;
                // Five letters expand to the short date layout and six or more to the long one.
                if (n <= 2) {
                    Number(day_, n);
                } else if (n <= 4) {
                    const int dow = WeekDayIndex();
                    out_ += n == 3 ? kShortDays[dow] : kLongDays[dow];
                } else {
                    Append(n == 5 ? kShortDateFormat : kLongDateFormat);
                }
                break;
            case 'H': {
                // The look-ahead starts after the run, before i moves past it.
                const bool twelve = TwelveHourAhead(format.substr(i + count));
                i += count;
                int h = hour_;
                if (twelve) {
                    // Hour 0 reads 12, hours 13 to 23 read 1 to 11, and 12 stays 12.
                    h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                }
                Number(h, n > 2 ? 2 : n);
                break;
            }
            case 'N':
                i += count;
                Number(minute_, n > 2 ? 2 : n);
                break;
            case 'S':
                i += count;
                Number(second_, n > 2 ? 2 : n);
                break;
            case 'Z':
                i += count;
                // "z" prints milliseconds unpadded and "zzz" pads them to three digits.
                Number(msec_, n > 3 ? 3 : n);
                break;
            case 'T':
                i += count;
                Append(n == 1 ? kShortTimeFormat : kLongTimeFormat);
                break;
            case 'C':
                i += count;
                Append(kShortDateFormat);
                // The time is appended only when the time of day is not zero.
                if (stamp_.time != 0) {
                    out_ += ' ';
                    Append(kLongTimeFormat);
                }
                break;
            case 'A':
                // AmPm reports how many pattern characters it used; an 'a' that starts no am/pm
                // word is copied as it is.
                i += AmPm(format.substr(i));
                break;
            case '/':
                out_ += '/';
                ++i;
                break;
            case ':':
                out_ += ':';
                ++i;
                break;
            case '\'':
            case '"': {
                // Text up to the matching quote of the same kind is copied literally; a quote that
                // is never closed runs to the end.
                const size_t close = format.find(starter, i + 1);
                const size_t end = close == std::string_view::npos ? format.size() : close;
                out_.append(format.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? format.size() : close + 1;
                break;
            }
            default:
                // Other characters are copied one at a time, including letters that are not
                // tokens, however long their run.
                out_ += starter;
                ++i;
                break;
            }
        }
    }

    // Returns how many format characters were used.
    size_t AmPm(std::string_view p) {
        const bool pm = hour_ >= 12;
        if (StartsWithNoCase(p, "am/pm")) {
            // Copies the half of the word as written, so "AM/PM" yields "PM" while "am/pm" yields
            // "pm"; "ampm" always prints upper case.
            out_.append(p.substr(pm ? 3 : 0, 2));
            return 5;
        }
        if (StartsWithNoCase(p, "a/p")) {
            out_.append(p.substr(pm ? 2 : 0, 1));
            return 3;
        }
        if (StartsWithNoCase(p, "ampm")) {
            out_ += pm ? "PM" : "AM";
            return 4;
        }
        out_ += p[0];
        return 1;
    }

    int WeekDayIndex() const {
        // Day number 1 (1 Jan 0001) was a Monday.
        return static_cast<int>(((stamp_.date % 7) + 7) % 7);
    }

    TTimeStamp stamp_;
    int year_ = 0, month_ = 0, day_ = 0;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
    std::string out_;
};

} // namespace

bool IsLeapYear(int year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1..12 has 0 days, which makes TryEncodeDate reject it.
    if (month < 1 || month > 12) {
        return 0;
    }
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInAMonth(year, month)) {
        return false;
    }
    const int64_t y = year - 1;
    // Days from 1 Jan 0001 counted from 1; for 30 Dec 1899, y = 1898 gives 692770 + 474 - 18 + 4 +
    // 334 + 30 = 693594, which equals kDateDelta and so yields 0.
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + DaysBeforeMonth(year, month) + day;
    result = static_cast<double>(days - kDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        msec < 0 || msec >= 1000) {
        return false;
    }
    const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    // Milliseconds since midnight as a fraction of a day.
    result = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) {
        throw EConvertError("Invalid argument to date encode");
    }
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, minute, second, msec, result)) {
        throw EConvertError("Invalid argument to time encode");
    }
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    // For dates before 30 Dec 1899 the time is subtracted, as ToTimeStamp reads the fraction by
    // its absolute value: 29 Dec 1899 at 06:00 becomes -1.25.
    return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    DecodeDayNumber(ToTimeStamp(value).date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const int64_t t = ToTimeStamp(value).time;
    hour = static_cast<int>(t / 3600000);
    minute = static_cast<int>(t / 60000 % 60);
    second = static_cast<int>(t / 1000 % 60);
    msec = static_cast<int>(t % 1000);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) {
    const int64_t date = ToTimeStamp(value).date;
    // Numbers days 1 = Sunday through 7 = Saturday.
    return static_cast<int>(((date % 7) + 7) % 7) + 1;
}

TDateTime IncMonth(TDateTime value, int months) {
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    // Counts in months since year 0: 31 Jan 2023 plus 1 gives month 2 of 2023, and the day is cut
    // to 28.
    int total = year * 12 + (month - 1) + months;
    year = total / 12;
    month = total % 12 + 1;
    day = std::min(day, DaysInAMonth(year, month));
    const TDateTime whole = std::trunc(value);
    // The time of day is kept; EncodeDate raises if the year leaves 1..9999.
    return EncodeDate(year, month, day) + (value - whole);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return TDateFormatter(value).Run(format);
}
