#pragma once

#include <cstdint>
#include <string>

// Text helpers the receiver dialects share. The simulator computes its own
// checksums so that it checks the program's decoders rather than echoing them.
class TSimText {
public:
    // Seconds GPS time runs ahead of UTC.
    static constexpr int GpsLeapSeconds = 18;

    // GPS week and seconds of a UTC date-time (GPS time = UTC + leap seconds),
    // the seconds rounded to the millisecond.
    static void GpsWeekSeconds(double utc, int32_t& week, double& seconds);

    // Knots in one metre a second.
    static constexpr double KnotsPerMetrePerSecond = 1.0 / 0.514444444444;

    // The size of an angle as whole degrees (`degreeDigits` digits, zero-padded)
    // and minutes with five decimals: "dddmm.mmmmm"; minutes that would print as
    // 60 carry into the degrees.
    static std::string DegreesMinutes(double degrees, int degreeDigits);

    // The time of day of a date-time as "hhmmss." and 2 (hundredths) or 3
    // (milliseconds) digits of the second.
    static std::string TimeOfDay(double when, int decimals = 2);

    // A number with a fixed count of decimals, '.' as the decimal point.
    static std::string Fixed(double value, int decimals);

    // "#" + body + "*" + the eight lower-case hexadecimal digits of the body's
    // CRC-32 (reflected, polynomial 0xEDB88320, register starting at 0 and not
    // inverted) + CR LF.
    static std::string NovatelLine(const std::string& body);

    // body + "@" + two upper-case hexadecimal digits of the checksum over body and
    // "@" (each byte XORed into the register rotated left by two bits; one more
    // rotation at the end) + CR LF.
    static std::string JavadLine(const std::string& body);

    // Upper-cased copy, for commands the receivers take in any case.
    static std::string Upper(std::string text);

    // True when `text` starts with `prefix`.
    static bool StartsWith(const std::string& text, const std::string& prefix);
};
