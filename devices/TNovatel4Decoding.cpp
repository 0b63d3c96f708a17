/*
 * Decodes the NovAtel OEM4 logs listed in a nine-entry table, each checked by CRC. SelectMessage
 * records which log matched in CurrentKind. After the base class stores a log's bound fields,
 * DeliverMessage finishes that kind and then calls the base delivery, so handlers see the derived
 * values. Finishing turns GPS week and seconds into times, ranks the solution status and sets the
 * quality, and turns INS velocities into speed and track. It also converts L-band expiries and
 * cuts frequency, error-word and temperature texts from the tokens that carry the header tail. The
 * record and destination pointers are set by the owning link.
 */
#include "devices/TNovatel4Decoding.h"

#include "core/Diagnostics.h"
#include "core/TCoordConvert.h"
#include "devices/Chcksum.h"
#include "platform/rtl/StrUtils.h"

#include <cmath>

namespace {

// Every log is CRC-checked, the INS log as well: a garbled line must neither
// move the aircraft nor pass for a receiver's answer.
const TMessageFormat Novatel4Table[] = {
    {"#BESTPOS", 220, '*', ',', 2, CheckNovatelCrc},
    {"#BESTVEL", 180, '*', ',', 2, CheckNovatelCrc},
    {"#LBANDINFOA", 220, '*', ',', 2, CheckNovatelCrc},
    {"#LBANDSTATA", 220, '*', ',', 2, CheckNovatelCrc},
    {"#PASSCOM A", 300, '*', ',', 2, CheckNovatelCrc},
    {"#RXSTATUSA", 300, '*', ',', 2, CheckNovatelCrc},
    {"#RXHWLEVELSA", 300, '*', ',', 2, CheckNovatelCrc},
    {"#INSPVAA", 220, '*', ',', 2, CheckNovatelCrc},
    {"#CHANCONFIGLISTA", 220, '*', ',', 2, CheckNovatelCrc},
};

// The part of a text after its first ";", cut to `width`; `found` says whether
// there was a ";".
std::string AfterSemicolon(const std::string& text, std::size_t width, bool& found) {
    // For example "abc;1234" with width 2 gives "12"; a text without ";" gives an empty string.
    const std::size_t at = text.find(';');
    found = at != std::string::npos;
    return found ? text.substr(at + 1, width) : std::string();
}

} // namespace

TNovatel4Decoding::TNovatel4Decoding() {
    SetName("NOVATEL");
}

std::span<const TMessageFormat> TNovatel4Decoding::FormatTable() const {
    return Novatel4Table;
}

void TNovatel4Decoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

void TNovatel4Decoding::DeliverMessage(const TMessageHandler& handler) {
    TReceiverPosition* p = PositionDestination;
    bool found = false;
    switch (CurrentKind) {
    case n4BestPos:
        FinishBestPosition();
        break;
    case n4BestVel:
        // A week of 0 leaves VelocityTime at its previous value.
        if (p != nullptr && BestVelFix != nullptr && BestVelFix->Week > 0)
            p->VelocityTime = GpsWeekToDateTime(BestVelFix->Week, BestVelFix->Seconds);
        break;
    case n4LBandInfo:
        FinishLBandInfo();
        break;
    case n4LBandStat:
        // With no ";" the frequency becomes empty.
        LBandStat.Frequency = AfterSemicolon(LBandStat.Token9, 12, found);
        break;
    case n4RxStatus:
        // Without a ";" the word is kept whole.
        if (RxStatus.ErrorWord.find(';') != std::string::npos)
            RxStatus.ErrorWord = AfterSemicolon(RxStatus.ErrorWord, 30, found);
        break;
    case n4RxHwLevels:
        FinishHardwareLevels();
        break;
    case n4InsPva:
        FinishInsPosition();
        break;
    default:
        break;
    }
    TMsgDecoding::DeliverMessage(handler);
}

// PositionTime changes only for a week above 0. The solution rank is the index of the status text
// after the ";" in SolutionNames. An unknown text keeps index 1, so it counts as no solution. For
// example, SOL_COMPUTED gives index 0 and quality 1 for position type SINGLE or 2 for any other
// type, while INSUFFICIENT_OBS gives quality 0.
void TNovatel4Decoding::FinishBestPosition() {
    TReceiverPosition* p = PositionDestination;
    if (p == nullptr || BestPosFix == nullptr)
        return;
    if (BestPosFix->Week > 0)
        p->PositionTime = GpsWeekToDateTime(BestPosFix->Week, BestPosFix->Seconds);
    if (QualityDestination == nullptr)
        return;
    Spare = 0;
    SolutionIndex = 1;
    const std::size_t at = BestPosFix->SolutionStatus.find(';');
    SolutionText = at == std::string::npos ? BestPosFix->SolutionStatus
                                           : BestPosFix->SolutionStatus.substr(at + 1);
    if (SolutionText == SolutionNames[0]) {
        SolutionIndex = 0;
    } else {
        for (std::size_t i = 1; i < SolutionNames.size(); ++i) {
            if (SolutionText == SolutionNames[i]) {
                SolutionIndex = static_cast<int32_t>(i);
                break;
            }
        }
    }
    PositionTypeText = BestPosFix->PositionType;
    LastSolutionIndex = SolutionIndex;
    if (SolutionIndex >= 1)
        *QualityDestination = 0;
    else
        *QualityDestination = PositionTypeText == "SINGLE" ? 1 : 2;
}

// The time is taken from the week with no check for week 0. For example, north 3 and east 4 give
// speed 5, above 1, so the track comes from the velocity. At 1 or below, an azimuth of 45 gives
// -45 and then 315. The fixed accuracies, satellite count and status replace whatever the log's
// tokens set.
void TNovatel4Decoding::FinishInsPosition() {
    TReceiverPosition* p = PositionDestination;
    if (p == nullptr || InsFix == nullptr)
        return;
    p->VelocityTime = GpsWeekToDateTime(InsFix->Week, InsFix->Seconds);
    p->PositionTime = p->VelocityTime;
    const double north = InsFix->NorthVelocity;
    const double east = InsFix->EastVelocity;
    p->HorizontalSpeed = static_cast<float>(std::sqrt(north * north + east * east));
    // Too slow for the velocity to point the way: the INS azimuth, turned by
    // the unit's mounting.
    double track = p->HorizontalSpeed > 1 ? TCoordConvert::AzimuthFromDeltas(north, east)
                                          : InsFix->Azimuth - 90.0;
    if (track < 0)
        track += 360;
    p->Track = static_cast<float>(track);
    p->LatitudeSD = p->LongitudeSD = 1.0f;
    p->HeightSD = 1.0;
    p->GpsSatellites = 8;
    p->SolutionStatus = 0;
    if (QualityDestination != nullptr)
        *QualityDestination = 2;
}

// A week of 0 means no subscription expiry and gives 0.
void TNovatel4Decoding::FinishLBandInfo() {
    if (LBandExpiry != nullptr) {
        VbsExpiry = LBandExpiry->VbsWeek != 0
                        ? GpsWeekToDateTime(LBandExpiry->VbsWeek, LBandExpiry->VbsSeconds)
                        : 0;
        HpExpiry = LBandExpiry->HpWeek != 0
                       ? GpsWeekToDateTime(LBandExpiry->HpWeek, LBandExpiry->HpSeconds)
                       : 0;
    }
    bool found = false;
    LBandInfo.Frequency = AfterSemicolon(LBandInfo.Token9, 12, found);
}

// Temperature is reset first, so a token without ";" or an unparsable number leaves 0.
void TNovatel4Decoding::FinishHardwareLevels() {
    bool found = false;
    const std::string number = AfterSemicolon(HwLevels.Token9, 255, found);
    HwLevels.Temperature = 0;
    if (!found)
        return;
    double value = 0;
    if (TryStrToFloat(number, value)) {
        HwLevels.Temperature = value;
    } else {
        DebugMessage("Conversion error when converting temperate from msgReceiverLevels");
    }
}
