/*
 * Simulates an OEM4-style NovAtel receiver with ASCII logs. Answer splits commands into upper-case
 * words, and Perform applies them to the BestPos, BestVel and InsPva rates, to a pending baud, or
 * to one-off status logs. EpochText stores each fix as Last and emits the due logs, each built
 * from Header and framed by TSimText::NovatelLine. ONCE logs answer from the stored fix. Every
 * parsed command is answered "<OK", while a number that fails to parse gets "<ERROR:Invalid
 * Command".
 */
#include "tools/gpssim/TNovatel4Dialect.h"

#include "tools/gpssim/TSimText.h"

#include <cmath>
#include <numbers>
#include <sstream>

namespace {

std::vector<std::string> Words(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (char c : TSimText::Upper(command) + " ") {
        // Unlike the OEM3 parser, empty words are dropped, so "LOG  COM1,BESTPOSA" yields three
        // words.
        if (c == ' ' || c == ',') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

} // namespace

std::string TNovatel4Dialect::Header(const std::string& log, double time,
                                     const char* status) const {
    int32_t week = 0;
    double seconds = 0;
    TSimText::GpsWeekSeconds(time, week, seconds);
    // Here the week is sent in full, not modulo 1024; status follows the ';' as the body's first
    // field, so each caller passes the solution status or the first value of its log.
    return log + ",COM1,0,72.5,FINESTEERING," + std::to_string(week) + "," +
           TSimText::Fixed(seconds, 3) + ",00000000,5615,1541;" + status;
}

std::string TNovatel4Dialect::BestPosition(const TSimFix& fix) const {
    // An invalid fix still reports position numbers, but with INSUFFICIENT_OBS and zero satellites
    // used.
    const char* solution = fix.Valid ? "SOL_COMPUTED,PSRDIFF" : "INSUFFICIENT_OBS,NONE";
    const int used = fix.Valid ? fix.Satellites : 0;
    return TSimText::NovatelLine(
        Header("BESTPOSA", fix.Time, solution) + "," + TSimText::Fixed(fix.Latitude, 11) + "," +
        TSimText::Fixed(fix.Longitude, 11) + "," + TSimText::Fixed(fix.Height, 4) +
        ",-16.2712,WGS84," + TSimText::Fixed(0.5 * fix.Hdop, 4) + "," +
        TSimText::Fixed(0.6 * fix.Hdop, 4) + "," + TSimText::Fixed(1.1 * fix.Hdop, 4) +
        ",\"AAAA\",4.000,0.000," + std::to_string(fix.Satellites) + "," + std::to_string(used) +
        "," + std::to_string(used) + ",0,00,02,00,33");
}

std::string TNovatel4Dialect::BestVelocity(const TSimFix& fix) const {
    const char* solution = fix.Valid ? "SOL_COMPUTED,PSRDIFF" : "INSUFFICIENT_OBS,NONE";
    return TSimText::NovatelLine(Header("BESTVELA", fix.Time, solution) + ",0.250,4.000," +
                                 TSimText::Fixed(fix.Speed, 4) + "," +
                                 TSimText::Fixed(fix.Track, 6) + ",0.0000,0.0");
}

std::string TNovatel4Dialect::InsPosition(const TSimFix& fix) const {
    int32_t week = 0;
    double seconds = 0;
    TSimText::GpsWeekSeconds(fix.Time, week, seconds);
    // Track in degrees becomes radians; the first velocity field is Speed * cos(track) and the
    // second Speed * sin(track), so track 90 at 5 m/s gives 0.0000 and 5.0000.
    const double track = fix.Track * std::numbers::pi / 180;
    return TSimText::NovatelLine(
        Header("INSPVAA", fix.Time, std::to_string(week).c_str()) + "," +
        TSimText::Fixed(seconds, 3) + "," + TSimText::Fixed(fix.Latitude, 11) + "," +
        TSimText::Fixed(fix.Longitude, 11) + "," + TSimText::Fixed(fix.Height, 4) + "," +
        TSimText::Fixed(fix.Speed * std::cos(track), 4) + "," +
        TSimText::Fixed(fix.Speed * std::sin(track), 4) + ",0.0000,0.0,0.0," +
        TSimText::Fixed(fix.Track, 6) + ",INS_SOLUTION_GOOD");
}

std::string TNovatel4Dialect::OnceLog(const std::string& log, const TSimFix& fix) const {
    if (log == "RXSTATUSA")
        return TSimText::NovatelLine(Header(log, fix.Time, "00000000") +
                                     ",4,00040000,00000000,00000000,00000000");
    if (log == "RXHWLEVELSA")
        return TSimText::NovatelLine(Header(log, fix.Time, "42.500") +
                                     ",3.300,5.010,1.800,0.000,0.000,0,0,0,1.020");
    if (log == "LBANDINFOA")
        return TSimText::NovatelLine(Header(log, fix.Time, "1547547") +
                                     ",4800,c685,0,738,COMMERCIAL,2100,86400.000,"
                                     "UNASSIGNED,0,0.000,0");
    if (log == "LBANDSTATA")
        return TSimText::NovatelLine(Header(log, fix.Time, "1547547.0000") +
                                     ",43.6,-122.0,0,LOCK,OK,12,3,0,0,FAIL,1,NOTUSED");
    if (log == "CHANCONFIGLISTA")
        return TSimText::NovatelLine(Header(log, fix.Time, "5") + ",8,1,14,GPSL1,4,SBASL1");
    // Any other name yields nothing, so an unknown ONCE log still gets a bare "<OK" from Perform.
    return {};
}

std::string TNovatel4Dialect::EpochText(const TSimFix& fix) {
    Last = fix;
    std::string text;
    if (BestPos.Due(fix.Time))
        text += BestPosition(fix);
    if (BestVel.Due(fix.Time))
        text += BestVelocity(fix);
    if (InsPva.Due(fix.Time))
        text += InsPosition(fix);
    return text;
}

std::string TNovatel4Dialect::Answer(const std::string& command) {
    const std::vector<std::string> w = Words(command);
    if (w.empty())
        return {};
    try {
        return Perform(w);
    } catch (const std::exception&) {
        // Only stoul and stod inside Perform throw here.
        return "<ERROR:Invalid Command\r\n";
    }
}

std::string TNovatel4Dialect::Perform(const std::vector<std::string>& w) {
    std::string reply = "<OK\r\n";
    if (w[0] == "UNLOGALL") {
        BestPos.Off();
        BestVel.Off();
        InsPva.Off();
    } else if (w[0] == "COM" && w.size() >= 3 && w[1] == "COM1") {
        NewBaud = static_cast<uint32_t>(std::stoul(w[2]));
    } else if (w[0] == "LOG") {
        // LOG [port] <log> <trigger> [period ...]
        std::size_t at = w.size() > 2 && TSimText::StartsWith(w[1], "COM") ? 2 : 1;
        const std::string log = at < w.size() ? w[at] : "";
        // A missing trigger means ONCE, and a missing period means 0.
        const std::string trigger = at + 1 < w.size() ? w[at + 1] : "ONCE";
        const double period = at + 2 < w.size() ? std::stod(w[at + 2]) : 0;
        TSimLogRate* rate = log == "BESTPOSA"   ? &BestPos
                            : log == "BESTVELA" ? &BestVel
                            : log == "INSPVAA"  ? &InsPva
                                                : nullptr;
        // ONTIME on a log other than these three, or any other trigger, changes nothing yet is
        // still answered "<OK".
        if (trigger == "ONTIME" && rate != nullptr)
            rate->Set(period);
        else if (trigger == "ONCE")
            reply += OnceLog(log, Last);
    }
    return reply;
}

// Reading the request clears it, so each baud change is reported once.
uint32_t TNovatel4Dialect::TakeNewBaud() {
    const uint32_t baud = NewBaud;
    NewBaud = 0;
    return baud;
}
