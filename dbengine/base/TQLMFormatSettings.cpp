/*
 * Converts numbers, currency, dates and times between their values and the engine's fixed text
 * forms, using static methods that share only the small parsers in the anonymous namespace. Each
 * reader trims blanks, takes an optional sign where numbers allow one, and needs the whole
 * remaining text to be consumed, so any trailing character makes a Try method return false. The
 * currency and 32-bit readers are built on the float and 64-bit ones. The date-time reader tries a
 * lone time before a date with an optional time.
 */
#include "dbengine/base/TQLMFormatSettings.h"

#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "platform/rtl/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Every byte at or below the space code counts as a blank, so tabs, line ends and control bytes
// are trimmed as well as spaces.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits; false when there is none or it is too long.
bool ReadNumber(std::string_view& text, int& value, int& digits, int maxDigits = 9) {
    value = 0;
    digits = 0;
    // Text stays advanced past the digits read even when the call fails, so callers give up on the
    // whole parse rather than retry from there. The nine-digit default keeps value below 10^9,
    // inside int.
    while (!text.empty() && IsDigit(text.front())) {
        if (++digits > maxDigits)
            return false;
        value = value * 10 + (text.front() - '0');
        text.remove_prefix(1);
    }
    return digits > 0;
}

// Reads year, month and day in that order. The two gaps may use different separators, so
// "2024/3.5"-style mixes of '-', '/' and '.' pass.
bool ParseDate(std::string_view& text, int32_t& date) {
    int parts[3];
    int digits[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || (text.front() != '-' && text.front() != '/' && text.front() != '.'))
                return false;
            text.remove_prefix(1);
        }
        // The year takes up to four digits, month and day up to two each; a fifth year digit fails
        // the parse.
        if (!ReadNumber(text, parts[i], digits[i], i == 0 ? 4 : 2))
            return false;
    }
    int year = parts[0];
    // Only a one- or two-digit year is widened: 49 gives 2049 and 50 gives 1950, while a
    // three-digit "099" stays year 99.
    if (digits[0] <= 2)
        year += year < 50 ? 2000 : 1900;
    if (!IsValidDate(year, parts[1], parts[2]))
        return false;
    date = DateToDayNumber(year, parts[1], parts[2]);
    return true;
}

// Hours and minutes are required; seconds are optional, and a fraction may follow only when
// seconds are present.
bool ParseTime(std::string_view& text, int32_t& time) {
    int hour;
    int minute;
    int second = 0;
    int millis = 0;
    int digits;
    if (!ReadNumber(text, hour, digits, 2) || text.empty() || text.front() != ':')
        return false;
    text.remove_prefix(1);
    if (!ReadNumber(text, minute, digits, 2))
        return false;
    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
        if (!ReadNumber(text, second, digits, 2))
            return false;
        if (!text.empty() && text.front() == '.') {
            text.remove_prefix(1);
            // Fraction digits are weighted 100, 10 and 1, so ".5" gives 500 ms and ".25" gives
            // 250. Digits after the third meet a scale of 0: they add nothing but are still
            // consumed.
            int scale = 100;
            bool any = false;
            while (!text.empty() && IsDigit(text.front())) {
                millis += (text.front() - '0') * scale;
                scale /= 10;
                any = true;
                text.remove_prefix(1);
            }
            if (!any)
                return false;
        }
    }
    // Only upper limits are checked, and single digits are accepted, so "7:5" reads as 07:05.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // Milliseconds since midnight: 13:45:30.25 gives ((13*60+45)*60+30)*1000+250 = 49530250.
    time = ((hour * 60 + minute) * 60 + second) * 1000 + millis;
    return true;
}

} // namespace

std::string TQLMFormatSettings::FloatToStr(double value) {
    return ::FloatToStr(value);
}

// The sign is taken here so the check below sees the first digit. A second sign such as "--1" is
// then refused, because '-' is neither a digit nor '.'.
bool TQLMFormatSettings::TryStrToFloat(std::string_view text, double& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only digits, one '.', and an exponent: no "inf", "nan" or hex forms.
    if (text.empty() || !(IsDigit(text.front()) || text.front() == '.'))
        return false;
    double parsed;
    auto result =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // Text left after the number fails the parse instead of being ignored, so "1.5x" gives false.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

// Works in ten-thousandths held in a 64-bit integer, then splits them into whole and fraction
// parts: 12.5 becomes 125000 units, split into 12 and 5000, and is printed as "12.5".
std::string TQLMFormatSettings::CurrToStr(double value) {
    double scaled = std::round(value * 10000.0);
    // The negated comparison also catches NaN, since every comparison with it is false. It keeps
    // the int64 cast below within range.
    if (!(std::fabs(scaled) < 9.2233720368547758e18))
        throw EQLMConvertError("Currency value out of range");
    auto units = static_cast<int64_t>(scaled);
    // Negating in unsigned arithmetic lets the most negative unit count be turned positive without
    // overflow.
    uint64_t magnitude =
        units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    std::string out = units < 0 ? "-" : "";
    out += std::to_string(magnitude / 10000);
    if (uint64_t fraction = magnitude % 10000) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(fraction));
        std::string decimals(buf);
        // This loop always stops, because a nonzero fraction has at least one nonzero digit among
        // its four.
        while (decimals.back() == '0')
            decimals.pop_back();
        out += "." + decimals;
    }
    return out;
}

// Rounds to four decimals as CurrToStr does, so "1.23456" yields 1.2346, held only as closely as a
// double can hold it.
bool TQLMFormatSettings::TryStrToCurr(std::string_view text, double& value) {
    double parsed;
    if (!TryStrToFloat(text, parsed))
        return false;
    double scaled = std::round(parsed * 10000.0);
    if (!(std::fabs(scaled) < 9.2233720368547758e18))
        return false;
    value = scaled / 10000.0;
    return true;
}

// The sign comes before any hex prefix: "-$FF" reads, while "$-FF" is refused by the check below.
bool TQLMFormatSettings::TryStrToInt64(std::string_view text, int64_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would itself accept a '-' in decimal, so refusing signs here keeps out a second
    // sign after the prefix.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    uint64_t magnitude;
    auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    // Hex skips the int64 range check: "$FFFFFFFFFFFFFFFF" gives -1, and a '-' negates the 64-bit
    // pattern with wraparound.
    if (base == 16) {
        // Hexadecimal gives the bit pattern, as the run-time library reads it.
        value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
        return true;
    }
    constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
    // The negative side allows one more: "-9223372036854775808" has magnitude max+1, and 0 -
    // magnitude cast to int64 gives the minimum.
    if (magnitude > kMaxPositive + (negative ? 1 : 0))
        return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Hex is detected again by searching the trimmed text for '$', 'x' or 'X'. Any text that parsed
// and holds one of these was hex, since decimal text contains none of them.
bool TQLMFormatSettings::TryStrToInt(std::string_view text, int32_t& value) {
    int64_t wide;
    if (!TryStrToInt64(text, wide))
        return false;
    std::string_view trimmed = Trim(text);
    bool hex = trimmed.find('$') != std::string_view::npos ||
               trimmed.find('x') != std::string_view::npos ||
               trimmed.find('X') != std::string_view::npos;
    // Hex values that fit in 32 bits keep their bit pattern: "$FFFFFFFF" gives -1. "$100000000"
    // falls through to the range check below and fails.
    if (hex && wide >= 0 && wide <= 0xFFFFFFFFLL) {
        value = static_cast<int32_t>(static_cast<uint32_t>(wide));
        return true;
    }
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

// The no-date marker maps to empty text before any decoding; any other day that DayNumberToDate
// refuses raises.
std::string TQLMFormatSettings::DateToStr(int32_t date) {
    if (date == QLMNoDate)
        return "";
    int y;
    int m;
    int d;
    if (!DayNumberToDate(date, y, m, d))
        throw EQLMConvertError("Invalid date");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// The day check keeps hours below 24. For example, 49530250 prints as 13:45:30 followed by ".250".
std::string TQLMFormatSettings::TimeToStr(int32_t time) {
    if (time == QLMNoTime)
        return "";
    if (time < 0 || time >= kMSecsPerDay)
        throw EQLMConvertError("Invalid time");
    char buf[16];
    int seconds = time / 1000;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    std::string out(buf);
    if (time % 1000) {
        std::snprintf(buf, sizeof buf, ".%03d", time % 1000);
        out += buf;
    }
    return out;
}

// Each part raises on its own invalid value, and a marker gives empty text. Two markers therefore
// give empty text, and one gives the other part with no blank.
std::string TQLMFormatSettings::DateTimeToStr(TQLMNativeDateTime value) {
    std::string date = DateToStr(value.Date);
    std::string time = TimeToStr(value.Time);
    if (date.empty() || time.empty())
        return date + time;
    return date + " " + time;
}

// ParseDate leaves any trailing characters in text, so the empty check rejects them.
bool TQLMFormatSettings::TryStrToDate(std::string_view text, int32_t& date) {
    text = Trim(text);
    return ParseDate(text, date) && text.empty();
}

bool TQLMFormatSettings::TryStrToTime(std::string_view text, int32_t& time) {
    text = Trim(text);
    return ParseTime(text, time) && text.empty();
}

// The time-only attempt runs on a copy, so its failure leaves text whole for the date parse. A
// lone time takes kDateDelta as its date.
bool TQLMFormatSettings::TryStrToDateTime(std::string_view text, TQLMNativeDateTime& value) {
    text = Trim(text);
    std::string_view rest = text;
    if (ParseTime(rest, value.Time) && rest.empty()) {
        value.Date = kDateDelta;
        return true;
    }
    if (!ParseDate(text, value.Date))
        return false;
    // A date with no time gets time 0, midnight.
    value.Time = 0;
    if (text.empty())
        return true;
    // Exactly one ' ' or 'T' separates date from time; any further blanks after it are trimmed.
    if (text.front() != ' ' && text.front() != 'T')
        return false;
    text = Trim(text.substr(1));
    return ParseTime(text, value.Time) && text.empty();
}
