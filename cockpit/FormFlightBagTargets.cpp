// The target the point-navigation panel steers to: the nearest bag still to
// be done (an incremental search on master-timer slot 14), the nearest
// navpoint, or an item the pilot locked on the nav list; the deploy/retrieve
// mode and the background-map switch. Main thread only.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/OperatorText.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TMap.h"
#include "display/TMapCode.h"
#include "display/TNavInstruments.h"
#include "platform/rtl/Format.h"

namespace {

// A sentinel above any real distance; it seeds the best distance and marks that no target distance
// is known.
constexpr double NoDistance = 1e99;

// Only latitude and longitude are set; the rest of the position keeps its default values.
TTimedPosition At(double lati, double longi) {
    TTimedPosition p;
    p.Latitude = lati;
    p.Longitude = longi;
    return p;
}

} // namespace

// ---------------------------------------------------------------- map

TMapCode* TFormFlight_Bag::MapCode() const {
    // Null when there are no instruments or when their map object is not a TMapCode.
    return Instruments != nullptr ? dynamic_cast<TMapCode*>(Instruments->MapCode.get()) : nullptr;
}

void TFormFlight_Bag::ReplotMap() {
    if (TMapCode* map = MapCode())
        map->ReplotMap();
}

// The setting is flipped even without a map, so it takes effect once one exists. The frame cache
// is cleared so that frames drawn under the old setting are not reused.
void TFormFlight_Bag::ToggleBackgroundMap() {
    TBagConstants& k = BagConstants();
    k.BACKGROUNDMAP_IS_ENABLED = !k.BACKGROUNDMAP_IS_ENABLED;
    TMapCode* map = MapCode();
    if (map == nullptr || map->MapPanel == nullptr)
        return;
    map->MapPanel->SetBackMapBaseEnabled(k.BACKGROUNDMAP_IS_ENABLED);
    map->MapPanel->ClearFrameCache();
    map->MapPanel->RedrawSheet();
}

// ---------------------------------------------------------------- modes

void TFormFlight_Bag::SetDeployMode(bool Value) {
    // The point-nav panel, if one exists, gets the same value, so its display follows the mode.
    DeployMode = Value;
    if (Instruments != nullptr && Instruments->PointNav != nullptr)
        Instruments->PointNav->InDeployMode = Value;
}

// Stops any running nearest-bag search, since that search looked for bags of the other mode. Quiet
// skips the panel switch; the automatic mode changes pass true. The panel is shown only if it is
// registered.
void TFormFlight_Bag::SelectDeployMode(bool Quiet) {
    SetDeployMode(true);
    StopBagSearch();
    ShowBagCounts();
    if (!Quiet && PanelHandler->IsRegistered(pnPointNav)) {
        PanelHandler->AddToCycle(pnPointNav);
        PanelHandler->ShowPanel(pnPointNav);
    }
}

// The mirror of SelectDeployMode for retrieval: same stop, counts and Quiet rule.
void TFormFlight_Bag::SelectRetrieveMode(bool Quiet) {
    SetDeployMode(false);
    StopBagSearch();
    ShowBagCounts();
    if (!Quiet && PanelHandler->IsRegistered(pnPointNav)) {
        PanelHandler->AddToCycle(pnPointNav);
        PanelHandler->ShowPanel(pnPointNav);
    }
}

// ---------------------------------------------------------------- target

void TFormFlight_Bag::SetTarget(bool Frozen, const std::string& Name, double Lati, double Longi,
                                bool HasTarget) {
    // Updates the panel's set flag and lock first; the lock is pushed to the nav list only when it
    // changes. With HasTarget false, nothing else changes and the old coordinates stay. An empty
    // Name clears NamedPoint but leaves the old pointName in place.
    TCurveNav* panel = Instruments != nullptr ? Instruments->PointNav : nullptr;
    if (panel != nullptr) {
        panel->SetbagLocationIsSet(HasTarget);
        if (Frozen != panel->LocationIsFrozen) {
            panel->LocationIsFrozen = Frozen;
            NavListPanel->SetNavIsFrozen(Frozen);
            NavListPanel->ScrollToSelection();
        }
    }
    if (!HasTarget)
        return;
    TargetLati = Lati;
    TargetLongi = Longi;
    if (TMapCode* map = MapCode(); map != nullptr && map->MapPanel != nullptr)
        map->MapPanel->SetTargetPoint(Lati, Longi);
    if (panel == nullptr)
        return;
    panel->SetTargetPosition(Lati, Longi);
    panel->BagId = CurrentBagID;
    panel->LineId = CurrentLine;
    panel->NamedPoint = !Name.empty();
    if (panel->NamedPoint)
        panel->pointName = Name;
}

// Replaces every line with the bag's current nav strings and selects the first one.
void TFormFlight_Bag::FillNavListPanel() {
    NavListPanel->Clear();
    for (const std::string& line : DMBag->NavListStrings())
        NavListPanel->GetItems().Add(line);
    NavListPanel->SetSelectedIndex(0);
}

// Returns silently when there is no bag, an earlier load failed, or this load fails. The caption
// names the flight in flight mode.
void TFormFlight_Bag::ShowFlightNavPoints() {
    if (DMBag == nullptr || DMBag->NavListFailed)
        return;
    if (!DMBag->LoadNavList())
        return;
    NavListPanel->OnSelectItem = [this](TObject* sender, int index) {
        NavListItemChosen(sender, index);
    };
    NavListPanel->SetCaption(DMBag->FlightMode
                                 ? Format("Flight %d Nav points:", DMBag->CurrentFlight)
                                 : Translate(0, "Selecting a Nav Point"));
    FillNavListPanel();
    NavListPanel->Invalidate();
}

// Shows the point-nav panel only when the pick set a target.
void TFormFlight_Bag::NavListItemChosen(TObject*, int Index) {
    if (SelectNavItem(Index))
        PanelHandler->ShowPanel(pnPointNav);
}

// Items 0 and 1 of the nav list are its header lines: picking the first
// switches between bags and navpoints.
bool TFormFlight_Bag::SelectNavItem(int Index) {
    // Returns true only when a list item became the target; header picks, an empty list and
    // missing items return false.
    if (DMBag == nullptr)
        return false;
    const bool flightMode = DMBag->FlightMode;
    TCurveNav* panel = Instruments != nullptr ? Instruments->PointNav : nullptr;
    // Toggles between bags and navpoints. Outside flight mode, or when entering navpoints, the
    // target is dropped and the list reloaded; only a bag list outside flight mode then re-marks
    // the current bag. Flight mode returning to bags goes on below.
    if (Index == 0) {
        NavpointMode = !NavpointMode;
        if (!flightMode || NavpointMode) {
            TargetDistance = NoDistance;
            TargetIsBag = false;
            NavListPanel->SetNavIsFrozen(false);
            SetTarget(false, "", TargetLati, TargetLongi, false);
            DMBag->LoadNavList();
            FillNavListPanel();
            if (!flightMode && !NavpointMode)
                HighlightBagInNavList(CurrentLine, CurrentBagID);
            return false;
        }
        if (panel != nullptr)
            panel->LocationIsFrozen = false;
        // The flight list is reloaded from its first flight unless KeepFlightList is set.
        // RefreshFlightSelection then locks onto the first selectable item.
        if (!DMBag->KeepFlightList) {
            DMBag->CurrentFlight = -1;
            DMBag->LoadFlightList();
        }
        ShowBagCounts();
        ShowFlightNavPoints();
        RefreshFlightSelection();
        return false;
    }
    // Here the point-nav panel is shown directly and false is returned, so NavListItemChosen does
    // not show it a second time.
    if (DMBag->NavList().empty()) {
        if (panel != nullptr)
            panel->SetbagLocationIsSet(false);
        PadState = ppMain; // recorded only: the pad panel shown loads its page
        ReturnToPadCycle();
        NavListPanel->SetSpecialSelectedIndex(-1);
        TargetIsBag = false;
        SetTarget(true, "", TargetLati, TargetLongi, false);
        ShowMessageFmt("%s", Translate(0, "Nav Point List is empty"));
        PanelHandler->ShowPanel(pnPointNav);
        return false;
    }
    if (panel != nullptr)
        panel->SetbagLocationIsSet(false);
    const TNavListItem* found = DMBag->NavItemAt(Index);
    // Rows that NavItemAt does not resolve, such as the header line at index 1, return false with
    // only the location flag cleared.
    if (found == nullptr)
        return false;
    const TNavListItem item = *found;
    CurrentNavItem = item;
    // True when the pick hits the index that is already locked.
    const bool same = NavListPanel->specialSelectedIndex() == Index && NavListPanel->navIsFrozen();
    // In flight mode with bags, picking the locked item again only refreshes the flight selection.
    // Any other pick locks the item, and AutoModeForItem acts only if some item was already
    // locked.
    if (flightMode && !NavpointMode) {
        if (same) {
            RefreshFlightSelection();
            return true;
        }
        TakeNavItem(item, Index);
        AutoModeForItem(); // with the lock as it was before this pick
        NavListPanel->SetSpecialSelectedIndex(Index);
        NavListPanel->SetNavIsFrozen(true);
        SetTarget(true, TargetName, item.Lati, item.Longi, true);
    } else if (same) {
        // A second pick of the locked item releases the lock but keeps the target.
        TakeNavItem(item, Index);
        // The lock is dropped before AutoModeForItem runs, so that call returns without changing
        // mode.
        NavListPanel->SetSpecialSelectedIndex(-1);
        NavListPanel->SetNavIsFrozen(false);
        AutoModeForItem();
        SetTarget(false, "", item.Lati, item.Longi, true);
    } else {
        TakeNavItem(item, Index);
        NavListPanel->SetSpecialSelectedIndex(Index);
        NavListPanel->SetNavIsFrozen(true);
        AutoModeForItem();
        SetTarget(true, TargetName, item.Lati, item.Longi, true);
    }
    return true;
}

void TFormFlight_Bag::TakeNavItem(const TNavListItem& Item, int) {
    TargetIsBag = Item.Kind == TNavListItem::kBag;
    if (TargetIsBag) {
        CurrentLine = Item.LineID;
        SetSelectedLine(Item.LineID);
        CurrentBagID = Item.PointID;
        TargetLati = Item.Lati;
        TargetLongi = Item.Longi;
        TargetName = Format("line: %d Bag: %d", Item.LineID, Item.PointID);
    } else {
        TargetName = Item.Name;
        // The flight item a later trigger completes is the navpoint's own.
        DMBag->CurrentOrderNo = Item.OrderNo;
    }
}

// Acts only for the current line. It marks the first bag with that line and point if its ListIndex
// is inside the list, and releases any lock on the list and panel. If no bag matches, nothing
// changes.
void TFormFlight_Bag::HighlightBagInNavList(int32_t Line, int32_t Point) {
    if (Line != CurrentLine || DMBag == nullptr)
        return;
    for (const TNavListItem& item : DMBag->NavList()) {
        if (item.Kind == TNavListItem::kNavPoint || item.LineID != Line || item.PointID != Point)
            continue;
        if (NavListPanel->navIsFrozen()) {
            NavListPanel->SetNavIsFrozen(false);
            if (Instruments != nullptr && Instruments->PointNav != nullptr)
                Instruments->PointNav->LocationIsFrozen = false;
        }
        if (item.ListIndex < NavListPanel->GetItems().Count())
            NavListPanel->SetSpecialSelectedIndex(item.ListIndex);
        return;
    }
}

// Acts only with a current item, a locked list and a bag target. A placed bag that is not yet
// retrieved selects retrieval, an unplaced one selects deployment, and a retrieved bag leaves the
// mode unchanged.
void TFormFlight_Bag::AutoModeForItem() {
    if (!CurrentNavItem || !NavListPanel->navIsFrozen() || !TargetIsBag)
        return;
    if (CurrentNavItem->IsPlaced && !CurrentNavItem->IsRetrieved)
        SelectRetrieveMode(true);
    else if (!CurrentNavItem->IsPlaced && !CurrentNavItem->IsRetrieved)
        SelectDeployMode(true);
}

// ---------------------------------------------------------------- flights

void TFormFlight_Bag::RefreshFlightSelection() {
    // Flight mode only. With no current flight (-1), or with no selectable item even after one
    // reload of the flight list, the bag and line become -1 and a locked target with no location
    // is set.
    if (DMBag == nullptr || !DMBag->FlightMode)
        return;
    const TNavListItem* found = nullptr;
    if (DMBag->CurrentFlight == -1) {
        NavListPanel->SetSpecialSelectedIndex(-1);
    } else {
        found = SelectFirstSelectable();
        if (found == nullptr) {
            DMBag->KeepFlightList = false;
            DMBag->LoadFlightList();
            ShowFlightNavPoints();
            ShowBagCounts();
            found = SelectFirstSelectable();
        }
    }
    if (found != nullptr) {
        TakeFlightItem(*found);
        return;
    }
    CurrentBagID = -1;
    CurrentLine = -1;
    SetTarget(true, "", TargetLati, TargetLongi, false);
}

// Walks the list in order; the first selectable item is marked, locks the list and sets
// CurrentOrderNo. An item with OrderNo -1 ends the walk with null. The returned pointer points
// into DMBag's list and is valid only until that list is reloaded.
const TNavListItem* TFormFlight_Bag::SelectFirstSelectable() {
    for (const TNavListItem& item : DMBag->NavList()) {
        if (item.Selectable) {
            if (item.ListIndex < NavListPanel->GetItems().Count())
                NavListPanel->SetSpecialSelectedIndex(item.ListIndex);
            NavListPanel->SetNavIsFrozen(true);
            DMBag->CurrentOrderNo = item.OrderNo;
            return &item;
        }
        if (item.OrderNo == -1)
            return nullptr;
    }
    return nullptr;
}

void TFormFlight_Bag::TakeFlightItem(const TNavListItem& Item) {
    const TNavListItem item = Item; // the list may be rebuilt below
    CurrentNavItem = item;
    CurrentLine = item.LineID;
    SetSelectedLine(item.LineID);
    CurrentBagID = item.PointID;
    TargetLati = item.Lati;
    TargetLongi = item.Longi;
    TargetIsBag = item.Kind == TNavListItem::kBag;
    TargetName = item.Name;
    if (TargetIsBag) {
        if (Instruments != nullptr)
            TargetDistance = Instruments->Converter->DistanceFromCurrent(At(item.Lati, item.Longi));
        // The mode is chosen by IsPlaced alone, unlike AutoModeForItem, which also checks
        // IsRetrieved.
        if (item.IsPlaced)
            SelectRetrieveMode(true);
        else
            SelectDeployMode(true);
    }
    SetTarget(true, TargetName, item.Lati, item.Longi, true);
}

// Remembers the locked item's text, or else the selected line's text, reloads the list and looks
// that text up again. A match past the header (index above 0) is relocked and selected; otherwise
// flight mode re-picks and other modes stay unlocked.
void TFormFlight_Bag::RefreshNavList() {
    const bool wasFrozen = NavListPanel->navIsFrozen();
    std::string name;
    if (wasFrozen) {
        name = NavListPanel->LastSelectedItem();
    } else if (const int selected = NavListPanel->GetSelectedIndex(); selected >= 0) {
        name = NavListPanel->GetItems()[selected];
    }
    NavListPanel->SetNavIsFrozen(false);
    ShowFlightNavPoints();
    const int found = name.empty() ? -1 : NavListPanel->IndexOf(name);
    if (found > 0) {
        NavListPanel->SetSpecialSelectedIndex(found);
        NavListPanel->SetNavIsFrozen(true);
        NavListPanel->SetSelectedIndex(found);
    } else if (DMBag != nullptr && DMBag->FlightMode) {
        RefreshFlightSelection();
    } else {
        NavListPanel->SetNavIsFrozen(false);
    }
    // A list that was unlocked before is unlocked again, so a match restores the selection without
    // leaving a lock behind.
    if (!wasFrozen)
        NavListPanel->SetNavIsFrozen(false);
}

// ---------------------------------------------------------------- nearest bag

void TFormFlight_Bag::NearestBagTimer() {
    // The slot is marked free before any early return, so every path leaves it free. Work happens
    // only on the map, point-nav or nav-list panel, and not while ListBrowseWindow is open.
    Timer().SetSlotBusy(TMasterTimer::NearestBagSlot, false);
    const uint8_t panel = PanelHandler != nullptr ? PanelHandler->CurrentPanel : 0;
    if (panel != pnMovingMap && panel != pnPointNav && panel != pnNavList)
        return;
    if (Clock().IsInWindow(ListBrowseWindow))
        return;
    if (!NavpointMode) {
        NearestBagStep();
        return;
    }
    // In navpoint mode a locked list, or a step that reports false, leaves the target alone;
    // otherwise the nearest navpoint becomes an unlocked, named target.
    if (DMBag == nullptr || NavListPanel->navIsFrozen() || !DMBag->StepNearestNavPoint())
        return;
    const int index = NavListPanel->IndexOf(DMBag->NearestName());
    if (index >= 0)
        NavListPanel->SetSpecialSelectedIndex(index);
    SetTarget(false, DMBag->NearestName(), DMBag->NearestLati(), DMBag->NearestLongi(), true);
}

// One slice of the search: at most NEARPT_LAP_MAX bags are measured, the next
// slice goes on from where this one stopped.
void TFormFlight_Bag::NearestBagStep() {
    const TBagConstants& k = BagConstants();
    // A locked target pauses the search without resetting it, so it resumes from where it stopped.
    if (NavListPanel->navIsFrozen())
        return; // the pilot has locked a target
    if (CurrentAreaID == 0 || Instruments == nullptr) {
        BagSearch.Running = false;
        return;
    }
    TBagSearch& s = BagSearch;
    // A new pass starts from default state and records the area and mode it searches, so later
    // slices can detect a change.
    if (!s.Running) {
        if (AreaBagList.empty()) {
            SetTarget(false, "", TargetLati, TargetLongi, false);
            return;
        }
        s = TBagSearch{};
        s.Running = true;
        s.AreaID = CurrentAreaID;
        s.DeployMode = DeployMode;
    }
    // A changed area or mode, or an emptied list, abandons the pass and clears the location flag;
    // the next tick starts a fresh pass.
    if (AreaBagList.empty() || s.AreaID != CurrentAreaID || s.DeployMode != DeployMode) {
        if (Instruments->PointNav != nullptr)
            Instruments->PointNav->SetbagLocationIsSet(false);
        s.Running = false;
        return;
    }
    const int32_t selectedLine = GetSelectedLine();
    // The lap is at least 1 even when NEARPT_LAP_MAX is zero or negative. Example with lap 3 and
    // 10 eligible bags: three slices measure 3 bags each, and the fourth measures the last one and
    // finishes the pass. Skipped bags do not count toward the lap.
    const int64_t lap = std::max<int32_t>(1, k.NEARPT_LAP_MAX);
    for (; s.Next < AreaBagList.size(); ++s.Next) {
        const TBagRecord& bag = AreaBagList[s.Next];
        // Deployment looks only at bags not yet placed, retrieval only at placed ones.
        if (DeployMode ? bag.IsPlaced != 0 : bag.IsPlaced == 0)
            continue;
        const bool oneLine = DeployMode || k.RETRIEVE_ONE_LINE_AT_A_TIME;
        // Unless the spread is open, deployment keeps to the selected line, and retrieval does too
        // when RETRIEVE_ONE_LINE_AT_A_TIME is set.
        if (!k.USING_OPEN_SPREAD && oneLine && bag.LineID != selectedLine)
            continue;
        // Deployment measures to the planned point, retrieval to the point where the bag was
        // placed.
        const double distance = Instruments->Converter->DistanceFromCurrent(
            DeployMode ? At(bag.Lati, bag.Longi) : At(bag.PlacedLati, bag.PlacedLongi));
        // The comparison is strict, so of two bags at equal distance the earlier one in the list
        // is kept.
        if (distance < s.BestDistance) {
            s.BestDistance = distance;
            s.Best = static_cast<int>(s.Next);
        }
        // A slice ends after its lap of measured bags and the next one goes on
        // behind it, so every slice makes progress even with a lap of one.
        if (++s.Visited % lap == 0) {
            ++s.Next;
            return;
        }
    }
    // The pass is over; clearing Running makes the next tick start a new pass from the first bag.
    s.Running = false;
    if (s.Best < 0) {
        if (Instruments->PointNav != nullptr)
            Instruments->PointNav->SetbagLocationIsSet(false);
        return;
    }
    const TBagRecord& best = AreaBagList[s.Best];
    const double lati = DeployMode ? best.Lati : best.PlacedLati;
    const double longi = DeployMode ? best.Longi : best.PlacedLongi;
    // The nav list highlight changes only when the nearest bag is a different one.
    if (best.PointID != CurrentBagID || best.LineID != CurrentLine) {
        CurrentBagID = best.PointID;
        CurrentLine = best.LineID;
        HighlightBagInNavList(CurrentLine, CurrentBagID);
    }
    TargetDistance = s.BestDistance;
    TargetIsBag = true;
    SetTarget(false, "", lati, longi, true);
}

// Scans every bag in the area without the placed or line filters; the deploy mode only picks which
// coordinates are measured. Returns -1 with Distance 0 when there are no instruments or no bags.
int TFormFlight_Bag::NearestBagToAircraft(double& Distance) const {
    Distance = 0;
    if (Instruments == nullptr)
        return -1;
    int nearest = -1;
    double best = NoDistance;
    for (size_t i = 0; i < AreaBagList.size(); ++i) {
        const TBagRecord& bag = AreaBagList[i];
        const double d = Instruments->Converter->DistanceFromCurrent(
            DeployMode ? At(bag.Lati, bag.Longi) : At(bag.PlacedLati, bag.PlacedLongi));
        if (d < best) {
            best = d;
            nearest = static_cast<int>(i);
        }
    }
    if (nearest >= 0)
        Distance = best;
    return nearest;
}
