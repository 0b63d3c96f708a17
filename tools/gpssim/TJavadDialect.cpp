/*
 * Simulates a Javad receiver. Answer turns em, dm, set and print commands into rate changes on Np
 * and Zda, a pending baud, or an RE reply. EpochText emits the NP navigation-position message and
 * a GPZDA sentence whenever their rates are due. NavigationPosition builds the NP body, prefixes a
 * hex length, and lets TSimText::JavadLine finish the line. Commands are matched case-sensitively,
 * and any command that is not recognised gets no reply.
 */
#include "tools/gpssim/TJavadDialect.h"

#include "platform/rtl/TDateTime.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TSimText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The period of an "em" request's "{period,...}".
double PeriodOf(const std::string& command) {
    // Without a brace the period is 1.0; for "em,,/msg/jps/NP:{0.5,0}" atof stops at the comma and
    // gives 0.5.
    const std::size_t brace = command.find('{');
    return brace == std::string::npos ? 1.0 : std::atof(command.c_str() + brace + 1);
}

} // namespace

std::string TJavadDialect::AngleText(double degrees, char positive, char negative) {
    const double a = std::fabs(degrees);
    // Rounding once to ten-thousandths of an arc second before splitting keeps carries right, so a
    // value just under a whole minute rolls into the minutes instead of printing 60 seconds; 49.21
    // becomes 49, 12 minutes, 36.0000 seconds.
    long long tenThousandths = std::llround(a * 3600 * 10000); // of an arc second
    const int whole = static_cast<int>(tenThousandths / (3600LL * 10000));
    tenThousandths -= whole * 3600LL * 10000;
    const int minutes = static_cast<int>(tenThousandths / (60LL * 10000));
    tenThousandths -= minutes * 60LL * 10000;
    char text[48];
    std::snprintf(text, sizeof text, "%c%d%c%02d'%07.4f\"", degrees < 0 ? negative : positive,
                  whole, 'o', minutes, tenThousandths / 10000.0);
    return text;
}

std::string TJavadDialect::NavigationPosition(const TSimFix& fix) const {
    std::string fields = "NAVPOS,W," + TSimText::TimeOfDay(fix.Time, 3) + ",";
    if (fix.Valid) {
        char gps[8];
        std::snprintf(gps, sizeof gps, "G%02d", fix.Satellites);
        fields += "0,D," + std::string(gps) + ",05,W84," + AngleText(fix.Latitude, 'N', 'S') + "," +
                  AngleText(fix.Longitude, 'E', 'W') + "," + TSimText::Fixed(fix.Height, 3) +
                  ",M,-16.271," + TSimText::Fixed(fix.Hdop, 2) + "," +
                  TSimText::Fixed(1.3 * fix.Hdop, 2) + "," + TSimText::Fixed(0.5 * fix.Hdop, 3) +
                  "," + TSimText::Fixed(1.1 * fix.Hdop, 3) + "," +
                  TSimText::Fixed(fix.Speed * 3.6, 3) + ",0.000," + TSimText::Fixed(fix.Track, 2);
    } else {
        // Without a fix the mode, status and counts are fixed texts and every numeric field is
        // left empty.
        fields += "3,A,G00,00,W84,,,,M,,,,,,,,";
    }
    char header[8];
    // The hex length is the body's size plus three: a 120-character body gives "NP07B,".
    std::snprintf(header, sizeof header, "NP%03X,", static_cast<unsigned>(fields.size() + 3));
    return TSimText::JavadLine(header + fields);
}

std::string TJavadDialect::EpochText(const TSimFix& fix) {
    std::string text;
    // When both are due in the same epoch, NP comes before ZDA.
    if (Np.Due(fix.Time))
        text += NavigationPosition(fix);
    if (Zda.Due(fix.Time)) {
        int y = 0, mo = 0, d = 0;
        DecodeDate(fix.Time, y, mo, d);
        char date[40];
        std::snprintf(date, sizeof date, ",%02d,%02d,%04d,00,00", d, mo, y);
        text += TNmeaDialect::Sentence("GPZDA," + TSimText::TimeOfDay(fix.Time, 2) + date);
    }
    return text;
}

std::string TJavadDialect::Answer(const std::string& command) {
    if (TSimText::StartsWith(command, "em,,/msg/jps/NP:")) {
        Np.Set(PeriodOf(command));
    } else if (TSimText::StartsWith(command, "em,,/msg/nmea/ZDA:")) {
        Zda.Set(PeriodOf(command));
    } else if (command == "dm" || TSimText::StartsWith(command, "dm,,")) {
        const bool all = command == "dm";
        if (all || command.find("/msg/jps/NP") != std::string::npos)
            Np.Off();
        if (all || command.find("/msg/nmea/ZDA") != std::string::npos)
            Zda.Off();
    } else if (TSimText::StartsWith(command, "set,dev/ser/a/rate")) {
        const std::size_t comma = command.rfind(',');
        // The rate is the text after the last comma; a non-number leaves NewBaud at 0.
        NewBaud = static_cast<uint32_t>(std::strtoul(command.c_str() + comma + 1, nullptr, 10));
    } else if (TSimText::StartsWith(command, "print,")) {
        const std::string value = "\"" + command.substr(6) + "\"";
        char header[8];
        // The RE header gives the quoted value's length in hex: "print,x" yields RE003"x".
        std::snprintf(header, sizeof header, "RE%03X", static_cast<unsigned>(value.size()));
        return header + value + "\r\n";
    }
    return {};
}

// Reading the request clears it, so each rate change is reported once.
uint32_t TJavadDialect::TakeNewBaud() {
    const uint32_t baud = NewBaud;
    NewBaud = 0;
    return baud;
}
