#pragma once

#include "core/TNavListItem.h"
#include "core/TTimedPosition.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCoordConvert;
class TNavListView;
class TTable;

class EDMBagError : public Exception {
    using Exception::Exception;
};

// The seismic job data: the Paradox tables of bags, shot points, areas,
// flights, navpoints and the rest below the job root; the cockpit's nav list
// (the bags and navpoints the pilot steps through) with its incremental
// nearest-navpoint search; the flight list of the current area and the flight
// items that deploys and retrieves complete. Created once by the program
// entry; main thread only.
//
// Two area IDs: AreaID() is the module's own (SetAreaID; flights, aircraft and
// the nearest search), UnitAreaID is the cockpit's current area, which it
// writes here and which selects the navpoints and bags of the nav list.
class TDMBag : public TComponent {
public:
    // Flight item Status values: pending ones and their done states.
    enum : uint8_t {
        fsToDeploy = 0,
        fsToRetrieve = 1,
        fsDeployed = 4,
        fsRetrieved = 5,
        fsMissing = 8,
    };
    // Flight item Type values.
    enum : uint8_t { ftBag = 0, ftNavPoint = 1 };

    explicit TDMBag(TComponent* owner);
    ~TDMBag() override;

    // Tables in the order of their declaration; every one owned by the module.
    TTable* TableMessages;
    TTable* TableShotPts;
    TTable* TableSubAreas;
    TTable* TableCutblocks;
    TTable* TableFires;
    TTable* TableAreas;
    TTable* TableNSDeploy;
    TTable* TableLaserData;
    TTable* TableKeyLine;
    TTable* TableNavPoint;
    TTable* TableFlights;
    TTable* TableAircraft;
    TTable* TableBags;
    TTable* TableMessagesOut;
    TTable* TableBagsExtra;
    TTable* TableRFID;
    TTable* TableKeyLog;
    TTable* TableCopy;
    TTable* TableScale;
    TTable* TableRaw;
    TTable* TableComMessages;
    TTable* TableTempRaw;
    TTable* TableRawProfile;
    TTable* TableRawDup;

    void DMBagCreate(TObject* sender);
    void DMBagDestroy(TObject* sender);

    void SetJobRoot(const std::string& root);
    const std::string& JobRoot() const noexcept { return jobRoot_; }

    // --- navpoints
    // Leaves NAVPOINT.DB open on its primary index.
    bool FindNavPoint(int32_t areaID, const std::string& name);
    // Updates the row of (area, name) or appends one; closes the table.
    void SaveNavPoint(const std::string& name, int32_t areaID, int32_t nearestLineID,
                      int32_t nearestBagID, const TTimedPosition& position);
    // Adds a navpoint numbered one above the last of the navpoint list.
    void AppendNavPoint(double lati, double longi, double alti, const std::string& name);
    // Inserts a copy unless an equal entry (within about 93 m) exists.
    void AddNavPointToList(const TNavListItem& entry);
    void LoadAreaNavPoints();
    const std::vector<TNavListItem>& NavPointList() const noexcept { return navPoints_; }

    // --- area and aircraft
    void SetAreaID(int32_t areaID);
    int32_t AreaID() const noexcept { return areaID_; }
    double AircraftID() const noexcept { return aircraftID_; }
    const std::string& AircraftName() const noexcept { return aircraftName_; }

    // --- flights (DMBagFlights.cpp)
    // The item (current area, current flight, orderNo) done; its new status,
    // fsMissing when there is none.
    uint8_t CompleteFlightItem(int32_t orderNo);
    // The first pending bag item of (line, point) in the current area done.
    void MarkFlightPointDone(int32_t lineID, int32_t pointID, bool deploying, bool retrieving);
    // The flights with pending items of the current area; the first becomes current.
    bool LoadFlightList();
    void RefreshArea();
    bool FlightListLoaded() const noexcept { return flightListLoaded_; }
    const std::vector<std::string>& FlightList() const noexcept { return flightList_; }

    // --- nav list (DMBagNavList.cpp)
    bool LoadNavList();
    // One step of the nearest-navpoint search; true when a pass has ended.
    bool StepNearestNavPoint();
    void StopNearestSearch() noexcept { nearestRunning_ = false; }
    const std::vector<TNavListItem>& NavList() const noexcept { return navList_; }
    // The display list: two header lines, then one line per item.
    const std::vector<std::string>& NavListStrings() const noexcept { return navStrings_; }
    // The nav list item on a display line; nullptr when none.
    const TNavListItem* NavItemAt(int listIndex) const;
    bool NearestSearchRunning() const noexcept { return nearestRunning_; }
    const std::string& NearestName() const noexcept { return nearestName_; }
    double NearestLati() const noexcept { return nearestLati_; }
    double NearestLongi() const noexcept { return nearestLongi_; }

    // --- what the cockpit sets
    int32_t UnitAreaID = 0;
    int32_t CurrentFlight = -1;
    bool FlightMode = false;
    int32_t CurrentOrderNo = -1;
    bool KeepFlightList = false;
    // A failed nav-list load is remembered: later loads only clear the selection.
    bool NavListFailed = false;
    TCoordConvert* Converter = nullptr; // distances of the nearest search
    TNavListView* NavPanel = nullptr;
    // The navigation form's current line (-1 none).
    std::function<int32_t()> GetCurrentLine;
    // Asks the navigation form to refresh its flight and bag displays.
    std::function<void()> OnRefreshFlightDisplays;

private:
    // The nav-list item of the navpoint row the table is on.
    static TNavListItem NavPointOfRow(TTable& t);
    void ClearSpecialSelection();
    int32_t CurrentLine() const;
    void CollectLineNavPoints(std::vector<TNavListItem>& collected, int32_t line);
    void BuildFlightList();
    void AddFlightBagItem(bool& selectable);
    void AddFlightNavPointItem(bool& selectable);
    void BuildLineList(std::vector<TNavListItem>& collected, int32_t line);
    void AddNavItem(TNavListItem item, const std::string& display);
    TNavListItem BagItemOfRow(std::string& display) const;

    std::string jobRoot_;
    int32_t areaID_ = 0;
    double aircraftID_ = -1.0;
    std::string aircraftName_;
    bool flightListLoaded_ = false;
    std::vector<std::string> flightList_;
    std::vector<TNavListItem> navList_; // ascending ListIndex
    std::vector<std::string> navStrings_;
    std::vector<TNavListItem> navPoints_; // the area's navpoints, non-standard order
    bool nearestRunning_ = false;
    size_t nearestNext_ = 0;
    int64_t nearestCount_ = 0;
    double nearestBest_ = 1e99;
    size_t nearestBestIndex_ = 0;
    std::string nearestName_;
    double nearestLati_ = 0;
    double nearestLongi_ = 0;
};
