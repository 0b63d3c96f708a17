/*
 * Simulates a NovAtel OEM3-style receiver. Answer splits each command into upper-case fields and
 * turns them into log rates or a pending baud. EpochText emits the $POSA, $VLHA and $DOPA logs
 * whose rates are due, and TakeNewBaud hands out a baud request once. Each log starts with the GPS
 * week modulo 1024 and the seconds of week from WeekSeconds, and is closed with NMEA checksum
 * framing.
 */
#include "tools/gpssim/TNovatel3Dialect.h"

#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TSimText.h"

namespace {

std::vector<std::string> Fields(const std::string& command) {
    std::vector<std::string> fields;
    std::string field;
    // The appended comma flushes the last field; each comma or space ends a field, so "com1
    // 9600,n" gives COM1, 9600, N, and doubled separators give empty fields.
    for (char c : TSimText::Upper(command) + ",") {
        if (c == ',' || c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    return fields;
}

} // namespace

std::string TNovatel3Dialect::WeekSeconds(double time) const {
    int32_t week = 0;
    double seconds = 0;
    TSimText::GpsWeekSeconds(time, week, seconds);
    // The week is sent modulo 1024: week 2300 goes out as 252.
    return std::to_string(week % 1024) + "," + TSimText::Fixed(seconds, 2);
}

std::string TNovatel3Dialect::Position(const TSimFix& fix) const {
    // Status is 0 for a valid fix and 1 otherwise; the position fields are written either way.
    const int status = fix.Valid ? 0 : 1;
    return TNmeaDialect::Sentence(
        "POSA," + WeekSeconds(fix.Time) + "," + TSimText::Fixed(fix.Latitude, 9) + "," +
        TSimText::Fixed(fix.Longitude, 9) + "," + TSimText::Fixed(fix.Height, 3) + ",-16.27,61," +
        TSimText::Fixed(0.5 * fix.Hdop, 3) + "," + TSimText::Fixed(0.6 * fix.Hdop, 3) + "," +
        TSimText::Fixed(1.1 * fix.Hdop, 3) + "," + std::to_string(status));
}

std::string TNovatel3Dialect::Velocity(const TSimFix& fix) const {
    const int status = fix.Valid ? 0 : 1;
    return TNmeaDialect::Sentence("VLHA," + WeekSeconds(fix.Time) + ",0.250,4.000," +
                                  TSimText::Fixed(fix.Speed, 3) + "," +
                                  TSimText::Fixed(fix.Track, 3) + ",0.000," +
                                  std::to_string(status) + "," + std::to_string(status));
}

std::string TNovatel3Dialect::Dilution(const TSimFix& fix) const {
    std::string text = "DOPA," + WeekSeconds(fix.Time) + "," + TSimText::Fixed(2 * fix.Hdop, 3) +
                       "," + TSimText::Fixed(1.5 * fix.Hdop, 3) + "," +
                       TSimText::Fixed(1.4 * fix.Hdop, 3) + "," + TSimText::Fixed(fix.Hdop, 3) +
                       "," + TSimText::Fixed(0.9 * fix.Hdop, 3) + "," +
                       std::to_string(fix.Satellites);
    // Appends one number per satellite: 2, 5, 8, and so on (2 + 3i).
    for (int i = 0; i < fix.Satellites; ++i)
        text += "," + std::to_string(2 + 3 * i);
    return TNmeaDialect::Sentence(text);
}

std::string TNovatel3Dialect::EpochText(const TSimFix& fix) {
    std::string text;
    if (Posa.Due(fix.Time))
        text += Position(fix);
    if (Vlha.Due(fix.Time))
        text += Velocity(fix);
    if (Dopa.Due(fix.Time))
        text += Dilution(fix);
    return text;
}

std::string TNovatel3Dialect::Answer(const std::string& command) {
    const std::vector<std::string> f = Fields(command);
    // A command that is empty or starts with a separator gets no reply.
    if (f.empty() || f[0].empty())
        return {};
    try {
        if (f[0] == "UNLOGALL") {
            Posa.Off();
            Vlha.Off();
            Dopa.Off();
        } else if (f[0] == "COM1" && f.size() > 1) {
            // stoul throws on a non-number, and the catch turns that into "Invalid Command".
            NewBaud = static_cast<uint32_t>(std::stoul(f[1]));
        } else if (f[0] == "LOG" && f.size() > 4 && f[1] == "COM1" && f[3] == "ONTIME") {
            // stod throws on a bad period; an accepted command produces no reply text.
            const double period = std::stod(f[4]);
            if (f[2] == "POSA")
                Posa.Set(period);
            else if (f[2] == "VLHA")
                Vlha.Set(period);
            else if (f[2] == "DOPA")
                Dopa.Set(period);
        }
    } catch (const std::exception&) {
        return "Invalid Command\r\n";
    }
    return {};
}

// Reading the request clears it, so each baud change is reported once.
uint32_t TNovatel3Dialect::TakeNewBaud() {
    const uint32_t baud = NewBaud;
    NewBaud = 0;
    return baud;
}
