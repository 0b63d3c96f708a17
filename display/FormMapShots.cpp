// The map window's shot-point matching: an observer's log of a seismic line
// is matched through the recorder's FFID times to shot times, and the shots
// to positions on the loaded flight. The results go to the shot-point tables
// of the project folder on drive C:.

#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/TDBaseFile.h"
#include "display/TFormMap.h"
#include "display/TMap.h"
#include "display/TNearPoint.h"
#include "display/TShotPointMatcher.h"
#include "display/TShotPointTables.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/TOpenDialog.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr int64_t UnmatchedNoticeMs = 5000;

void ShowStep(const char* text) {
    ShowMessageFmt("%s", std::string(text));
}

} // namespace

void TFormMap::MatchFFIDToLines() {
    OpenDialog->SetFilter("DBase files|*.dbf");
    OpenDialog->SetInitialDir(std::string(1, ProgramDrive) + ":" + ShotDataFolder);
    OpenDialog->SetTitle("Find the file containing FFID and times:");
    if (!OpenDialog->Execute())
        return;
    const TDBaseFile timesFile(OpenDialog->FileName());
    const int year =
        StrToInt(Trim(InputBox("Year of FFID file", "Entering Year of FFID file", "2000")));
    TShotPointMatcher::CheckYear(year);
    OpenDialog->SetTitle("Find the file containing the Observers Logs for this series:");
    if (!OpenDialog->Execute())
        return;
    const TDBaseFile logFile(OpenDialog->FileName());
    const std::string description =
        InputBox("File Description", "Entering File Description", "File Description: ");

    ShowStep("Matching Obs log FFIDs to Line Numbers");
    // Both files are read and matched before anything is stored, so a bad
    // row leaves no description without shots behind.
    const TShotPointMatcher::TMatch match =
        TShotPointMatcher::Match(TShotPointMatcher::ReadObserverLog(logFile),
                                 TShotPointMatcher::ReadFfidTimes(timesFile), year);
    TShotPointTables tables(std::string("c:") + ShotDataFolder);
    const int32_t descID = tables.AddDescription(description);
    tables.AppendShots(descID, match.Shots);
    if (match.Unmatched > 0) {
        ShowMessageFmt("%d unmatched FFIDs from Obs logs in FFID Times table", match.Unmatched);
        if (TGPSClock* clock = Globals().GPSClock)
            clock->Delay(UnmatchedNoticeMs, false);
    }

    ShowStep("Matching ShotPts to Times");
    const auto [first, last] = tables.TimeBounds(descID);
    SetFlightTimesAround(first, last);
    LoadPath();
    if (Map != nullptr)
        Map->ReplotSheets();
    FinishDrawing();

    ShowStep("Matching ShotPts to Positions");
    tables.SetPositions(descID, [this](double time) { return FlightPositionAt(time); });
    ShowStep("Done Completing Shotpt Table for this Obs log");
}

TDoublePoint TFormMap::FlightPositionAt(double time) {
    NearPoint->PositionAtTime(time);
    const TDoublePoint& p = NearPoint->ThisPoint();
    if (p.Z == TNearPoint::NoPosition)
        return {TNearPoint::NoPosition, TNearPoint::NoPosition, TNearPoint::NoPosition};
    return p;
}
