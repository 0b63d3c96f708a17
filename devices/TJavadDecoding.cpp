/*
 * Turns a Javad navigation-position message into a receiver position and a quality code. The table
 * has one row. After the link's bindings have filled the TJavadNavPos that NavPos points at,
 * DeliverMessage converts its texts (satellite counts, time of day, angles, speeds) into the
 * position. It then maps the status letter onto a quality value and calls the base handler. Times
 * of day go on the date held by DatePtr, or on day 0 when none is set.
 */
#include "devices/TJavadDecoding.h"

#include "core/Conversions.h"
#include "devices/Chcksum.h"
#include "platform/rtl/EConvertError.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/TDateTime.h"

#include <cstring>
#include <string>

namespace {

// With a single row the message index is always 0; '@' begins the checksum text that
// CheckJavadChecksum verifies.
const TMessageFormat JavadTable[] = {
    {"NP0  ,NAVPOS", 120, '@', ',', 2, CheckJavadChecksum},
};

// Callers check with this before calling Number, which assumes every character is a digit.
bool Digits(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int Number(const char* text, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Characters [from, from + count) of a text as an integer; false when unreadable.
bool ReadCount(const char* text, std::size_t from, std::size_t count, int32_t& value) {
    // A text of at most `from` characters gives false; a shorter tail is read as it stands, so
    // "x7" with from 1 and count 2 reads 7.
    const std::size_t length = std::strlen(text);
    if (length <= from)
        return false;
    return TryStrToInt(std::string(text + from, std::min(count, length - from)), value);
}

} // namespace

TJavadDecoding::TJavadDecoding() {
    SetName("JAVAD");
}

std::span<const TMessageFormat> TJavadDecoding::FormatTable() const {
    return JavadTable;
}

void TJavadDecoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

double TJavadDecoding::ParseTime(const char* text) {
    const std::size_t length = std::strlen(text);
    // Six digits are required, and anything after them must begin with '.'.
    if (length < 6 || !Digits(text, 6) || (length > 6 && text[6] != '.'))
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    // At most three fraction digits are read: "123456.78" gives 2, and digits past the third are
    // not checked.
    const std::size_t fraction = length > 7 ? std::min<std::size_t>(length - 7, 3) : 0;
    if (!Digits(text + 7, fraction))
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    // Scaled to milliseconds: "78" becomes 780 and "5" becomes 500.
    int msec = Number(text + 7, fraction);
    if (fraction == 2)
        msec *= 10; // hundredths
    else if (fraction == 1)
        msec *= 100;
    return EncodeTime(Number(text, 2), Number(text + 2, 2), Number(text + 4, 2), msec);
}

double TJavadDecoding::ParseAngle(const char* text) {
    const std::string s(text);
    const std::size_t o = s.find('o');
    const std::size_t minuteMark = s.find('\'');
    const std::size_t secondMark = s.find('"');
    if (s.empty() || o == std::string::npos || minuteMark == std::string::npos ||
        secondMark == std::string::npos || !(o < minuteMark && minuteMark < secondMark))
        return 0;
    int32_t degrees = 0, minutes = 0;
    if (!TryStrToInt(s.substr(1, o - 1), degrees) ||
        !TryStrToInt(s.substr(o + 1, minuteMark - o - 1), minutes))
        return 0;
    double seconds = 0;
    try {
        seconds = StrToFloatLocal(s.substr(minuteMark + 1, secondMark - minuteMark - 1));
    } catch (const EConvertError&) {
        return 0;
    }
    // For "N51o07'12.5\"" the parts are 51, 7 and 12.5, giving 51 + (7 + 12.5/60)/60 ≈ 51.1201; a
    // leading S or W makes it negative.
    const double value = degrees + (minutes + seconds / 60) / 60;
    return s[0] == 'S' || s[0] == 'W' ? -value : value;
}

void TJavadDecoding::DeliverMessage(const TMessageHandler& handler) {
    TReceiverPosition* p = PositionDestination;
    if (p != nullptr) {
        char status = 'A';
        // Conversion needs a bound NavPos and a stored solution status of 0; with no NavPos, a
        // status-0 position still gets quality 1 through the default 'A'.
        if (NavPos != nullptr && p->SolutionStatus == 0)
            Convert(*p, status);
        SetQuality(*p, status);
        p->LongitudeSD = p->LatitudeSD;
        // A later message without a status token then counts as not solved.
        p->SolutionStatus = 5;
    }
    TMsgDecoding::DeliverMessage(handler);
}

void TJavadDecoding::Convert(TReceiverPosition& p, char& status) {
    const TJavadNavPos& n = *NavPos;
    int32_t count = 0;
    // A missing GPS count reads as 0, a missing GLONASS count as -1.
    p.GpsSatellites = ReadCount(n.GpsSatText, 1, 2, count) ? count : 0;
    p.GlonassSatellites = ReadCount(n.GlonassSatText, 0, 2, count) ? count : -1;
    try {
        const double timeOfDay = ParseTime(n.TimeText);
        // Without a ZDA date the time of day is placed on day 0.
        const double date = DatePtr != nullptr ? DatePtr->Date : 0;
        p.PositionTime = p.VelocityTime = PlaceTimeOfDay(timeOfDay, date, p.UtcDateTime);
    } catch (const EConvertError&) {
        // an unreadable time leaves the last one
    }
    p.Latitude = ParseAngle(n.LatitudeText);
    p.Longitude = ParseAngle(n.LongitudeText);
    status = n.StatusText[0];
    // km/h to m/s: 36 km/h becomes 10 m/s.
    p.HorizontalSpeed = n.SpeedKmh * 1000.0f / 3600.0f;
    p.VerticalSpeed = n.VerticalKmh * 1000.0f / 3600.0f;
}

void TJavadDecoding::SetQuality(TReceiverPosition& p, char status) {
    if (QualityDestination == nullptr)
        return;
    uint8_t quality = 0;
    // Status 0 maps the letters A, D, C, F, R to 1..5 and any other letter to 0; statuses 1..5,
    // including the 5 left by the previous delivery, also clear both satellite counts; quality is
    // 0 for every nonzero status.
    if (p.SolutionStatus == 0) {
        switch (status) {
        case 'A':
            quality = 1;
            break;
        case 'D':
            quality = 2;
            break;
        case 'C':
            quality = 3;
            break;
        case 'F':
            quality = 4;
            break;
        case 'R':
            quality = 5;
            break;
        default:
            break;
        }
    } else if (p.SolutionStatus <= 5) {
        p.GpsSatellites = p.GlonassSatellites = 0;
    }
    *QualityDestination = quality;
}
