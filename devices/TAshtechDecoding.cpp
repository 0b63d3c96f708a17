/*
 * Decodes Ashtech sentences in the fixed order of its format table. SelectMessage remembers which
 * kind is being read. When a POS message is delivered, the bound texts are first turned into the
 * destination position. The last good latitude and longitude are kept when a new text does not
 * read.
 */
#include "devices/TAshtechDecoding.h"

#include "core/Conversions.h"
#include "devices/Chcksum.h"
#include "devices/TNMEADecoding.h"
#include "platform/rtl/EConvertError.h"

#include <cstring>
#include <string>

namespace {

const TMessageFormat AshtechTable[] = {
    {"$PASHR,POS", 120, '*', ',', 2, CheckNmeaChecksum},
    {"$PASHR,ACK", 50, '*', ',', 2, CheckNmeaChecksum},
    {"$PASHR,NAK", 50, '*', ',', 2, CheckNmeaChecksum},
};

} // namespace

TAshtechDecoding::TAshtechDecoding() {
    SetName("ASHTECH");
}

std::span<const TMessageFormat> TAshtechDecoding::FormatTable() const {
    return AshtechTable;
}

void TAshtechDecoding::SelectMessage(uint8_t messageIndex) {
    // CurrentKind is kept so that DeliverMessage knows whether the bound POS texts belong to this
    // message.
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

bool TAshtechDecoding::ParseAngle(const char* text, char hemisphere, char negative, double& value) {
    const std::size_t length = std::strlen(text);
    // At most 8 characters leave no degrees part, so the text is refused.
    if (length <= 8)
        return false;
    try {
        // The last 8 characters are the minutes. For example, "4807.03800" splits into 48 and
        // 07.03800, which gives 48 + 7.038 / 60 = 48.1173.
        const double degrees = StrToFloatLocal(std::string(text, length - 8));
        const double minutes = StrToFloatLocal(std::string(text + length - 8));
        value = degrees + minutes / 60;
    } catch (const EConvertError&) {
        return false;
    }
    if (hemisphere == negative)
        value = -value;
    return true;
}

void TAshtechDecoding::DeliverMessage(const TMessageHandler& handler) {
    // The position is finished before the base delivery, so the handler already sees converted
    // values.
    if (CurrentKind == asPos && PositionDestination != nullptr && PosTexts != nullptr)
        FinishPosition(*PositionDestination);
    TMsgDecoding::DeliverMessage(handler);
}

void TAshtechDecoding::FinishPosition(TReceiverPosition& p) {
    const TAshtechPosTexts& t = *PosTexts;
    if (t.TimeText[0] != '\0') {
        try {
            const double timeOfDay = TNMEADecoding::ParseTime(t.TimeText);
            const double date = DatePtr != nullptr ? DatePtr->Date : 0;
            // Without a ZDA date pointer, the time of day is placed on date 0.
            p.PositionTime = p.VelocityTime = PlaceTimeOfDay(timeOfDay, date, p.UtcDateTime);
        } catch (const EConvertError&) {
            // an unreadable time leaves the last one
        }
    }
    double value = 0;
    if (ParseAngle(t.LatitudeText, t.NorthSouth, 'S', value))
        LastLatitude = value;
    // An unreadable angle keeps the previous value rather than writing a wrong one.
    p.Latitude = LastLatitude;
    if (ParseAngle(t.LongitudeText, t.EastWest, 'W', value))
        LastLongitude = value;
    p.Longitude = LastLongitude;
    p.HorizontalSpeed = static_cast<float>(t.SpeedKnots * TNMEADecoding::KnotsToMetresPerSecond);
    if (QualityDestination != nullptr) {
        static const uint8_t ModeQuality[] = {1, 2, 4, 5};
        *QualityDestination = p.SolutionStatus < 4 ? ModeQuality[p.SolutionStatus] : 0;
    }
    p.LatitudeSD = p.LongitudeSD = p.Hdop;
}
