// The fix intake: the one road by which a receiver's position reaches the
// coordinate state, the GPS clock, the status display, the instruments and
// the raw-data store. Runs in the main thread inside the device poll, called
// by the receiver link's decoder after it filled the link's position record.

#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "devices/TSimCom.h"
#include "display/TNavInstruments.h"
#include "platform/os/TClock.h"
#include "platform/os/TSystemActions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TScopeGuard.h"

#include <cmath>

namespace {

constexpr int64_t NoFixDeadlineMs = 1500;

// Sets the PC clock and zone from the first valid GPS time.
void SetMachineTimeFromGPS(TGPSClock& clock, double positionTime) {
    clock.AddGPSTimeFix(positionTime);
    clock.MeasureClockResolution();
    DebugMessage(Format("Using Precision Timing with precision: %D ms", clock.Resolution));
    int year = 0, month = 0, day = 0;
    DecodeDate(positionTime, year, month, day);
    if (year != 0 && month != 0) {
        DebugMessage(Format("Setting system time to year: %d, month:%d", year, month));
        TSystemActions::SetClock(positionTime);
    } else {
        DebugMessage("The current GPS Time looks wrong, so the clock time is not being set.");
    }
    // No daylight-saving change: the cockpit keeps UTC all year.
    TSystemActions::SetTimeZone(0, "UTC");
    DebugMessage("setting time zone to " + FormatDateTime("yy/mm/dd hh:nn:ss", Now()));
}

// A receiver's velocity carries its own time: one not measured since the last
// fix keeps that time and leaves the coordinate state's velocity as it stands.
void TakeReceiverVelocity(TCoordConvert& converter, const TReceiverPosition& fix,
                          bool simulatorMode) {
    converter.SetTrack({fix.Track, fix.HorizontalSpeed, fix.VelocityTime});
    if (simulatorMode)
        converter.SetCompassHeading(fix.Track); // the track stands in for the compass
}

// The simulator link's heading comes from the positions, its speed from the
// sentence; a speed or track the sentence left out is not passed on as
// measured at this position.
void TakeSimulatorVelocity(TCoordConvert& converter, const TSimCom& link,
                           const TTimedPosition& position) {
    const TReceiverPosition& fix = *link.PositionRecord;
    if (link.SpeedMeasured()) {
        TTimedTrack track;
        converter.TrackFromLastPosition(position, track);
        track.Speed = fix.HorizontalSpeed;
        converter.SetTrack(track);
    }
    if (link.TrackMeasured())
        converter.SetCompassHeading(fix.Track); // the track stands in for the compass
}

} // namespace

void TFormFlight_Bag::ThreadOnReceiverDecode(TObject*) {
    TSkyrowGlobals& g = Globals();
    ReceiverEvents |= reGPSMessage;
    TGeneralCom* link = ReceiverCom();
    if (link == nullptr || Instruments == nullptr || Instruments->Converter == nullptr ||
        QualityPtr == nullptr || IntakeBusy != 0)
        return;
    IntakeBusy = 1;
    const TScopeGuard notBusy([this] { IntakeBusy = 0; });
    try {
        TCoordConvert& converter = *Instruments->Converter;
        const TReceiverPosition& fix = *link->PositionRecord;
        Clock().MakeTimeWindow(NoFixDeadlineMs, NoFixDeadline);

        const TTimedPosition position{fix.Latitude, fix.Longitude, fix.Height, fix.PositionTime};
        if (const auto* sim = dynamic_cast<const TSimCom*>(link))
            TakeSimulatorVelocity(converter, *sim, position);
        else
            TakeReceiverVelocity(converter, fix, g.SimulatorMode);
        converter.SetPosition(position);

        TRawRecord current;
        UpdateGPSStatus(GPSStatus, current);
        if (GPSStatus != 0)
            LastGoodPosition = current;
        Instruments->setGPSStatus(GPSStatus);
        if (fix.PositionTime < 1.0) {
            StatusFlags |= sfWaitingForDate;
            return;
        }
        ReceiverEvents |= reValidPosition;
        if ((StatusFlags & sfWaitingForDate) != 0) {
            if (!g.SimulatorMode)
                SetMachineTimeFromGPS(Clock(), fix.PositionTime);
            Clock().ClockSetFromReceiver = true;
        }
        StatusFlags &= static_cast<uint16_t>(~sfWaitingForDate);
        if (g.CycleState == csStarting) {
            ReceiverEvents |= reFirstValidTime;
            return; // nothing is recorded during start-up
        }
        StatusFlags &= static_cast<uint16_t>(~sfResettingReceiver);
        if (!g.SimulatorMode)
            Clock().AddGPSTimeFix(fix.PositionTime);
        StatusFlags &= static_cast<uint16_t>(~sfFixIntakeError);
        try {
            const bool newPoint = link->FeedFitter();
            UpdateRawRecord(newPoint, current, GPSStatus, CurrentPointType, false);
            // A spraying baseline would queue the fitted point for the
            // instruments; this system flies no baseline.
        } catch (const std::exception& e) {
            DebugMessage(Format("Silent Error in ThreadOnReceiverDecode: %s", e.what()));
            StatusFlags |= sfFixIntakeError;
        }
    } catch (const std::exception& e) {
        // The link's poll swallows what reaches it; the log keeps it.
        LogException(&e, std::string("ThreadOnReceiverDecode: ") + e.what());
        throw;
    }
}

void TFormFlight_Bag::UpdateGPSStatus(uint8_t& Status, TRawRecord& Record) {
    TGeneralCom* link = ReceiverCom();
    Status = QualityPtr != nullptr ? *QualityPtr : 0;
    const TReceiverPosition* fix = link != nullptr ? link->PositionRecord : nullptr;
    if (fix == nullptr || !(fix->Hdop >= 0) || fix->PositionTime < 1.0)
        Status = 0;
    Record = Status != 0 && fix != nullptr ? RawRecordOf(*fix) : LastGoodPosition;
    if (Instruments != nullptr && Instruments->Converter != nullptr &&
        Instruments->Converter->ExtrapolationStale)
        StatusFlags |= sfExtrapolationStale;
    else
        StatusFlags &= static_cast<uint16_t>(~sfExtrapolationStale);
    if (Status == 0)
        StatusFlags |= sfNoPosition;
    else
        StatusFlags &= static_cast<uint16_t>(~sfNoPosition);
    auto* oem4 = dynamic_cast<TNovatel4Com*>(link);
    if (oem4 != nullptr && Status != LastNovatelStatus) {
        LastNovatelStatus = Status;
        DebugMessage(
            Format("%s: Novatel Status Changed to: %s, %s",
                   FormatDateTime("mmm dd,yyyy  hh:nn:ss",
                                  fix != nullptr ? fix->PositionTime : Record.PositionTime),
                   oem4->Decoder()->SolutionText, oem4->Decoder()->PositionTypeText));
    }
}
