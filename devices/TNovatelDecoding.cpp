/*
 * Decodes the OEM3 "$" logs listed in the table, each checked with an NMEA-style checksum.
 * SelectMessage records which row matched, so that DeliverMessage, before the base delivery runs
 * the handler, can turn the week and seconds that PosaFix or VlhaFix point to into a full
 * date-time. For a $POSA it also derives the quality byte.
 */
#include "devices/TNovatelDecoding.h"

#include "devices/Chcksum.h"
#include "platform/os/TClock.h"

#include <algorithm>
#include <cmath>

namespace {

const TMessageFormat NovatelTable[] = {
    {"$POSA", 120, '*', ',', 2, CheckNmeaChecksum}, {"$MKPA", 120, '*', ',', 2, CheckNmeaChecksum},
    {"$SPHA", 80, '*', ',', 2, CheckNmeaChecksum},  {"$SATA", 80, '*', ',', 2, CheckNmeaChecksum},
    {"$VLHA", 80, '*', ',', 2, CheckNmeaChecksum},  {"$DOPA", 80, '*', ',', 2, CheckNmeaChecksum},
};

constexpr double GpsEpoch = 29226; // 1980-01-06 on the date-time scale
constexpr int32_t WeeksPerCycle = 1024;

} // namespace

TNovatelDecoding::TNovatelDecoding() {
    SetName("NOVATEL");
}

std::span<const TMessageFormat> TNovatelDecoding::FormatTable() const {
    return NovatelTable;
}

void TNovatelDecoding::SelectMessage(uint8_t messageIndex) {
    TMsgDecoding::SelectMessage(messageIndex);
    CurrentKind = messageIndex;
}

// Example: the receiver reports week 100 and the clock puts today in week 2300. Then cycles =
// round(2200/1024) = round(2.15) = 2, so the full week is 100 + 2048 = 2148. When the clock is
// earlier than the week, max keeps cycles at 0 and the week is used as it is.
double TNovatelDecoding::ResolveWeekToDateTime(int32_t week, double seconds) {
    if (week < 0 || week >= WeeksPerCycle)
        return GpsWeekToDateTime(week, seconds); // already a full week count
    const double today = TClock::Current().NowUTC();
    const double currentWeek = std::floor((today - GpsEpoch) / 7);
    const double cycles = std::round((currentWeek - week) / WeeksPerCycle);
    const double fullWeek = week + WeeksPerCycle * std::max(cycles, 0.0);
    return GpsWeekToDateTime(fullWeek, seconds);
}

void TNovatelDecoding::DeliverMessage(const TMessageHandler& handler) {
    if (CurrentKind == nvPosA)
        FinishPosition();
    else if (CurrentKind == nvVlhA && PositionDestination != nullptr && VlhaFix != nullptr)
        PositionDestination->VelocityTime = ResolveWeekToDateTime(VlhaFix->Week, VlhaFix->Seconds);
    TMsgDecoding::DeliverMessage(handler);
}

void TNovatelDecoding::FinishPosition() {
    TReceiverPosition* p = PositionDestination;
    if (p == nullptr)
        return;
    if (PosaFix != nullptr)
        p->PositionTime = ResolveWeekToDateTime(PosaFix->Week, PosaFix->Seconds);
    // The time is set even without a quality destination; only the quality needs one.
    if (QualityDestination == nullptr)
        return;
    const double spread = p->LatitudeSD + p->LongitudeSD;
    if (p->SolutionStatus != 0 || spread == 0)
        *QualityDestination = 0;
    else
        *QualityDestination = spread > 5 ? 1 : 2;
}
