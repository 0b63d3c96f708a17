/*
 * Decodes NMEA sentences from any talker into the GGA, RMC, VTG and ZDA records and TimeText that
 * the bindings fill. It then turns them into the shared position, date and quality. BeforeStore
 * marks RMC and GGA fields as missing (NaN or 0) before each store, so HasFix can tell an empty
 * field from an old one. DeliverMessage drops RMC and GGA sentences without a usable fix, runs
 * Fill for the current kind otherwise, and then calls the handler. Position times come from the
 * global GPS clock.
 */
#include "devices/TNMEADecoding.h"

#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/Chcksum.h"
#include "platform/rtl/TDateTime.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The blank in each id matches any talker letter; '*' begins the checksum.
const TMessageFormat NmeaTable[] = {
    {"$G GGA", 120, '*', ',', 2, CheckNmeaChecksum}, {"$G HDT", 80, '*', ',', 2, CheckNmeaChecksum},
    {"$G ATT", 80, '*', ',', 2, CheckNmeaChecksum},  {"$G ZDA", 80, '*', ',', 2, CheckNmeaChecksum},
    {"$G RMC", 80, '*', ',', 2, CheckNmeaChecksum},  {"$G VTG", 80, '*', ',', 2, CheckNmeaChecksum},
};

// Marks an absent angle; ValidNmeaAngle rejects it through std::isfinite.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

int TwoDigits(const char* p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// An angle in NMEA form (degrees x 100 + minutes) with minutes below 60 and at
// most `limit` degrees.
bool ValidNmeaAngle(double value, double limit) {
    if (!std::isfinite(value) || value < 0) {
        return false;
    }
    // 5107.2 has 7.2 minutes and passes, while 5172.0 has 72 and fails; the degree check passes
    // hemisphere 0 against 1, so it never negates.
    const double minutes = value - 100 * std::trunc(value * 0.01);
    return minutes < 60 && TNMEADecoding::NmeaToDegrees(value, 0, 1) <= limit;
}

// A usable position: both hemispheres given and the angles within range.
bool ValidPosition(double latitude, char ns, double longitude, char ew) {
    // A hemisphere left at 0 by BeforeStore fails here, so an empty field means no position.
    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        return false;
    }
    return ValidNmeaAngle(latitude, 90) && ValidNmeaAngle(longitude, 180);
}

} // namespace

TNMEADecoding::TNMEADecoding() {
    SetName("NMEA");
}

std::span<const TMessageFormat> TNMEADecoding::FormatTable() const {
    return NmeaTable;
}

void TNMEADecoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

double TNMEADecoding::NmeaToDegrees(double value, char hemisphere, char negative) {
    const double scaled = value * 0.01;
    const double degrees = std::trunc(scaled);
    // The factor is 100/60, since the part after whole degrees is minutes/100: 5107.2 gives 51 +
    // 0.072 × 100/60 = 51.12.
    const double result = degrees + (scaled - degrees) * 1.6666666666666667;
    return hemisphere == negative ? -result : result;
}

double TNMEADecoding::ParseTime(const char* text) {
    const std::size_t length = std::strlen(text);
    bool ok = length >= 6;
    for (std::size_t i = 0; ok && i < 6; ++i) {
        ok = Digit(text[i]);
    }
    int msec = 0;
    if (ok && length > 6) {
        ok = text[6] == '.';
        int scale = 100;
        // Fraction digits weigh 100, 10 and 1 ms, and any further digit 0: "123456.5" gives 500 ms
        // and "123456.789" gives 789.
        for (std::size_t i = 7; ok && i < length; ++i) {
            ok = Digit(text[i]);
            msec += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (!ok) {
        throw EConvertError("'" + std::string(text) + "' is not a valid NMEA time");
    }
    return EncodeTime(TwoDigits(text), TwoDigits(text + 2), TwoDigits(text + 4), msec);
}

void TNMEADecoding::BeforeStore() {
    // Fields left empty must not pass for the values of an earlier sentence.
    if (CurrentKind == nmRMC && RmcRecord != nullptr) {
        RmcRecord->Latitude = RmcRecord->Longitude = NaN;
        RmcRecord->SpeedKnots = RmcRecord->Track = std::numeric_limits<float>::quiet_NaN();
        RmcRecord->NorthSouth = RmcRecord->EastWest = RmcRecord->Status = 0;
    } else if (CurrentKind == nmGGA && GgaRecord != nullptr) {
        GgaRecord->Latitude = GgaRecord->Longitude = NaN;
        GgaRecord->NorthSouth = GgaRecord->EastWest = 0;
        // HasFix rejects only a quality of 0.
        GgaRecord->FixQuality = -1;
    } else if (CurrentKind == nmZDA) {
        // An empty time field leaves TimeText empty, so FillZda skips the UTC update instead of
        // reusing an old time.
        TimeText[0] = '\0';
    }
}

bool TNMEADecoding::HasFix() const {
    if (CurrentKind == nmRMC && RmcRecord != nullptr) {
        const TNmeaRmcRecord& r = *RmcRecord;
        // Only 'V' rejects; an empty status (0) does not by itself.
        return r.Status != 'V' && ValidPosition(r.Latitude, r.NorthSouth, r.Longitude, r.EastWest);
    }
    if (CurrentKind == nmGGA && GgaRecord != nullptr) {
        const TNmeaGgaRecord& g = *GgaRecord;
        return g.FixQuality != 0 &&
               ValidPosition(g.Latitude, g.NorthSouth, g.Longitude, g.EastWest);
    }
    // Other kinds carry no position and always pass.
    return true;
}

double TNMEADecoding::GpsNow() const {
    TGPSClock* clock = Globals().GPSClock;
    if (clock == nullptr) {
        throw EDecodingError("No GPS clock to time the position");
    }
    return clock->GetGPSNow();
}

void TNMEADecoding::DeliverMessage(const TMessageHandler& handler) {
    // Without a fix nothing is filled and no handler runs; when PositionTarget is unbound, the fix
    // is not checked.
    if ((CurrentKind == nmRMC || CurrentKind == nmGGA) && PositionTarget != nullptr && !HasFix()) {
        return;
    }
    try {
        // GpsNow runs first for GGA and RMC, so a missing clock leaves that position unchanged
        // while the handler still runs.
        Fill();
    } catch (...) {
        // A malformed time or date leaves the fields that were set; the handler runs.
    }
    TMsgDecoding::DeliverMessage(handler);
}

void TNMEADecoding::Fill() {
    TReceiverPosition* p = PositionTarget;
    switch (CurrentKind) {
    case nmGGA:
        if (p != nullptr && GgaRecord != nullptr) {
            const TNmeaGgaRecord& g = *GgaRecord;
            p->PositionTime = GpsNow();
            p->Latitude = NmeaToDegrees(g.Latitude, g.NorthSouth, 'S');
            p->Longitude = NmeaToDegrees(g.Longitude, g.EastWest, 'W');
            // Quality 2 is stored for every accepted GGA, whatever its fix quality.
            if (QualityDestination != nullptr) {
                *QualityDestination = 2;
            }
        }
        break;
    case nmZDA:
        FillZda();
        break;
    case nmRMC:
        if (p != nullptr && RmcRecord != nullptr) {
            const TNmeaRmcRecord& r = *RmcRecord;
            p->PositionTime = GpsNow();
            p->Latitude = NmeaToDegrees(r.Latitude, r.NorthSouth, 'S');
            p->Longitude = NmeaToDegrees(r.Longitude, r.EastWest, 'W');
            // Speed and track are each taken when the sentence carries them; a
            // part it left out stays the last measured one. The velocity's time
            // moves only with a part measured now, so a sentence without either
            // leaves the older time that says the velocity is not current.
            const bool speed = std::isfinite(r.SpeedKnots);
            const bool track = std::isfinite(r.Track);
            if (speed)
                p->HorizontalSpeed = static_cast<float>(r.SpeedKnots * KnotsToMetresPerSecond);
            if (track)
                p->Track = r.Track;
            if (speed || track)
                p->VelocityTime = p->PositionTime;
        }
        break;
    case nmVTG:
        // BeforeStore does not reset VTG fields, and VelocityTime does not move here.
        if (p != nullptr && VtgRecord != nullptr) {
            p->HorizontalSpeed = static_cast<float>(VtgRecord->SpeedKnots * KnotsToMetresPerSecond);
            p->Track = VtgRecord->Track;
        }
        break;
    default:
        break; // HDT and ATT carry nothing the links use
    }
}

void TNMEADecoding::FillZda() {
    // The date is written even when the sentence has no time.
    if (ZdaRecord != nullptr && DateTarget != nullptr) {
        *DateTarget = EncodeDate(ZdaRecord->Year, ZdaRecord->Month, ZdaRecord->Day);
    }
    if (TimeText[0] != '\0' && PositionTarget != nullptr && DateTarget != nullptr) {
        // If ParseTime throws, DeliverMessage's catch keeps the date written above and leaves
        // UtcDateTime unchanged.
        PositionTarget->UtcDateTime = ParseTime(TimeText) + *DateTarget;
    }
}
