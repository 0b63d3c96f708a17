#pragma once

#include "dbengine/base/QLMDateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

// The text forms the engine uses when it turns values into text and back.
// They are fixed rather than taken from the user's locale, so that stored
// text and query results read the same on every machine:
//   numbers   '.' as decimal separator, no thousands separator;
//             floats with 15 significant digits, "1E20" / "1.5E-7" beyond
//             the fixed range (as the run-time library's general format);
//   currency  rounded to four decimals, trailing zeros dropped ("12.5");
//   dates     "yyyy-mm-dd"; read also with '/' or '.' between the parts
//             and with a two-digit year (00-49 -> 20xx, 50-99 -> 19xx);
//   times     "hh:nn:ss", with ".zzz" only when there are milliseconds;
//             read as h:n, h:n:s or h:n:s.fraction;
//   booleans  "True" / "False".
class TQLMFormatSettings {
public:
    static std::string FloatToStr(double value);
    static bool TryStrToFloat(std::string_view text, double& value);
    static std::string CurrToStr(double value); // raises EQLMConvertError out of range
    static bool TryStrToCurr(std::string_view text, double& value);
    // Decimal, or hexadecimal after '$' or "0x"; blanks around are allowed.
    static bool TryStrToInt(std::string_view text, int32_t& value);
    static bool TryStrToInt64(std::string_view text, int64_t& value);
    static std::string BoolToStr(bool value) { return value ? "True" : "False"; }

    // Empty text for the no-date / no-time markers; EQLMConvertError for
    // days outside the years 1-9999 and times outside the day.
    static std::string DateToStr(int32_t date);
    static std::string TimeToStr(int32_t time);
    // The date, a blank and the time; just the part present when the other
    // is absent.
    static std::string DateTimeToStr(TQLMNativeDateTime value);
    static bool TryStrToDate(std::string_view text, int32_t& date);
    static bool TryStrToTime(std::string_view text, int32_t& time);
    // A date, optionally followed by a time; or a time alone (on day 0 of
    // the system's date-times, 1899-12-30).
    static bool TryStrToDateTime(std::string_view text, TQLMNativeDateTime& value);
};
