// Deploy and retrieve triggers: a pulse of the spray or spare input (or the
// D and R keys) marks the drop or pick-up of a bag. A pulse counts when it
// lasts between MIN_DEPLOY_RETRIEVE_TIME and MAX_DEPLOY_RETRIEVE_TIME; the
// bag it belongs to is the locked target or the nearest one, which is then
// marked in BAG, in the flight items and in the bag lists. Main thread only;
// the key handlers only write the trigger edges.

#include "cockpit/PilotWarnings.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TFormWarning.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TlptCtrl.h"
#include "display/RecordCompare.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TMapCode.h"
#include "display/TNavInstruments.h"
#include "platform/data/TField.h"
#include "platform/paradox/TTable.h"

#include <algorithm>

namespace {

// Larger than any real distance, so once TargetDistance is reset to it, the TargetDistance <
// MINIMUM_BAG_DISTANCE test fails until a new distance is stored.
constexpr double NoDistance = 1e99;
// Cleared from CurrentPointType once the matching mark point is recorded: BagMarkBit after a bag
// event, TriggerMarkBit after a trigger that matched no bag.
constexpr uint16_t BagMarkBit = 1u << 12;
constexpr uint16_t TriggerMarkBit = 1u << 3;
// Mark-point kinds.
constexpr uint8_t mkDeployedBag = 12;
constexpr uint8_t mkRetrievedBag = 11;
constexpr uint8_t mkDeployNoBag = 3;
constexpr uint8_t mkRetrieveNoBag = 4;

// Closes BAG on every way out and leaves it read-only on its primary index.
struct TBagTableUse {
    // The constructor closes the table before switching it to writable with the primary index,
    // then reopens it. The destructor swallows its own errors, so an exception thrown inside the
    // scope reaches the caller unchanged.
    TTable& Table;
    explicit TBagTableUse(TTable& table) : Table(table) {
        Table.Close();
        Table.SetReadOnly(false);
        Table.SetIndexName("");
        Table.Open();
    }
    ~TBagTableUse() {
        try {
            Table.Close();
            Table.SetReadOnly(true);
            Table.SetIndexName("");
        } catch (...) {
            // The write's own error, if any, is the one to report.
        }
    }
    TBagTableUse(const TBagTableUse&) = delete;
    TBagTableUse& operator=(const TBagTableUse&) = delete;
};

// Fills only latitude and longitude. The other fields keep their defaults, which is enough for a
// distance query.
TTimedPosition At(double lati, double longi) {
    TTimedPosition p;
    p.Latitude = lati;
    p.Longitude = longi;
    return p;
}

} // namespace

// ---------------------------------------------------------------- trigger edges

// Writes the edge the input would have made; the cycle handles it like a
// real one. Called from the key handlers.
void TFormFlight_Bag::SimulateDeployTrigger(bool On) {
    // Does nothing when there is no loader or LptCtrl. The two event arguments swap with On: a
    // press passes (teSprayOn, teSprayOff) and a release passes the reverse.
    if (ButtonLoader == nullptr || ButtonLoader->LptCtrl() == nullptr)
        return;
    SimulatedTrigger = true;
    ButtonLoader->LptCtrl()->ChangeTriggerEvents(On ? TlptCtrl::teSprayOn : TlptCtrl::teSprayOff,
                                                 On ? TlptCtrl::teSprayOff : TlptCtrl::teSprayOn);
}

void TFormFlight_Bag::SimulateRetrieveTrigger(bool On) {
    if (ButtonLoader == nullptr || ButtonLoader->LptCtrl() == nullptr)
        return;
    SimulatedTrigger = true;
    ButtonLoader->LptCtrl()->ChangeTriggerEvents(On ? TlptCtrl::teSpareOn : TlptCtrl::teSpareOff,
                                                 On ? TlptCtrl::teSpareOff : TlptCtrl::teSpareOn);
}

// On a press, opens the window [now + MIN, now + MAX] and takes the position snapshot that every
// later write uses. On the release, IsInWindow decides whether the pulse counts. For example, with
// MIN 200 and MAX 2000, a press at 10000 opens 10200..12000, so a release at 10500 counts and a
// release at 10100 or 12500 does not.
void TFormFlight_Bag::DeployTrigger(bool On) {
    const TBagConstants& k = BagConstants();
    const int64_t now = Clock().GetMilliseconds();
    if (On) {
        DeployWindow = {now + k.MIN_DEPLOY_RETRIEVE_TIME, now + k.MAX_DEPLOY_RETRIEVE_TIME};
        if (Instruments != nullptr && Instruments->PointNav != nullptr)
            TriggerPosition = Instruments->PointNav->OffsetPosition();
        return;
    }
    const bool valid = Clock().IsInWindow(DeployWindow);
    // The window is closed before BagTriggered runs, so a later release edge without a new press,
    // or DeployDelayTimer, sees it as ended.
    DeployWindow.End = 0;
    if (valid)
        BagTriggered(true);
}

void TFormFlight_Bag::RetrieveTrigger(bool On) {
    const TBagConstants& k = BagConstants();
    const int64_t now = Clock().GetMilliseconds();
    if (On) {
        RetrieveWindow = {now + k.MIN_DEPLOY_RETRIEVE_TIME, now + k.MAX_DEPLOY_RETRIEVE_TIME};
        if (Instruments != nullptr && Instruments->PointNav != nullptr)
            TriggerPosition = Instruments->PointNav->OffsetPosition();
        return;
    }
    const bool valid = Clock().IsInWindow(RetrieveWindow);
    RetrieveWindow.End = 0;
    if (valid)
        BagTriggered(false);
}

// Frees its timer slot first, even when there is no point navigator. The two flags then show
// whether each pulse is currently inside its window.
void TFormFlight_Bag::DeployDelayTimer() {
    Timer().SetSlotBusy(TMasterTimer::DeployDelaySlot, false);
    if (Instruments == nullptr || Instruments->PointNav == nullptr)
        return;
    Instruments->PointNav->isDeploying = Clock().IsInWindow(DeployWindow);
    Instruments->PointNav->isRetrieving = Clock().IsInWindow(RetrieveWindow);
}

// ---------------------------------------------------------------- bag events

void TFormFlight_Bag::BagTriggered(bool IsDeploy) {
    const TBagConstants& k = BagConstants();
    const uint8_t bagMark = IsDeploy ? mkDeployedBag : mkRetrievedBag;
    // Runs the same sequence as the success path of TriggerAtNearest, but for a bag already chosen
    // by the caller.
    auto done = [&](int32_t line, int32_t point) {
        ProcessBagEvent(IsDeploy, line, point);
        ShowBagCounts();
        RecordMarkPoint(bagMark);
        CurrentPointType &= static_cast<uint16_t>(~BagMarkBit);
    };
    if (NavListPanel->navIsFrozen()) {
        // A locked navpoint is no bag: the trigger goes to the nearest bag.
        const bool lockedOnBag = DMBag != nullptr && !DMBag->NavList().empty() && CurrentNavItem &&
                                 CurrentNavItem->Kind == TNavListItem::kBag;
        if (!lockedOnBag || Instruments == nullptr) {
            TriggerAtNearest(IsDeploy);
        } else if (Instruments->Converter->DistanceFromCurrent(At(TargetLati, TargetLongi)) <
                   k.MINIMUM_BAG_DISTANCE) {
            CurrentBagID = CurrentNavItem->PointID;
            done(GetSelectedLine(), CurrentBagID);
        } else {
            TriggerAtNearest(IsDeploy);
        }
        // After a frozen trigger, the distance is reset and the lock is released, so the next
        // trigger does not reuse the old target.
        TargetDistance = NoDistance;
        NavListPanel->SetNavIsFrozen(false);
    } else if (TargetDistance < k.MINIMUM_BAG_DISTANCE) {
        done(CurrentLine, CurrentBagID);
    } else {
        TriggerAtNearest(IsDeploy);
    }
    if (DMBag != nullptr && DMBag->FlightMode)
        DMBag->RefreshArea();
    else
        ShowFlightNavPoints();
}

void TFormFlight_Bag::TriggerAtNearest(bool IsDeploy) {
    double distance = 0;
    // Needs a valid index, a positive PointID and a distance under the minimum. Any other case
    // records a no-bag mark instead.
    const int nearest = NearestBagToAircraft(distance);
    if (nearest >= 0 && AreaBagList[nearest].PointID > 0 &&
        distance < BagConstants().MINIMUM_BAG_DISTANCE) {
        const TBagRecord bag = AreaBagList[nearest];
        ProcessBagEvent(IsDeploy, bag.LineID, bag.PointID);
        ShowBagCounts();
        RecordMarkPoint(IsDeploy ? mkDeployedBag : mkRetrievedBag);
        CurrentPointType &= static_cast<uint16_t>(~BagMarkBit);
        return;
    }
    RecordMarkPoint(IsDeploy ? mkDeployNoBag : mkRetrieveNoBag);
    CurrentPointType &= static_cast<uint16_t>(~TriggerMarkBit);
}

void TFormFlight_Bag::ProcessBagEvent(bool IsDeploy, int32_t Line, int32_t Point) {
    // In NSD mode, nothing is written or redrawn.
    if (NSDMode)
        return;
    // A trigger in the wrong mode only raises a warning, and the bag stays as it was.
    if (DeployMode != IsDeploy) {
        ShowMessageFmt("%s", IsDeploy
                                 ? Translate(0, "You DEPLOYED while in RETRIEVE mode\r\nSwitch to "
                                                "DEPLOY mode and trigger again")
                                 : Translate(0, "You RETRIEVED while in DEPLOY mode\r\nSwitch to "
                                                "RETRIEVE mode, then trigger again."));
        KeepWarningOpen(1500);
        return;
    }
    if (Point < 0)
        return;
    // A failed table write is reported, but the last-bag location is still saved and the map is
    // still replotted.
    try {
        WriteBagEvent(IsDeploy, Line, Point);
    } catch (const std::exception& e) {
        ReportAndContinue("Failed to write out bag change to table.  Continuing anyway.", e);
    }
    if (DMBag != nullptr && !DMBag->NavListFailed) {
        try {
            TTimedPosition at;
            at.Latitude = TriggerPosition.Lati;
            at.Longitude = TriggerPosition.Longi;
            at.Altitude = TriggerPosition.Alti;
            at.Time = TriggerPosition.Time;
            // Stores the position snapshot taken at the press, not the position at the release.
            DMBag->SaveNavPoint("Last Bag", CurrentAreaID, Line, Point, at);
        } catch (const std::exception& e) {
            ReportAndContinue("Failed to store last bag location.  Continuing anyway.", e);
        }
    }
    ReplotMap();
}

void TFormFlight_Bag::WriteBagEvent(bool IsDeploy, int32_t Line, int32_t Point) {
    TTable& t = *DMBag->TableBags;
    bool placed = false;
    bool retrieved = false;
    {
        TBagTableUse use(t);
        if (!t.FindKey({TVariant(CurrentAreaID), TVariant(Line), TVariant(Point)}))
            return; // a bag that is not in the table is no bag event
        placed = t.FieldByName("IsPlaced").AsBoolean();
        retrieved = t.FieldByName("IsRetrieved").AsBoolean();
        // A deploy is refused when the bag is already placed. A retrieve is refused only when the
        // bag is retrieved and not placed: (IsPlaced 1, IsRetrieved 1) may be retrieved again, and
        // (0, 0) may be retrieved.
        if (IsDeploy ? placed : (retrieved && !placed)) {
            ShowMessageFmt(IsDeploy ? "line %d bag %d has ALREADY BEEN PLACED!!!"
                                    : "line %d bag %d has ALREADY BEEN RETRIEVED!!!",
                           Line, Point);
            KeepWarningOpen(4000);
            return;
        }
        t.Edit();
        if (IsDeploy) {
            t.FieldByName("IsPlaced").SetAsBoolean(true);
            t.FieldByName("PlacedLati").SetAsFloat(TriggerPosition.Lati);
            t.FieldByName("PlacedLongi").SetAsFloat(TriggerPosition.Longi);
            t.FieldByName("PlacedAlti").SetAsFloat(TriggerPosition.Alti);
        } else {
            t.FieldByName("IsRetrieved").SetAsBoolean(true);
            t.FieldByName("IsPlaced").SetAsBoolean(false);
        }
        // Posts only if Edit actually put the table into edit state; otherwise a warning is shown
        // and the row is left unposted.
        if (t.State() == dsEdit)
            t.Post();
        else
            ShowMessageFmt("%s", Translate(0, "Failed to post change to Bags table"));
        // Reads the flags back after the post, so the flight item and the messages use the stored
        // values.
        placed = t.FieldByName("IsPlaced").AsBoolean();
        retrieved = t.FieldByName("IsRetrieved").AsBoolean();
    }
    // A deploy completes the flight's deploy item, a retrieve its retrieve item.
    DMBag->MarkFlightPointDone(Line, Point, placed, retrieved);
    if (IsDeploy)
        ShowMessageFmt("Bag Number: %D is Placed", Point);
    else if (retrieved)
        ShowMessageFmt("Bag Number: %D is Retrieved", Point);
    KeepWarningOpen(2000);

    auto update = [&](std::vector<TBagRecord>& bags) {
        for (TBagRecord& bag : bags) {
            if (bag.PointID != Point || bag.LineID != Line)
                continue;
            // Uses DeployMode rather than IsDeploy. When this is called through ProcessBagEvent,
            // both are equal, because a mismatch returns earlier.
            if (DeployMode) {
                bag.IsPlaced = 1;
                bag.PlacedLati = TriggerPosition.Lati;
                bag.PlacedLongi = TriggerPosition.Longi;
                bag.PlacedAlti = TriggerPosition.Alti;
            } else {
                bag.IsRetrieved = 1;
                bag.IsPlaced = 0;
            }
        }
    };
    // Keeps the form's bag list and the map's own copy in step with the table row.
    update(AreaBagList);
    if (TMapCode* map = MapCode()) {
        update(map->BagList());
        map->ReplotMap();
    }
}

// A bag of a test pattern: added on the line at the trigger position.
int32_t TFormFlight_Bag::AddTestPatternPoint(int32_t Line, bool IsPlaced) {
    StopBagSearch();
    TTable& t = *DMBag->TableBags;
    // The new PointID is the last row of this area and line plus one, or 100 when the line has no
    // bags. For example, if the last row holds 107, the new point is 108.
    int32_t point = 100;
    {
        TBagTableUse use(t);
        t.SetRange({TVariant(CurrentAreaID), TVariant(Line)},
                   {TVariant(CurrentAreaID), TVariant(Line)});
        t.Last();
        if (!t.IsEmpty())
            point = t.FieldByName("PointID").AsInteger() + 1;
        ShowMessageFmt("Adding Point: %D to Test Pattern", point);
        t.Append();
        t.FieldByName("AreaID").SetAsInteger(CurrentAreaID);
        t.FieldByName("Lati").SetAsFloat(TriggerPosition.Lati);
        t.FieldByName("Longi").SetAsFloat(TriggerPosition.Longi);
        t.FieldByName("Alti").SetAsFloat(TriggerPosition.Alti);
        t.FieldByName("IsPlaced").SetAsBoolean(IsPlaced);
        t.FieldByName("LineID").SetAsInteger(Line);
        t.FieldByName("PointID").SetAsInteger(point);
        t.Post();
    }
    // The in-memory record mirrors the new row. Both its planned and placed coordinates come from
    // the position snapshot.
    TBagRecord bag;
    bag.IsPlaced = IsPlaced ? 1 : 0;
    bag.PointID = point;
    bag.LineID = Line;
    bag.Lati = bag.PlacedLati = TriggerPosition.Lati;
    bag.Longi = bag.PlacedLongi = TriggerPosition.Longi;
    bag.Alti = bag.PlacedAlti = TriggerPosition.Alti;
    InsertBagSorted(AreaBagList, bag);
    TMapCode* map = MapCode();
    if (map != nullptr)
        InsertBagSorted(map->BagList(), bag);
    // When the line is already current and selected, only the counts and the map are refreshed.
    // Otherwise the form switches to the line and reloads its navigation points.
    if (Line == CurrentLine && Line == GetSelectedLine()) {
        ShowBagCounts();
        ReplotMap();
    } else {
        CurrentLine = Line;
        SetSelectedLine(Line);
        ShowBagCounts();
        ShowFlightNavPoints();
    }
    return point;
}
