/*
 * Formatting and checksum routines the dialects call to build their lines. All of them are static
 * and keep no state.
 */
#include "tools/gpssim/TSimText.h"

#include "platform/rtl/TDateTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>

void TSimText::GpsWeekSeconds(double utc, int32_t& week, double& seconds) {
    const double gpsEpoch = 29226; // 1980-01-06 on the date-time scale
    // The time is rounded to whole milliseconds before it is split. Example: a UTC instant exactly
    // 7 days after the GPS epoch gives 604800000 + 18000 ms, so week 1 and 18.000 seconds.
    const long long ms = std::llround((utc - gpsEpoch) * 86400000.0) + GpsLeapSeconds * 1000LL;
    const long long msPerWeek = 7LL * 86400000;
    week = static_cast<int32_t>(ms / msPerWeek);
    seconds = static_cast<double>(ms % msPerWeek) / 1000.0;
}

std::string TSimText::DegreesMinutes(double degrees, int degreeDigits) {
    // Only the magnitude is formatted; the sign is lost here.
    const double a = std::fabs(degrees);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    // Example: 4.99999995 degrees with two degree digits gives minutes of 59.999997, which carries
    // to "0500.00000" instead of printing "0460.00000".
    if (minutes >= 59.999995) { // would print as 60.00000
        minutes = 0;
        ++whole;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%0*d%08.5f", degreeDigits, whole, minutes);
    return text;
}

std::string TSimText::TimeOfDay(double when, int decimals) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(when, h, m, s, ms);
    char text[40];
    // Any decimals value other than 3 prints hundredths, which are truncated from the milliseconds
    // rather than rounded.
    if (decimals == 3)
        std::snprintf(text, sizeof text, "%02d%02d%02d.%03d", h, m, s, ms);
    else
        std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", h, m, s, ms / 10);
    return text;
}

std::string TSimText::Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string TSimText::NovatelLine(const std::string& body) {
    uint32_t crc = 0;
    for (unsigned char byte : body) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "*%08x\r\n", crc);
    // The '#' is added after the CRC is taken, so only the body is covered by it.
    return "#" + body + tail;
}

std::string TSimText::JavadLine(const std::string& body) {
    // An 8-bit left rotation by two. Each step masks to 0xFF and XORs in one byte, so sum stays
    // within 0..255.
    auto rotate = [](unsigned value) { return ((value << 2) | (value >> 6)) & 0xFF; };
    unsigned sum = 0;
    for (unsigned char byte : body + "@")
        sum = rotate(sum) ^ byte;
    sum = rotate(sum);
    char tail[16];
    std::snprintf(tail, sizeof tail, "@%02X\r\n", sum);
    return body + tail;
}

std::string TSimText::Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool TSimText::StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
