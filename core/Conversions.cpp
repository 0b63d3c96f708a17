#include "core/Conversions.h"

#include "core/TSkyrowGlobals.h"
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>

namespace {
// Days from 0001-01-01 to 1899-12-30, and the largest value taken as a date-time.
constexpr double DayNumberOffset = 693594.0;
constexpr double DateTimeLimit = 219366.0;
} // namespace

double DayNumberToDateTime(double value) {
    return value > DateTimeLimit ? value - DayNumberOffset : value;
}

double DateTimeToDayNumber(double value) {
    return value < DateTimeLimit ? value + DayNumberOffset : value;
}

void DegreesToDMS(int32_t& degrees, int32_t& minutes, float& seconds, double value) {
    const double a = std::fabs(value);
    degrees = static_cast<int32_t>(std::trunc(a));
    const double m = (a - degrees) * 60.0;
    minutes = static_cast<int32_t>(std::trunc(m));
    seconds = static_cast<float>((m - minutes) * 60.0);
}

double StrToFloatLocal(const std::string& text) {
    std::string s = text;
    if (Globals().CommaDecimal) {
        // The machine reads a decimal comma: the first point becomes one, and
        // any further point makes the text malformed.
        auto point = s.find('.');
        if (point != std::string::npos)
            s[point] = ',';
        if (s.find('.') != std::string::npos)
            throw EConvertError("'" + text + "' is not a valid floating point value");
        auto comma = s.find(',');
        if (comma != std::string::npos)
            s[comma] = '.';
    } else if (s.find(',') != std::string::npos) {
        throw EConvertError("'" + text + "' is not a valid floating point value");
    }
    return StrToFloat(s);
}
