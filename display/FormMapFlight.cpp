// The map window's recorded flights: loading one from a raw-data table,
// its time window, the path for the nearest-point search, extraction into
// another raw table, deleting a fix, and drawing it over the map.

#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "display/TFormMap.h"
#include "display/TMap.h"
#include "display/TNearPoint.h"
#include "display/TSheet.h"
#include "platform/gui/TMenuItem.h"
#include "platform/gui/TOpenDialog.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"

#include <algorithm>
#include <cmath>

namespace {

// Two times this close (0.1 s) are the same fix.
constexpr double SameFixDays = 1.157e-6;
// One millisecond in days, the unit GPSNow is compared in. It is added to a last fix's time so
// that the window [start, end) still holds that fix.
constexpr double OneMillisecondDays = 1.0 / 86400000;

// The fields every raw-data row has, after its first one (RawID, or
// MachineID in a master table).
constexpr const char* RawFields[] = {"GPSNow", "Lati",    "Longi",  "Alti",   "PointType",
                                     "LatiSD", "LongiSD", "AltiSD", "Status", "Filled"};

// Compares the two texts case-insensitively, one byte at a time. Texts of different length never
// match. The cast to unsigned char keeps tolower defined for bytes above 127.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first field must carry the given name, in any case. Every name in RawFields must exist
// somewhere in the table, in any order. Extra fields are accepted, and a table with no fields
// fails at once.
bool HasRawFields(const TTable& table, const char* firstField) {
    if (table.FieldCount() == 0 || !SameText(table.Fields(0).FieldName(), firstField))
        return false;
    for (const char* name : RawFields)
        if (table.FindField(name) == nullptr)
            return false;
    return true;
}

// A null GPSNow reads as 0, which every caller takes as "no time".
double RowTime(const TTable& table) {
    const TField& field = table.FieldByName("GPSNow");
    return field.IsNull() ? 0 : field.AsFloat();
}

// True when the application is ending and the work should stop.
bool Terminating() {
    // With no clock set there is nothing to ask, so the work goes on.
    TGPSClock* clock = Globals().GPSClock;
    return clock != nullptr && clock->ProcessMessages();
}

// Closes the table when the block is left, also by an error.
struct TCloseAfter {
    TTable& Table;
    // Close errors are swallowed because a destructor that throws while an earlier error unwinds
    // the stack ends the program.
    ~TCloseAfter() {
        try {
            Table.Close();
        } catch (...) {
        }
    }
};

} // namespace

// ---------------------------------------------------------------- loading

void TFormMap::OpenFlight() {
    OpenDialog->SetFilter("Raw Data Files|rawdata.db");
    // The dialog opens at the root of the program drive; ProgramDrive 'D' gives "D:\".
    OpenDialog->SetInitialDir(std::string(1, ProgramDrive) + ":\\");
    if (OpenDialog->Execute())
        LoadFlightFrom(OpenDialog->FileName());
}

void TFormMap::CloseFlightTable(TTable& table) {
    try {
        table.Close();
    } catch (...) {
    }
    // Clearing the database name detaches the table from the folder even when Close failed.
    table.SetDatabaseName("");
}

// Opens the table read-only and checks its layout. On success it becomes FlightDataSet, and the
// bounds and path are computed from it. Any error on the way, including one from GetFlightBounds
// or LoadPath, resets FlightDataSet and closes the table, so the caller gets false and can try the
// other layout.
bool TFormMap::TryOpenFlight(TTable& table, const std::string& folder, const std::string& name,
                             bool master) {
    try {
        table.Close();
        table.SetDatabaseName(folder);
        table.SetTableName(name);
        table.SetReadOnly(true);
        table.Open();
        // The throw only reaches the catch below, where it turns into a false return.
        if (!HasRawFields(table, master ? "MachineID" : "RawID"))
            throw ENotARawDataFile("not a raw-data table");
        FlightDataSet = &table;
        GetFlightBounds();
        LoadPath();
        return true;
    } catch (...) {
        FlightDataSet = nullptr;
        CloseFlightTable(table);
        return false;
    }
}

// "D:\KESTRIX\rawdata.db" splits into the folder "D:\KESTRIX" and the name "rawdata.db". The
// master layout (first field MachineID) is tried before the plain one (RawID), and only when both
// fail does the caller get an error.
void TFormMap::LoadFlightFrom(const std::string& fileName) {
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(fileName));
    const std::string name = ExtractFileName(fileName);
    if (!TryOpenFlight(*RawMasterTable, folder, name, true) &&
        !TryOpenFlight(*RawTable, folder, name, false))
        throw ENotARawDataFile("The selected file is not a table containing flight data");
    // A map that fails to draw the flight does not make the table less of a flight.
    IncludeFlightPath->SetVisible(true);
    if (Map != nullptr)
        Map->ReplotSheets();
    FinishDrawing();
}

// The flight runs from its first recorded time to just after its last, so
// that its last fix lies inside the window [start, end). Rows without a time
// (a store's unused rows) count for neither end.
void TFormMap::GetFlightBounds() {
    // These defaults stand when no row has a time: the window starts at 0 and runs to NoEnd.
    FlightStart = 0;
    FlightEnd = NoEnd;
    TTable& t = *FlightDataSet;
    // An earlier scan may have closed the table through TCloseAfter. This method leaves the table
    // open.
    if (!t.Active())
        t.Open();
    // Clearing the index name makes the scans run in the table's default order. The scans here
    // take that order to be time order.
    t.SetIndexName("");
    for (t.First(); !t.Eof(); t.Next())
        if (const double time = RowTime(t); time != 0) {
            FlightStart = time;
            break;
        }
    // The backward scan skips trailing rows without a time. Times 0.5, 0.6, 0, 0 give a start of
    // 0.5 and an end of 0.6 plus 1 ms.
    for (t.Last(); !t.Bof(); t.Prior())
        if (const double time = RowTime(t); time != 0) {
            FlightEnd = time + OneMillisecondDays;
            break;
        }
}

// Sets the window to [first, last + 1 ms). It then widens the window to the latest fix at or
// before first and the earliest fix at or after last. With fixes at 10, 20, 30 and 40, first 25
// and last 33 give [20, 40 + 1 ms). Without an open flight, or when no fix brackets an end, that
// end stays as given. The table is closed afterwards.
void TFormMap::SetFlightTimesAround(double first, double last) {
    FlightStart = first;
    FlightEnd = last + OneMillisecondDays;
    if (FlightDataSet == nullptr)
        return;
    TTable& t = *FlightDataSet;
    if (!t.Active())
        t.Open();
    TCloseAfter closing{t};
    t.SetIndexName("");
    double before = 0, after = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        const double time = RowTime(t);
        if (time > 0 && time <= first)
            before = std::max(before, time);
        // after == 0 means no fix at or after last has been seen yet. Otherwise the earlier fix is
        // kept.
        if (time >= last && (after == 0 || time < after))
            after = time;
    }
    if (before > 0)
        FlightStart = before;
    if (after > 0)
        FlightEnd = after + OneMillisecondDays;
}

// The path ends at the end of the window or at the first row without a time.
void TFormMap::LoadPath() {
    if (FlightDataSet == nullptr)
        return;
    // The old path is cleared first, so an early return leaves NearPoint empty rather than stale.
    NearPoint->Clear();
    if (Terminating())
        return;
    TTable& t = *FlightDataSet;
    if (!t.Active())
        t.Open();
    TCloseAfter closing{t};
    t.SetIndexName("");
    t.First();
    while (!t.Eof() && RowTime(t) < FlightStart)
        t.Next();
    // When no timed row falls inside the window, the path stays empty and ViewCenter is unchanged.
    if (t.Eof() || !(RowTime(t) < FlightEnd) || RowTime(t) <= 0)
        return;
    TDoublePoint previous{t.FieldByName("Longi").AsFloat(), t.FieldByName("Lati").AsFloat(),
                          t.FieldByName("Alti").AsFloat()};
    double previousTime = RowTime(t);
    // ViewCenter takes latitude first, whereas TDoublePoint holds longitude in X and latitude in
    // Y.
    ViewCenter = {previous.Y, previous.X, previous.Z, previousTime};
    for (t.Next(); !t.Eof(); t.Next()) {
        const double time = RowTime(t);
        if (!(time < FlightEnd) || time <= 0)
            break;
        const TDoublePoint point{t.FieldByName("Longi").AsFloat(), t.FieldByName("Lati").AsFloat(),
                                 t.FieldByName("Alti").AsFloat()};
        // Each segment joins the previous fix to this one and carries this row's PointType. A
        // window with a single fix therefore adds no segment.
        NearPoint->AddSegment(1, previous, point, previousTime, time,
                              t.FieldByName("PointType").AsInteger(), 0);
        previous = point;
        previousTime = time;
    }
}

// ---------------------------------------------------------------- changing flights

void TFormMap::DeleteFlightRowAt(double gpsNow) {
    if (FlightDataSet == nullptr)
        return;
    TTable& t = *FlightDataSet;
    // The table is closed before it is switched to writable and reopened.
    t.Close();
    t.SetReadOnly(false);
    TCloseAfter closing{t};
    t.Open();
    t.SetIndexName("");
    for (t.First(); !t.Eof(); t.Next())
        if (RowTime(t) >= gpsNow) {
            if (std::fabs(RowTime(t) - gpsNow) < SameFixDays)
                t.Delete();
            break;
        }
    // It is left read-only again, as TryOpenFlight opened it.
    t.Close();
    t.SetReadOnly(true);
}

// Fields are copied by name, so a master table's rows land in the right
// fields of a plain raw table. The target is emptied only once it is known
// to be another raw-data table.
void TFormMap::ExtractToFlight() {
    OpenDialog->SetFilter("rawtables|rawdata.db");
    // The card folder is offered when it exists; otherwise the dialog keeps its last folder.
    const std::string cardFolder = std::string(1, ProgramDrive) + ":\\KESTRIX";
    if (DirectoryExists(cardFolder))
        OpenDialog->SetInitialDir(cardFolder);
    if (!OpenDialog->Execute())
        return;
    // The check follows the dialog, so a file is chosen even when no flight is open.
    if (FlightDataSet == nullptr)
        throw EMapWindowError("Open a flight before extracting a part of it");
    TTable& source = *FlightDataSet;
    TTable& target = *ExtractTable;
    target.Close();
    target.SetDatabaseName(ExcludeTrailingBackslash(ExtractFilePath(OpenDialog->FileName())));
    target.SetTableName(ExtractFileName(OpenDialog->FileName()));
    // Without this check, EmptyTable below would wipe the flight being read.
    if (target.TablePath() == source.TablePath())
        throw EMapWindowError("A flight cannot be extracted into its own table");
    // The guards close in reverse order: the source first, then the target.
    TCloseAfter closeTarget{target};
    TCloseAfter closeSource{source};
    target.SetReadOnly(false);
    target.Open();
    if (!HasRawFields(target, "RawID"))
        throw EMapWindowError("The chosen table is not a raw data table");
    target.EmptyTable();
    // Stopping here leaves the target emptied and without rows.
    if (Terminating())
        return;
    if (!source.Active())
        source.Open();
    source.SetIndexName("");
    for (source.First(); !source.Eof(); source.Next()) {
        const double time = RowTime(source);
        if (time < FlightStart || !(time < FlightEnd))
            continue;
        target.Append();
        // A target field that has no source field of the same name, such as RawID when the source
        // is a master table, is left as Append set it.
        for (int i = 0; i < target.FieldCount(); ++i) {
            TField& field = target.Fields(i);
            if (const TField* from = source.FindField(field.FieldName()))
                field.SetValue(from->Value());
        }
        target.Post();
    }
}

// ---------------------------------------------------------------- drawing

void TFormMap::ReadFlightRows() {
    // Takes a snapshot of every row, inside the window or not, so a drawing pass that spans
    // several calls works on fixed data. The table is left open or closed as it was found.
    FlightRows.clear();
    if (FlightDataSet == nullptr)
        return;
    TTable& t = *FlightDataSet;
    const bool wasOpen = t.Active();
    if (!wasOpen)
        t.Open();
    t.SetIndexName("");
    for (t.First(); !t.Eof(); t.Next())
        FlightRows.push_back(
            {RowTime(t), t.FieldByName("Lati").AsFloat(), t.FieldByName("Longi").AsFloat(),
             t.FieldByName("PointType").AsInteger(), t.FieldByName("Status").AsInteger()});
    if (!wasOpen)
        t.Close();
}

// Returns false and draws nothing when the fix does not project onto the sheet. The marker is
// drawn with an inverting copy, so drawing it again at the same place restores the pixels beneath.
// MoveTo leaves the pen on the fix, so the next DrawLine starts there.
bool TFormMap::DrawMarker(TSheet& sheet, double lat, double lon, const TBitmap& marker) {
    TPoint p;
    if (!sheet.GeoToPixel(lon, lat, p))
        return false;
    TCanvas& c = *sheet.Picture()->Canvas();
    c.CopyMode = cmSrcInvert;
    // An 11-pixel marker starts (11 + 2) / 2 = 6 pixels left of the fix.
    c.Draw(p.X - (marker.Width() + 2) / 2, p.Y - (marker.Height() + 2) / 2, marker);
    c.CopyMode = cmSrcCopy;
    c.MoveTo(p.X, p.Y);
    return true;
}

// Draws from the pen's current position, the last fix drawn, to this fix. The pen XORs, and its
// mode is restored to copy afterwards.
bool TFormMap::DrawLine(TSheet& sheet, double lat, double lon, TColor color) {
    TPoint p;
    if (!sheet.GeoToPixel(lon, lat, p))
        return false;
    TCanvas& c = *sheet.Picture()->Canvas();
    c.Pen = TPen{color, 1, psSolid, pmXor};
    c.LineTo(p.X, p.Y);
    c.Pen.Mode = pmCopy;
    return true;
}

// A resumable pass. The first call of a delivery resets the state and snapshots the rows. Each
// call then draws from FlightState.Next onwards and returns false once the time slice is over, to
// be called again; it returns true when the rows are used up. A fix at or past FlightEnd, or one
// without a time, ends the pass.
bool TFormMap::FlightPass(TSheet& sheet, const TTimeWindow& slice) {
    if (!FlightState.InProgress) {
        FlightState = {true, false, 0};
        LastPlotted = 0;
        ReadFlightRows();
    }
    TGPSClock* clock = Globals().GPSClock;
    while (FlightState.Next < FlightRows.size()) {
        const TFlightRow& row = FlightRows[FlightState.Next++];
        if (!(row.GPSNow < FlightEnd) || row.GPSNow <= 0)
            break;
        if (row.GPSNow >= FlightStart) {
            const TBitmap& marker = row.PointType > 0 ? CrossMarker : SquareMarker;
            const TColor color = row.Status == 0 ? clWhite : clRed;
            bool drawn = false;
            // A fix close enough in time to the last fix drawn is joined to it by a line; any
            // other fix starts afresh with a marker. At the start, and after a fix that failed to
            // project, LastPlotted is 0, so the gap is then the fix's whole time value.
            if (row.GPSNow - LastPlotted < JoinGapDays) {
                drawn = DrawLine(sheet, row.Lati, row.Longi, color);
                // On a joined line only fixes with a positive PointType also get their cross.
                if (drawn && row.PointType > 0)
                    DrawMarker(sheet, row.Lati, row.Longi, marker);
            } else {
                drawn = DrawMarker(sheet, row.Lati, row.Longi, marker);
            }
            LastPlotted = drawn ? row.GPSNow : 0;
        }
        // Next has already moved past this row, so the next call resumes after it.
        if (clock != nullptr && !clock->IsInWindow(slice))
            return false;
    }
    // The snapshot is released only once the pass is complete.
    FlightRows.clear();
    return true;
}

// Works like FlightPass over a copy of NavPoints, so a change to the list during a delivery cannot
// shift the indices. The time check is skipped after the last point, so a pass that reaches the
// end returns true.
bool TFormMap::NavPointPass(TSheet& sheet, const TTimeWindow& slice) {
    if (!NavState.InProgress) {
        NavState = {true, false, 0};
        NavSnapshot.assign(NavPoints.begin(), NavPoints.end());
    }
    TGPSClock* clock = Globals().GPSClock;
    while (NavState.Next < NavSnapshot.size()) {
        const TMapNavPoint& point = NavSnapshot[NavState.Next++];
        sheet.Picture()->Canvas()->Pen.Color = point.PenColor;
        DrawMarker(sheet, point.Lati, point.Longi,
                   point.Marker != nullptr ? *point.Marker : SquareMarker);
        if (NavState.Next < NavSnapshot.size() && clock != nullptr && !clock->IsInWindow(slice))
            return false;
    }
    return true;
}

// Answers TDrawSheetEvent calls. The first call of a delivery (cancelDrawing) only resets both
// passes. Later calls draw the flight first, then the nav points. The flight counts as done at
// once when its menu item is unchecked. isDrawn becomes true only when both passes are complete,
// and the states are then reset for the next delivery.
void TFormMap::PlotOverlays(TObject* sender, bool& isDrawn, bool cancelDrawing) {
    isDrawn = false;
    if (cancelDrawing) {
        FlightState = {};
        NavState = {};
        return;
    }
    auto* sheet = dynamic_cast<TSheet*>(sender);
    // A sender that is not a sheet has nothing to draw on, so it is reported drawn.
    if (sheet == nullptr) {
        isDrawn = true;
        return;
    }
    // Without a clock the slice stays empty, and each pass skips the time check and runs to
    // completion in one call.
    TTimeWindow slice{};
    if (TGPSClock* clock = Globals().GPSClock)
        slice = clock->MakeTimeWindow(PlotSliceMs);
    if (!FlightState.Done)
        FlightState.Done = !IncludeFlightPath->Checked() || FlightPass(*sheet, slice);
    if (FlightState.Done && !NavState.Done)
        NavState.Done = NavPointPass(*sheet, slice);
    isDrawn = FlightState.Done && NavState.Done;
    if (isDrawn) {
        FlightState = {};
        NavState = {};
    }
}
