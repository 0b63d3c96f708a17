// The flight list of the job data module: flights with pending items, and the
// items that deploys and retrieves complete.

#include "core/TDMBag.h"
#include "core/TableClosing.h"
#include "platform/data/TField.h"
#include "platform/paradox/TTable.h"

#include <set>

namespace {

// The done state of a pending flight item (0 to 3 become 4 to 7); others stay.
int DoneStatus(int status) {
    // Each pending state maps to its done state and a done state maps to itself, so completing an
    // item twice changes nothing: 1 becomes 5, while 5 stays 5.
    return status >= 0 && status <= 3 ? status + 4 : status;
}

} // namespace

// Looks the item up by area, CurrentFlight and orderNo on the primary index (the empty index
// name). Returns fsMissing when there is no such row, else the done status, which is written back
// only when it differs from the stored one.
uint8_t TDMBag::CompleteFlightItem(int32_t orderNo) {
    TTable& t = *TableFlights;
    // The index is switched only while the table is closed; the closer closes it again on every
    // way out, including the early return.
    t.Close();
    t.SetIndexName("");
    t.Open();
    const auto closer = CloseOnExit(t);
    if (!t.FindKey({TVariant(areaID_), TVariant(CurrentFlight), TVariant(orderNo)}))
        return fsMissing;
    const int status = t.FieldByName("Status").AsInteger();
    const int done = DoneStatus(status);
    if (done != status) {
        t.Edit();
        t.FieldByName("Status").SetAsInteger(done);
        t.Post();
    }
    return static_cast<uint8_t>(done);
}

// Walks the rows of one point in the byPointID index and completes only the first bag item whose
// status fits the flags, then returns; other kinds of item are skipped.
void TDMBag::MarkFlightPointDone(int32_t lineID, int32_t pointID, bool deploying, bool retrieving) {
    TTable& t = *TableFlights;
    t.Close();
    t.SetIndexName("byPointID");
    t.Open();
    const auto closer = CloseOnExit(t);
    const std::vector<TVariant> key{TVariant(areaID_), TVariant(lineID), TVariant(pointID)};
    t.SetRange(key, key);
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("Type").AsInteger() != ftBag)
            continue;
        const int status = t.FieldByName("Status").AsInteger();
        int done = -1;
        // A to-retrieve item also completes when neither flag is set: deploying=false and
        // retrieving=false still turns fsToRetrieve into fsRetrieved.
        if (status == fsToDeploy && deploying)
            done = fsDeployed;
        else if (status == fsToRetrieve && (retrieving || !deploying))
            done = fsRetrieved;
        if (done < 0)
            continue;
        t.Edit();
        t.FieldByName("Status").SetAsInteger(done);
        t.Post();
        return;
    }
}

bool TDMBag::LoadFlightList() {
    // State is reset before reading, so an empty result leaves an empty list, the loaded flag
    // false and CurrentFlight at -1.
    flightList_.clear();
    flightListLoaded_ = false;
    CurrentFlight = -1;
    TTable& t = *TableFlights;
    t.Close();
    t.SetIndexName("byStatus");
    t.Open();
    const auto closer = CloseOnExit(t);
    // The pending states 0 to 3.
    t.SetRange({TVariant(areaID_), TVariant(fsToDeploy)}, {TVariant(areaID_), TVariant(3)});
    // The set gives each flight ID once and in ascending order, so the list is sorted and
    // CurrentFlight becomes the lowest pending flight.
    std::set<int32_t> flights;
    for (t.First(); !t.Eof(); t.Next())
        flights.insert(t.FieldByName("FlightID").AsInteger());
    if (flights.empty())
        return false;
    CurrentFlight = *flights.begin();
    for (int32_t flight : flights)
        flightList_.push_back(std::to_string(flight));
    flightListLoaded_ = true;
    return true;
}

void TDMBag::RefreshArea() {
    // The current order's item is completed before the list is reloaded, so a flight whose last
    // pending item this was drops out of the new list.
    CompleteFlightItem(CurrentOrderNo);
    if (!KeepFlightList)
        LoadFlightList();
    if (OnRefreshFlightDisplays)
        OnRefreshFlightDisplays();
}
