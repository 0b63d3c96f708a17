/*
 * Simulates an Ashtech receiver's port. EpochText stores each fix and emits a $PASHR,POS sentence
 * when the Pos rate says it is due. Answer parses $PASHS and $PASHQ commands case-insensitively,
 * and TakeNewBaud hands a requested baud change to the caller once. The ZDA query answers from the
 * fix stored by the latest EpochText call. A period set with NME,PER takes effect only at the next
 * NME,POS,A,ON.
 */
#include "tools/gpssim/TAshtechDialect.h"

#include "platform/rtl/TDateTime.h"
#include "tools/gpssim/TNmeaDialect.h"
#include "tools/gpssim/TSimText.h"

#include <cmath>
#include <cstdio>

std::string TAshtechDialect::Position(const TSimFix& fix) const {
    const std::string time = TSimText::TimeOfDay(fix.Time);
    // Without a fix the position fields are empty and the satellite count is 00, but the time is
    // still sent.
    if (!fix.Valid)
        return TNmeaDialect::Sentence("PASHR,POS,,00," + time + ",,,,,,,,,,,,,,BQ00");
    char signedClimb[16];
    // The climb field is always zero, printed signed at width six as "+000.0".
    std::snprintf(signedClimb, sizeof signedClimb, "%+06.1f", 0.0);
    return TNmeaDialect::Sentence(
        "PASHR,POS,1," + std::to_string(fix.Satellites) + "," + time + "," +
        TSimText::DegreesMinutes(fix.Latitude, 2) + "," + (fix.Latitude < 0 ? "S" : "N") + "," +
        TSimText::DegreesMinutes(fix.Longitude, 3) + "," + (fix.Longitude < 0 ? "W" : "E") + "," +
        TSimText::Fixed(fix.Height, 2) + ",," + TSimText::Fixed(fix.Track, 1) + "," +
        TSimText::Fixed(fix.Speed * TSimText::KnotsPerMetrePerSecond, 1) + "," + signedClimb + "," +
        TSimText::Fixed(1.6 * fix.Hdop, 1) + "," + TSimText::Fixed(fix.Hdop, 1) + "," +
        TSimText::Fixed(1.3 * fix.Hdop, 1) + ",1.0,BQ00");
}

std::string TAshtechDialect::EpochText(const TSimFix& fix) {
    Last = fix;
    return Pos.Due(fix.Time) ? Position(fix) : std::string();
}

std::string TAshtechDialect::Answer(const std::string& command) {
    // Upper-casing makes every test below case-insensitive, including the Refused prefixes, which
    // therefore match only if they are written in upper case.
    const std::string c = TSimText::Upper(command);
    if (!TSimText::StartsWith(c, "$PASHS,") && !TSimText::StartsWith(c, "$PASHQ,"))
        return {};
    for (const std::string& refused : Refused)
        if (TSimText::StartsWith(c, refused))
            return TNmeaDialect::Sentence("PASHR,NAK");
    if (c == "$PASHQ,ZDA") {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
        DecodeDateTime(Last.Time, y, mo, d, h, mi, s, ms);
        char body[64];
        std::snprintf(body, sizeof body, "GPZDA,%02d%02d%02d.%02d,%02d,%02d,%04d,00,00", h, mi, s,
                      ms / 10, d, mo, y);
        return TNmeaDialect::Sentence(body);
    }
    static const uint32_t Rates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // The single code digit indexes Rates: "$PASHS,SPD,A,5" is 14 characters long and selects
    // 9600.
    if (TSimText::StartsWith(c, "$PASHS,SPD,A,") && c.size() == 14 && c[13] >= '0' && c[13] <= '9')
        NewBaud = Rates[c[13] - '0'];
    else if (TSimText::StartsWith(c, "$PASHS,NME,PER,"))
        OutputPeriod = std::atof(c.c_str() + 15) > 0 ? std::atof(c.c_str() + 15) : 1.0;
    else if (c == "$PASHS,NME,POS,A,ON")
        Pos.Set(OutputPeriod);
    else if (c == "$PASHS,NME,POS,A,OFF" || c == "$PASHS,NME,ALL,A,OFF")
        Pos.Off();
    // Every $PASHS or $PASHQ command that is not refused gets an ACK here, even when it changed
    // nothing.
    return TNmeaDialect::Sentence("PASHR,ACK");
}

// Reading the request clears it, so each baud change is reported once.
uint32_t TAshtechDialect::TakeNewBaud() {
    const uint32_t baud = NewBaud;
    NewBaud = 0;
    return baud;
}
