/*
 * Formats simulated fixes as NMEA 0183 sentences. The constructor checks the requested sentence
 * list, and EpochText emits the sentences in that list's order on every call. Sentence wraps each
 * body with '$', the checksum and CR LF. Answer always returns empty text. For an invalid fix, GGA
 * and RMC still carry the time but leave the position empty; ZDA and VTG ignore Valid.
 */
#include "tools/gpssim/TNmeaDialect.h"

#include "platform/rtl/TDateTime.h"
#include "tools/gpssim/TSimText.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// ddmm.mmmmm and the hemisphere's letter.
std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
    // The hemisphere letter comes from the sign of degrees.
    return TSimText::DegreesMinutes(degrees, degreeDigits) + "," +
           (degrees < 0 ? negative : positive);
}

} // namespace

TNmeaDialect::TNmeaDialect(std::vector<std::string> sentences) : Sentences(std::move(sentences)) {
    for (const std::string& s : Sentences) {
        // Names are checked case-sensitively; duplicates pass and are then emitted twice per
        // epoch.
        if (s != "GGA" && s != "RMC" && s != "ZDA" && s != "VTG") {
            throw std::invalid_argument("unknown NMEA sentence " + s);
        }
    }
}

std::string TNmeaDialect::Sentence(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body) {
        // The checksum is the XOR of every body byte; body "A" gives "$A*41\r\n".
        sum ^= c;
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

std::string TNmeaDialect::EpochText(const TSimFix& fix) {
    std::string text;
    for (const std::string& s : Sentences) {
        if (s == "GGA") {
            text += Gga(fix);
        } else if (s == "RMC") {
            text += Rmc(fix);
        } else if (s == "ZDA") {
            text += Zda(fix);
        } else {
            // Anything else is VTG, since the constructor admits only four names.
            text += Vtg(fix);
        }
    }
    return text;
}

std::string TNmeaDialect::Answer(const std::string&) {
    return {};
}

std::string TNmeaDialect::Gga(const TSimFix& fix) const {
    char tail[96];
    if (!fix.Valid) {
        // Quality 0 and satellite count 00 mark the missing fix.
        return Sentence("GPGGA," + TSimText::TimeOfDay(fix.Time) + ",,,,,0,00,,,M,,M,,");
    }
    std::snprintf(tail, sizeof tail, ",1,%02d,%.1f,%.2f,M,0.0,M,,", fix.Satellites, fix.Hdop,
                  fix.Height);
    return Sentence("GPGGA," + TSimText::TimeOfDay(fix.Time) + "," +
                    Angle(fix.Latitude, 2, 'N', 'S') + "," + Angle(fix.Longitude, 3, 'E', 'W') +
                    tail);
}

std::string TNmeaDialect::Rmc(const TSimFix& fix) const {
    int y = 0, mo = 0, d = 0;
    DecodeDate(fix.Time, y, mo, d);
    char date[40];
    // RMC's date is day, month and the year modulo 100, two digits each.
    std::snprintf(date, sizeof date, "%02d%02d%02d", d, mo, y % 100);
    if (!fix.Valid) {
        return Sentence("GPRMC," + TSimText::TimeOfDay(fix.Time) + ",V,,,,,,," + date + ",,,N");
    }
    char motion[48];
    // Speed is converted from metres per second to knots; VTG also gives km/h as Speed * 3.6, so 5
    // m/s becomes 18.00.
    std::snprintf(motion, sizeof motion, "%.2f,%.1f,", fix.Speed * TSimText::KnotsPerMetrePerSecond,
                  fix.Track);
    return Sentence("GPRMC," + TSimText::TimeOfDay(fix.Time) + ",A," +
                    Angle(fix.Latitude, 2, 'N', 'S') + "," + Angle(fix.Longitude, 3, 'E', 'W') +
                    "," + motion + date + ",,,A");
}

std::string TNmeaDialect::Zda(const TSimFix& fix) const {
    int y = 0, mo = 0, d = 0;
    DecodeDate(fix.Time, y, mo, d);
    char date[64];
    std::snprintf(date, sizeof date, ",%02d,%02d,%04d,00,00", d, mo, y);
    return Sentence("GPZDA," + TSimText::TimeOfDay(fix.Time) + date);
}

std::string TNmeaDialect::Vtg(const TSimFix& fix) const {
    char body[96];
    std::snprintf(body, sizeof body, "GPVTG,%.1f,T,,M,%.2f,N,%.2f,K,A", fix.Track,
                  fix.Speed * TSimText::KnotsPerMetrePerSecond, fix.Speed * 3.6);
    return Sentence(body);
}
