// The nav list of the job data module: the bags and navpoints of the current
// line or flight, with their display lines, and the incremental search for the
// nearest of them.

#include "core/ErrorLog.h"
#include "core/ReRaise.h"
#include "core/RecordCompare.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TNavListView.h"
#include "core/TSkyrowGlobals.h"
#include "core/TableClosing.h"
#include "platform/data/TField.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <algorithm>

namespace {

// Two empty memo lines match the two header strings of navStrings_, so in flight mode memo line n
// belongs to the same item as nav string n.
constexpr int kHeaderLines = 2;

} // namespace

// Reads the current row of t; the item's line and point are the navpoint's nearest line and bag,
// which BuildLineList compares with bag point IDs.
TNavListItem TDMBag::NavPointOfRow(TTable& t) {
    TNavListItem item;
    item.Kind = TNavListItem::kNavPoint;
    item.SetName(t.FieldByName("Name").AsString());
    item.Lati = t.FieldByName("Lati").AsFloat();
    item.Longi = t.FieldByName("Longi").AsFloat();
    item.Alti = t.FieldByName("Alti").AsFloat();
    item.LineID = t.FieldByName("NearestLineID").AsInteger();
    item.PointID = t.FieldByName("NearestBagID").AsInteger();
    return item;
}

// A linear search by ListIndex, which counts the two header strings: the first item has ListIndex
// 2. Returns null for a header or an unknown index.
const TNavListItem* TDMBag::NavItemAt(int listIndex) const {
    for (const TNavListItem& item : navList_)
        if (item.ListIndex == listIndex)
            return &item;
    return nullptr;
}

int32_t TDMBag::CurrentLine() const {
    return GetCurrentLine ? GetCurrentLine() : -1;
}

void TDMBag::ClearSpecialSelection() {
    if (NavPanel != nullptr)
        NavPanel->SetSpecialSelectedIndex(-1);
}

// Once NavListFailed is set, every later call returns false without touching the list. On success
// the list and its strings are rebuilt from nothing; any exception raised on the way sets the
// flag, is logged and ends the program through FatalError.
bool TDMBag::LoadNavList() {
    if (NavPanel != nullptr && NavPanel->navIsFrozen() && !FlightMode)
        ClearSpecialSelection();
    if (NavListFailed) {
        ClearSpecialSelection();
        return false;
    }
    try {
        navList_.clear();
        // The search is stopped because StepNearestNavPoint keeps positions in navList_, and they
        // would not fit the rebuilt list.
        StopNearestSearch();
        navStrings_ = {"Navpoints", "****************"};
        const int32_t line = CurrentLine();
        std::vector<TNavListItem> collected;
        // The collected navpoints are needed only by BuildLineList; flight mode reads its
        // navpoints through the flight rows.
        if (!FlightMode)
            CollectLineNavPoints(collected, line);
        if (FlightMode)
            BuildFlightList();
        else
            BuildLineList(collected, line);
        return true;
    } catch (...) {
        NavListFailed = true;
        const std::string cause = CurrentExceptionMessage();
        LogException(nullptr, cause);
        FatalError("Failed to load navlist. Shutting down", cause);
        return false;
    }
}

// The area's navpoints nearest to the line, ordered by name.
void TDMBag::CollectLineNavPoints(std::vector<TNavListItem>& collected, int32_t line) {
    TTable& t = *TableNavPoint;
    t.Close();
    t.SetIndexName("");
    t.Open();
    const auto closer = CloseOnExit(t);
    t.SetRange({TVariant(UnitAreaID)}, {TVariant(UnitAreaID)});
    // upper_bound places an item after any items whose names compare equal to its own, so items
    // with the same name keep their table order.
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("NearestLineID").AsInteger() != line)
            continue;
        TNavListItem item = NavPointOfRow(t);
        const auto at = std::upper_bound(collected.begin(), collected.end(), item,
                                         [](const TNavListItem& a, const TNavListItem& b) {
                                             return CompareFlightNavPointsByName(a, b) < 0;
                                         });
        collected.insert(at, item);
    }
}

void TDMBag::AddNavItem(TNavListItem item, const std::string& display) {
    // ListIndex is taken before the push, so it equals the position of this item's display string
    // in navStrings_.
    item.ListIndex = static_cast<int32_t>(navStrings_.size());
    navStrings_.push_back(display);
    navList_.push_back(std::move(item));
}

// A bag item of the current BAG row: named after line and point, at its placed
// position while it is placed and not retrieved, else at the planned one.
TNavListItem TDMBag::BagItemOfRow(std::string& display) const {
    // Reads whatever row TableBags is on; the caller must have positioned it.
    TTable& t = *TableBags;
    TNavListItem item;
    item.Kind = TNavListItem::kBag;
    item.LineID = t.FieldByName("LineID").AsInteger();
    item.PointID = t.FieldByName("PointID").AsInteger();
    item.IsPlaced = t.FieldByName("IsPlaced").AsBoolean() ? 1 : 0;
    item.IsRetrieved = t.FieldByName("IsRetrieved").AsBoolean() ? 1 : 0;
    item.SetName(Format("Line: %d Bag: %d", item.LineID, item.PointID));
    // Placed and not retrieved takes the Placed fields. A bag that is retrieved, or not yet
    // placed, shows at its planned Lati/Longi/Alti.
    const bool atPlaced = item.IsPlaced && !item.IsRetrieved;
    item.Lati = t.FieldByName(atPlaced ? "PlacedLati" : "Lati").AsFloat();
    item.Longi = t.FieldByName(atPlaced ? "PlacedLongi" : "Longi").AsFloat();
    item.Alti = t.FieldByName(atPlaced ? "PlacedAlti" : "Alti").AsFloat();
    // Empty flags leave their spaces in place, so a bag that is only deployed reads "Line: 3 Bag:
    // 7 Dep " and a bag that is both deployed and retrieved reads "Line: 3 Bag: 7 Dep Ret".
    display =
        Format("%s %s %s", item.Name, item.IsPlaced ? "Dep" : "", item.IsRetrieved ? "Ret" : "");
    return item;
}

// The bags of the line in key order, each preceded by the collected navpoints
// nearest to a bag below it; the navpoints left over at the end.
void TDMBag::BuildLineList(std::vector<TNavListItem>& collected, int32_t line) {
    // Without a current line no bag is listed, and the collected navpoints are not added either.
    if (line < 0)
        return;
    TTable& t = *TableBags;
    t.Close();
    t.SetIndexName("");
    t.Open();
    const auto closer = CloseOnExit(t);
    t.SetRange({TVariant(UnitAreaID), TVariant(line)}, {TVariant(UnitAreaID), TVariant(line)});
    for (t.First(); !t.Eof(); t.Next()) {
        std::string display;
        TNavListItem bag = BagItemOfRow(display);
        // Before each bag, every remaining navpoint whose nearest bag is lower goes out, in name
        // order, and is erased. Take navpoints nearest bags 2 and 5 and bags 1, 3 and 6: the order
        // is bag 1, nav(2), bag 3, nav(5), bag 6.
        for (auto it = collected.begin(); it != collected.end();) {
            if (it->PointID < bag.PointID) {
                AddNavItem(*it, it->Name);
                it = collected.erase(it);
            } else {
                ++it;
            }
        }
        AddNavItem(bag, display);
    }
    for (const TNavListItem& item : collected)
        AddNavItem(item, item.Name);
}

// The items of the current flight in order; items whose bag or navpoint has
// gone are deleted, bag items already done are completed on the way.
void TDMBag::BuildFlightList() {
    // The memo gets one note per listed item, after the two empty header lines.
    std::vector<std::string>* memo = NavPanel != nullptr ? &NavPanel->MemoStringsList() : nullptr;
    if (memo != nullptr)
        *memo = std::vector<std::string>(kHeaderLines);
    TTable& flights = *TableFlights;
    flights.Close();
    flights.SetIndexName("");
    flights.Open();
    const auto closer = CloseOnExit(flights);
    const std::vector<TVariant> key{TVariant(areaID_), TVariant(CurrentFlight)};
    flights.SetRange(key, key);
    flights.First();
    while (!flights.Eof()) {
        const int type = flights.FieldByName("Type").AsInteger();
        if (type != ftBag && type != ftNavPoint) {
            flights.Next(); // a kind this program does not know: neither shown nor deleted
            continue;
        }
        // An Add method that finds no bag or navpoint row adds nothing, so an unchanged list size
        // marks a dangling flight row.
        const size_t before = navList_.size();
        bool selectable = false;
        if (type == ftBag)
            AddFlightBagItem(selectable);
        else
            AddFlightNavPointItem(selectable);
        if (navList_.size() == before) {
            // Next is skipped here because Delete has already moved the cursor; calling it too
            // would jump over a row.
            flights.Delete(); // the cursor moves on to the next item
            continue;
        }
        TNavListItem& item = navList_.back();
        item.OrderNo = flights.FieldByName("OrderNo").AsInteger();
        item.Selectable = selectable ? 1 : 0;
        // An item that cannot be selected is shown with a leading ">".
        if (!selectable)
            navStrings_.back() = ">" + navStrings_.back();
        if (memo != nullptr)
            memo->push_back(flights.FieldByName("Note").AsString());
        flights.Next();
    }
}

// Adds nothing when the flight row's bag is missing, which makes BuildFlightList delete that row.
// The stored status is brought in line with the bag. A to-deploy item whose bag is already placed
// becomes fsDeployed and cannot be selected. A to-retrieve item whose bag is not placed becomes
// fsRetrieved. Any other status stays as it is and is not selectable.
void TDMBag::AddFlightBagItem(bool& selectable) {
    TTable& flights = *TableFlights;
    TTable& bags = *TableBags;
    bags.Close();
    bags.SetIndexName("");
    bags.Open();
    const auto closer = CloseOnExit(bags);
    if (!bags.FindKey({flights.FieldByName("AreaID").Value(), flights.FieldByName("LineID").Value(),
                       flights.FieldByName("PointID").Value()}))
        return;
    std::string display;
    TNavListItem item = BagItemOfRow(display);
    const int status = flights.FieldByName("Status").AsInteger();
    int done = -1;
    if (status == fsToDeploy) {
        selectable = !item.IsPlaced;
        if (item.IsPlaced)
            done = fsDeployed;
    } else if (status == fsToRetrieve) {
        selectable = item.IsPlaced;
        if (!item.IsPlaced)
            done = fsRetrieved;
    }
    if (done >= 0) {
        flights.Edit();
        flights.FieldByName("Status").SetAsInteger(done);
        flights.Post();
    }
    AddNavItem(item, display);
}

void TDMBag::AddFlightNavPointItem(bool& selectable) {
    TTable& flights = *TableFlights;
    TTable& navPoints = *TableNavPoint;
    navPoints.Close();
    navPoints.SetIndexName("");
    navPoints.Open();
    const auto closer = CloseOnExit(navPoints);
    // The flight row's name is both part of the lookup key and the item's display name, and it
    // replaces the name the navpoint row gives.
    const std::string name = flights.FieldByName("Name").AsString();
    if (!navPoints.FindKey({flights.FieldByName("AreaID").Value(), TVariant(name)}))
        return;
    TNavListItem item = NavPointOfRow(navPoints);
    item.SetName(name);
    const int status = flights.FieldByName("Status").AsInteger();
    // Only a navpoint item whose status is 2 or 3 can be selected.
    selectable = status == 2 || status == 3;
    AddNavItem(item, item.Name);
}

// An incremental search over navList_ that carries its position in the nearest* members across
// calls. Each call measures up to NEARPT_LAP_MAX items and returns false while items remain. It
// returns true when a pass ends, with the nearest name and position stored, and the next call
// starts a new pass.
bool TDMBag::StepNearestNavPoint() {
    if (areaID_ == 0 || Converter == nullptr)
        return false;
    if (!nearestRunning_) {
        if (navList_.empty())
            return false;
        nearestRunning_ = true;
        nearestNext_ = 0;
        nearestCount_ = 0;
        // No distance can exceed this starting value, so the first item measured always becomes
        // the best.
        nearestBest_ = 1e99;
        nearestBestIndex_ = 0;
    }
    const int64_t lap = std::max<int64_t>(1, BagConstants().NEARPT_LAP_MAX);
    while (nearestNext_ < navList_.size()) {
        const TNavListItem& item = navList_[nearestNext_];
        TTimedPosition at;
        at.Latitude = item.Lati;
        at.Longitude = item.Longi;
        const double distance = Converter->DistanceFromCurrent(at);
        if (distance < nearestBest_) {
            nearestBest_ = distance;
            nearestBestIndex_ = nearestNext_;
        }
        ++nearestNext_;
        // Take a lap of 50 and 120 items: the first two calls return false after items 50 and 100,
        // and the third returns true at 120. With exactly 100 items the second call returns true
        // at once instead of leaving an empty third call.
        if (++nearestCount_ % lap == 0 && nearestNext_ < navList_.size())
            return false;
    }
    nearestRunning_ = false;
    const TNavListItem& nearest = navList_[nearestBestIndex_];
    nearestName_ = nearest.Name;
    nearestLati_ = nearest.Lati;
    nearestLongi_ = nearest.Longi;
    return true;
}
