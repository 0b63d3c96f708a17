/*
 * Keeps the two shot-point tables of a project folder through short-lived table objects. Each
 * public method builds its own TTable, lets Prepare point it at the folder and create it if it is
 * absent, opens it, and relies on TClosing to close it on any exit. AddDescription yields the
 * number that AppendShots files shots under. TimeBounds and SetPositions then scan the shot table
 * for that number, so shots must be appended before either method finds them.
 */
#include "display/TShotPointTables.h"

#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"

#include <algorithm>

namespace {

constexpr const char* TimeFields[] = {"DAY", "HOUR", "MINUTE", "SECOND"};
constexpr const char* PositionFields[] = {"LATI", "LONGI", "ALTI"};

// Column order of the shot table: three integer keys, four integer time parts, the matched time,
// then three float position fields that stay 0 until SetPositions fills them.
void AddShotFields(TFieldDefs& defs) {
    for (const char* name : {"DescID", "SHOTPT", "FFID"})
        defs.Add(name, ftInteger);
    for (const char* name : TimeFields)
        defs.Add(name, ftInteger);
    defs.Add("GPSNOW", ftDateTime);
    for (const char* name : PositionFields)
        defs.Add(name, ftFloat);
}

// Closes the table when the block is left, also by an error.
struct TClosing {
    TTable& Table;
    // Runs during unwinding as well. An exception escaping a destructor would end the program, so
    // a failing Close is swallowed.
    ~TClosing() {
        try {
            Table.Close();
        } catch (...) {
        }
    }
};

} // namespace

void TShotPointTables::Prepare(TTable& table, const char* name, bool shots) const {
    table.SetDatabaseName(Folder);
    table.SetTableName(name);
    // An existing table is used as it is; its fields are not compared with the definitions below.
    if (table.Exists())
        return;
    // The folder must exist before the table can be created inside it.
    ForceDirectories(Folder);
    if (shots) {
        AddShotFields(table.FieldDefs());
    } else {
        table.FieldDefs().Add("Index", ftAutoInc);
        table.FieldDefs().Add("Description", ftString, DescriptionLength);
        // The autoincrement Index is the table's primary, unique key, and AddDescription reads it
        // back as the description number.
        table.IndexDefs().Add("", "Index", ixPrimary | ixUnique);
    }
    table.CreateTable();
}

int32_t TShotPointTables::AddDescription(const std::string& text) {
    TTable table(nullptr);
    Prepare(table, DescriptionTable, false);
    table.Open();
    // Declared after Open, so a failed Open leaves nothing to close.
    TClosing closing{table};
    table.Append();
    // Text longer than DescriptionLength is cut to 255 characters to fit the string field; shorter
    // text is stored whole.
    table.FieldByName("Description").SetAsString(text.substr(0, DescriptionLength));
    table.Post();
    // The number is read after Post, once the table has assigned the autoincrement value to the
    // new row.
    return table.FieldByName("Index").AsInteger();
}

void TShotPointTables::AppendShots(int32_t descID,
                                   const std::vector<TShotPointMatcher::TShot>& shots) {
    TTable table(nullptr);
    Prepare(table, ShotTable, true);
    table.Open();
    TClosing closing{table};
    for (const TShotPointMatcher::TShot& s : shots) {
        table.Append();
        // values and names are paired by position, so the two arrays must keep the same order.
        const int32_t values[] = {descID, s.ShotPt, s.FFID, s.Day, s.Hour, s.Minute, s.Second};
        const char* names[] = {"DescID", "SHOTPT", "FFID", "DAY", "HOUR", "MINUTE", "SECOND"};
        for (size_t i = 0; i < std::size(values); ++i)
            table.FieldByName(names[i]).SetAsInteger(values[i]);
        table.FieldByName("GPSNOW").SetAsDateTime(s.GPSNow);
        for (const char* name : PositionFields)
            table.FieldByName(name).SetAsFloat(0);
        table.Post();
    }
    // All rows are flushed once after the loop, before TClosing closes the table.
    table.FlushBuffers();
}

std::pair<double, double> TShotPointTables::TimeBounds(int32_t descID) {
    TTable table(nullptr);
    Prepare(table, ShotTable, true);
    table.Open();
    TClosing closing{table};
    // any separates "no rows" from real times. The first match sets both bounds; for times 3.5,
    // 2.0 and 4.1 the bounds go (3.5, 3.5), (2.0, 3.5), (2.0, 4.1).
    bool any = false;
    std::pair<double, double> bounds{0, 0};
    // The whole table is scanned, and rows of other descriptions are skipped.
    for (table.First(); !table.Eof(); table.Next()) {
        if (table.FieldByName("DescID").AsInteger() != descID)
            continue;
        const double time = table.FieldByName("GPSNOW").AsDateTime();
        bounds = any ? std::pair{std::min(bounds.first, time), std::max(bounds.second, time)}
                     : std::pair{time, time};
        any = true;
    }
    if (!any)
        throw ENoShotsForThisDescription("No shots were found matching this description");
    return bounds;
}

void TShotPointTables::SetPositions(int32_t descID,
                                    const std::function<TDoublePoint(double)>& positionAt) {
    TTable table(nullptr);
    Prepare(table, ShotTable, true);
    table.Open();
    TClosing closing{table};
    for (table.First(); !table.Eof(); table.Next()) {
        if (table.FieldByName("DescID").AsInteger() != descID)
            continue;
        // positionAt is called once for each row of the description, in table order. Its X is
        // stored as LONGI, Y as LATI and Z as ALTI.
        const TDoublePoint p = positionAt(table.FieldByName("GPSNOW").AsDateTime());
        table.Edit();
        table.FieldByName("LATI").SetAsFloat(p.Y);
        table.FieldByName("LONGI").SetAsFloat(p.X);
        table.FieldByName("ALTI").SetAsFloat(p.Z);
        table.Post();
    }
    table.FlushBuffers();
}
