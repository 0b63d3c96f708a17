/*
 * Sets up the seismic job's Paradox tables and keeps the area's navpoint list. The constructor
 * declares each table with its component name, file name and field list, then resets the in-memory
 * lists and aircraft state. SetJobRoot points the listed tables at folders under the job root. The
 * navpoint routines and SetAreaID reopen their table on the primary index before keyed lookups.
 * LoadAreaNavPoints filters by the module's own areaID_, so the area chosen through SetAreaID
 * decides which navpoints it loads.
 */
#include "core/TDMBag.h"

#include "core/DeclareTable.h"
#include "core/RecordCompare.h"
#include "core/TSkyrowGlobals.h"
#include "platform/data/TField.h"
#include "platform/paradox/TTable.h"

namespace {

// One field list shared by the three tables declared over RAWDATA.DB at the end of the
// constructor.
constexpr const char* kRawRowFields = "RawID I required, GPSNow T, Lati N, Longi N, Alti N, "
                                      "PointType I, LatiSD N, LongiSD N, AltiSD N, Status I, "
                                      "Filled L";

} // namespace

TDMBag::TDMBag(TComponent* owner) : TComponent(owner) {
    TableMessages = DeclareTable(this, "TableMessages", "RXTX.DB", "");
    TableShotPts = DeclareTable(this, "TableShotPts", "SHOTPTS.DB",
                                "AreaID I, LineID I, ShotID I, ShotNumber I, GpsNow T, Lati N, "
                                "Longi N, Alti N, Status I, PositionInfo Y 33");
    TableSubAreas = DeclareTable(this, "TableSubAreas", "SUBAREAS.DB", "AreaID I, ID I, Name A");
    TableCutblocks = DeclareTable(this, "TableCutblocks", "CUTBLCKS.DB",
                                  "AreaID I, SubAreaID I, ID I, Name A, Lati N, Longi N, Alti N, "
                                  "MarkLati N, MarkLongi N, MarkAlti N, IsDone L, GPSNow N");
    TableFires =
        DeclareTable(this, "TableFires", "FIRES.DB",
                     "AreaID I, SubAreaID I, CutblockID I, ID I, GPSNow N, Lati N, Longi N, "
                     "Alti N");
    TableAreas = DeclareTable(this, "TableAreas", "AREAS.DB",
                              "AreaID I, AreaName A 30, OffsetLati N, OffsetLongi N");
    TableAreas->SetReadOnly(true);
    TableNSDeploy =
        DeclareTable(this, "TableNSDeploy", "NSDEPLOY.DB",
                     "BagNumber I, IsDeployed L, Lati N, Longi N, Alti N, IsRetrieved L, "
                     "AreaID N");
    TableNSDeploy->SetIndexName("nsd");
    TableLaserData = DeclareTable(this, "TableLaserData", "LASRDATA.DB",
                                  "RecordID I, LaserRange N, Filled L, GPSNow T");
    TableLaserData->SetExclusive(true);
    TableKeyLine = DeclareTable(this, "TableKeyLine", "KEYLINE.DB", "");
    TableNavPoint = DeclareTable(this, "TableNavPoint", "NAVPOINT.DB",
                                 "AreaID I, Name A 30, Lati N, Longi N, Alti N, NearestLineID I, "
                                 "NearestBagID I");
    TableFlights = DeclareTable(this, "TableFlights", "FLIGHT.DB",
                                "AreaID I, FlightID I, OrderNo S, Status S, Type S, Name A 40, "
                                "LineID I, PointID I, Note M 50");
    TableAircraft = DeclareTable(this, "TableAircraft", "AIRCRAFT.DB", "AreaID I, ID N, Name A 40");
    TableBags = DeclareTable(this, "TableBags", "BAG",
                             "AreaID I, LineID I, PointID I, Lati N, Longi N, Alti N, IsPlaced L, "
                             "PlacedLati N, PlacedLongi N, PlacedAlti N, IsRetrieved L");
    TableMessagesOut = DeclareTable(this, "TableMessagesOut", "MESSAGES.DB",
                                    "AircraftID N, Message A 255, MessageNumber I, Crc A 2");
    TableBagsExtra =
        DeclareTable(this, "TableBagsExtra", "BAGEXTRA.DB",
                     "AreaID I, LineID I, PointID I, Status I, HDOP N, VDOP N, "
                     "NumSatellites I, AntennaOffsetX N, AntennaOffsetY N, "
                     "AntennaOffsetZ N, Heading N, LongLineLength N, GeoidSeperation N");
    TableRFID =
        DeclareTable(this, "TableRFID", "RFIDS.DB",
                     "AreaID I, EventTime T, ID A 16, Lati N, Longi N, Alti N, "
                     "RackEjectedCount I, LineID I, BagID I, DropPointName A 30, RackState I");
    TableKeyLog = DeclareTable(this, "TableKeyLog", "KEYLOG.DB", "");
    TableCopy = DeclareTable(this, "TableCopy", "", "");
    TableScale = DeclareTable(this, "TableScale", "scale", "GPSNow N, Weight I");
    TableRaw = DeclareTable(this, "TableRaw", "rawdata",
                            "RawId I required, GpsNow T, Lati N, Longi N, Alti N, PointType I, "
                            "LatiSD N, LongiSD N, AltiSD N, Status I, Filled L");
    TableComMessages = DeclareTable(this, "TableComMessages", "MESSAGES.DB",
                                    "Receiver A, Location A 40, MessageID I, Message A 255");
    TableComMessages->SetReadOnly(true);
    TableTempRaw = DeclareTable(this, "TableTempRaw", "RAWDATA.DB", kRawRowFields);
    TableRawProfile = DeclareTable(this, "TableRawProfile", "RAWDATA.DB", kRawRowFields);
    TableRawDup = DeclareTable(this, "TableRawDup", "RAWDATA.DB", kRawRowFields);
    // Runs only after every table is declared, so the lists and flight and aircraft state start
    // reset.
    DMBagCreate(this);
}

TDMBag::~TDMBag() {
    DMBagDestroy(this);
}

// An aircraftID_ of -1 means no aircraft is known, the same value SetAreaID falls back to. areaID_
// is left as it is.
void TDMBag::DMBagCreate(TObject*) {
    navList_.clear();
    navStrings_.clear();
    navPoints_.clear();
    CurrentFlight = -1;
    aircraftID_ = -1.0;
    aircraftName_.clear();
}

// Empties the nav list and the navpoint list. Tables are not closed here.
void TDMBag::DMBagDestroy(TObject*) {
    navList_.clear();
    navPoints_.clear();
}

// A table has to be closed before its database name changes, so the next Open reads the new
// folder. Tables missing from `places` keep their current database name. For example, a root of
// C:\Job puts TableFlights in C:\Job\Flights. TableComMessages, with an empty folder, uses the
// root itself.
void TDMBag::SetJobRoot(const std::string& root) {
    jobRoot_ = root;
    const std::string bags = "\\" + BagConstants().DEFAULT_BAGS;
    const std::string nav = "\\" + BagConstants().DEFAULT_NAVPOINT;
    // Pointers to members let one loop handle every table instead of repeating close-and-rename
    // for each.
    const struct {
        TTable* TDMBag::*Member;
        std::string Folder;
    } places[] = {
        {&TDMBag::TableMessages, bags},       {&TDMBag::TableShotPts, bags},
        {&TDMBag::TableSubAreas, bags},       {&TDMBag::TableCutblocks, bags},
        {&TDMBag::TableFires, bags},          {&TDMBag::TableAreas, bags},
        {&TDMBag::TableNSDeploy, bags},       {&TDMBag::TableNavPoint, nav},
        {&TDMBag::TableFlights, "\\Flights"}, {&TDMBag::TableAircraft, "\\Flights"},
        {&TDMBag::TableBags, bags},           {&TDMBag::TableMessagesOut, "\\Flights"},
        {&TDMBag::TableRFID, "\\Rfid"},       {&TDMBag::TableScale, "\\Scale"},
        {&TDMBag::TableRaw, "\\Raw"},         {&TDMBag::TableComMessages, ""},
    };
    for (const auto& place : places) {
        TTable* table = this->*place.Member;
        table->Close();
        table->SetDatabaseName(root + place.Folder);
    }
}

// ---------------------------------------------------------------- navpoints

bool TDMBag::FindNavPoint(int32_t areaID, const std::string& name) {
    // Opens the table only if it is closed and keeps the current row position. An empty index name
    // selects the primary index, so FindKey matches the pair (areaID, name) against its leading
    // fields. On success the table stays positioned on the matched row.
    TTable& t = *TableNavPoint;
    if (!t.Active())
        t.Open();
    if (!t.IndexName().empty())
        t.SetIndexName("");
    return t.FindKey({TVariant(areaID), TVariant(name)});
}

void TDMBag::SaveNavPoint(const std::string& name, int32_t areaID, int32_t nearestLineID,
                          int32_t nearestBagID, const TTimedPosition& position) {
    TTable& t = *TableNavPoint;
    try {
        // FindNavPoint leaves the table open, so Edit acts on the matched row. The name is written
        // only for a new row, because an existing row already has it. Every other field is
        // overwritten in both cases.
        if (FindNavPoint(areaID, name)) {
            t.Edit();
        } else {
            t.Append();
            t.FieldByName("Name").SetAsString(name);
        }
        t.FieldByName("AreaID").SetAsInteger(areaID);
        t.FieldByName("Lati").SetAsFloat(position.Latitude);
        t.FieldByName("Longi").SetAsFloat(position.Longitude);
        t.FieldByName("Alti").SetAsFloat(position.Altitude);
        t.FieldByName("NearestLineID").SetAsInteger(nearestLineID);
        t.FieldByName("NearestBagID").SetAsInteger(nearestBagID);
        t.Post();
    } catch (...) {
        t.Close(); // a failed post is cancelled with it
        throw;
    }
    t.Close();
}

// Keeps navPoints_ ordered by CompareNonStandardBagItems with a linear scan. An entry that
// compares equal is dropped. Otherwise the entry goes in before the first element it sorts below.
// For example, results of +1, +1, -1 insert it at position 2. If no result is negative, it is
// appended at the end.
void TDMBag::AddNavPointToList(const TNavListItem& entry) {
    auto it = navPoints_.begin();
    for (; it != navPoints_.end(); ++it) {
        const int c = CompareNonStandardBagItems(entry, *it);
        if (c == 0)
            return;
        if (c < 0)
            break;
    }
    navPoints_.insert(it, entry);
}

void TDMBag::AppendNavPoint(double lati, double longi, double alti, const std::string& name) {
    TNavListItem item;
    item.SetName(name);
    // The number comes from the last element of the sorted list, which need not hold the highest
    // ListIndex. An empty list starts at 1, and a last entry of 7 gives 8.
    item.ListIndex = navPoints_.empty() ? 1 : navPoints_.back().ListIndex + 1;
    item.Lati = lati;
    item.Longi = longi;
    item.Alti = alti;
    AddNavPointToList(item);
}

// Rows are numbered in table order before deduplication, so a dropped duplicate leaves a gap. For
// example, three rows where the second equals the first keep the indices 1 and 3.
void TDMBag::LoadAreaNavPoints() {
    navPoints_.clear();
    TTable& t = *TableNavPoint;
    t.Close();
    t.SetIndexName("");
    t.Open();
    try {
        // Restricts the rows to those whose first key field equals areaID_, which SetAreaID sets.
        t.SetRange({TVariant(areaID_)}, {TVariant(areaID_)});
        int32_t number = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            TNavListItem item = NavPointOfRow(t);
            item.ListIndex = ++number;
            AddNavPointToList(item);
        }
    } catch (...) {
        t.Close();
        throw;
    }
    t.Close();
}

// ---------------------------------------------------------------- area

void TDMBag::SetAreaID(int32_t areaID) {
    // Repeating the current area skips the lookup and keeps the aircraft already found.
    if (areaID == areaID_)
        return;
    aircraftID_ = -1.0;
    aircraftName_.clear();
    // The area changes before the lookup runs. If the lookup throws, the new area stays set and
    // the aircraft stays cleared.
    areaID_ = areaID;
    TTable& t = *TableAircraft;
    t.Close();
    t.SetIndexName("");
    t.Open();
    try {
        // Takes the first aircraft row keyed by this area. When none matches, the ID stays -1 and
        // the name stays empty.
        if (t.FindKey({TVariant(areaID)})) {
            aircraftID_ = t.FieldByName("ID").AsFloat();
            aircraftName_ = t.FieldByName("Name").AsString();
        }
    } catch (...) {
        t.Close();
        throw;
    }
    t.Close();
}
