// Jobs in the cockpit: the pilot and the aircraft, the choice of an area of
// the bag tables (a demo area when none is defined), the area's bags in the
// lists that guidance and the map use, the choice of a line or a flight and
// the bag counts on the status label. Main thread only, from pad actions and
// list selections.

#include "cockpit/CockpitErrors.h"
#include "cockpit/PilotWarnings.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TNavListPanelView.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TBAGConstantReader.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TFormWarning.h"
#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "display/RecordCompare.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TMapCode.h"
#include "display/TNavInstruments.h"
#include "platform/data/TField.h"
#include "platform/gui/TLabel.h"
#include "platform/paradox/TTable.h"

#include <algorithm>

namespace {

// Used twice: as the name of the area row that LoadAreaNames appends, and as CurrentAreaName when
// the pilot picks "Cancel" before any area was chosen.
constexpr const char* DemoAreaName = "Demo Area";
// LoadAreaNames compares the first area row's AreaID with this key, and AreaChosen selects it as
// the fallback area.
constexpr int32_t DemoAreaID = 1;

// Closes a table on every way out; a table opened for writing is made
// read-only again.
struct TTableUse {
    TTable& Table;
    // Only LoadAreaNames sets this, because it clears the table's read-only flag before deleting
    // and appending rows.
    bool ReadOnlyAfter = false;
    // Errors are swallowed because a destructor that throws while an exception is already
    // unwinding the stack ends the program.
    ~TTableUse() {
        try {
            Table.Close();
            if (ReadOnlyAfter)
                Table.SetReadOnly(true);
        } catch (...) {
            // The work's own error, if any, is the one to report.
        }
    }
};

// Copies the table's current row. The placed position falls back to the planned one, so with
// PlacedLati null and Lati 45.2 the record gets PlacedLati 45.2.
TBagRecord BagRecordOfRow(TTable& t) {
    TBagRecord bag;
    bag.IsPlaced = t.FieldByName("IsPlaced").AsBoolean() ? 1 : 0;
    bag.IsRetrieved = t.FieldByName("IsRetrieved").AsBoolean() ? 1 : 0;
    bag.PointID = t.FieldByName("PointID").AsInteger();
    bag.LineID = t.FieldByName("LineID").AsInteger();
    bag.Lati = t.FieldByName("Lati").AsFloat();
    bag.Longi = t.FieldByName("Longi").AsFloat();
    bag.Alti = t.FieldByName("Alti").AsFloat();
    // Only PlacedLati's null state decides for all three placed fields.
    const bool placedKnown = !t.FieldByName("PlacedLati").IsNull();
    bag.PlacedLati = placedKnown ? t.FieldByName("PlacedLati").AsFloat() : bag.Lati;
    bag.PlacedLongi = placedKnown ? t.FieldByName("PlacedLongi").AsFloat() : bag.Longi;
    bag.PlacedAlti = placedKnown ? t.FieldByName("PlacedAlti").AsFloat() : bag.Alti;
    return bag;
}

// Reopens `t` on `index` with only the rows whose leading key fields are
// `key`; the caller's TTableUse closes it again.
void OpenOnKey(TTable& t, const char* index, const std::vector<TVariant>& key) {
    // The table is closed and reopened so the new index takes effect. The range is applied only
    // after Open, and using the same key as start and end keeps just the rows that match it.
    t.Close();
    t.SetIndexName(index);
    t.Open();
    t.SetRange(key, key);
}

} // namespace

// ---------------------------------------------------------------- set-up

void TFormFlight_Bag::SetUpJobHandling() {
    // Runs before the DMBag check, so a pilot name is set even in a cockpit without bag data.
    LoadPilotName();
    if (DMBag != nullptr) {
        // The form owns the view and DMBag holds only a raw pointer to it, so the view must
        // outlive DMBag's use of NavPanel.
        NavListView = std::make_unique<TNavListPanelView>(*NavListPanel);
        DMBag->NavPanel = NavListView.get();
        // DMBag reads CurrentLine through this callback each time instead of keeping a copy, so it
        // always sees the form's latest line.
        DMBag->GetCurrentLine = [this] { return CurrentLine; };
        DMBag->OnRefreshFlightDisplays = [this] {
            ShowBagCounts();
            ShowFlightNavPoints();
            RefreshFlightSelection();
        };
        // CurrentAreaID may still be 0 at set-up. SetCurrentAreaID keeps DMBag in step after that.
        DMBag->UnitAreaID = CurrentAreaID;
        OpenNavPointTable();
    }
    // The map keeps a pointer to the field, so later area changes reach it without another call.
    if (TMapCode* map = MapCode())
        map->SetAreaIDSource(&CurrentAreaID);
    if (Instruments != nullptr && Instruments->PointNav != nullptr)
        Instruments->PointNav->InDeployMode = DeployMode;
}

// Writing CurrentAreaID directly would leave DMBag->UnitAreaID on the old area; use this setter
// instead.
void TFormFlight_Bag::SetCurrentAreaID(int32_t AreaID) {
    CurrentAreaID = AreaID;
    if (DMBag != nullptr)
        DMBag->UnitAreaID = AreaID;
}

void TFormFlight_Bag::LoadPilotName() {
    TSkyrowGlobals& g = Globals();
    // Stays the default unless Pilot.db holds exactly one row. Zero rows, several rows or any
    // error keep it.
    g.CurrentPilotName = Translate(0, DefaultName);
    if (DataModuleAg == nullptr)
        return;
    try {
        TTable pilots(nullptr);
        pilots.SetDatabaseName(DataModuleAg->TableUnitName->DatabaseName());
        pilots.SetTableName("Pilot.db");
        pilots.SetReadOnly(true);
        pilots.Open();
        // Built after Open succeeds, so a failed Open leaves nothing to close. Declared after
        // pilots, it is destroyed first and closes the table before the table object goes away.
        TTableUse use{pilots};
        if (pilots.RecordCount() == 1)
            g.CurrentPilotName = pilots.FieldByName("Pilot").AsString();
    } catch (const std::exception& e) {
        // A failed lookup is only logged; the default name stands.
        DebugMessage(std::string("Error finding Pilot Name: ") + e.what());
    }
}

// ---------------------------------------------------------------- aircraft

void TFormFlight_Bag::ShowAircraftList() {
    TSkyrowGlobals& g = Globals();
    std::vector<std::string> names;
    try {
        if (ConstantReader != nullptr) {
            // The reader writes the stored LAST_AIRCRAFT text into LastAircraft through DataPtr.
            ConstantReader->DataFieldName = "LAST_AIRCRAFT";
            ConstantReader->DataPtr = &LastAircraft;
            ConstantReader->DataType = stText;
            ConstantReader->ReadConstant();
        }
        g.CurrentUnitName = LastAircraft;
        if (DataModuleAg != nullptr) {
            TTable& units = *DataModuleAg->TableUnitName;
            units.Close();
            units.Open();
            TTableUse use{units};
            for (units.First(); !units.Eof(); units.Next())
                names.push_back(units.FieldByName("Name").AsString());
        }
    } catch (const std::exception& e) {
        // Any read or table failure reaches the pilot as a user message, and the list is not
        // shown.
        throw EUserMessage(std::string("Failed to find an aircraft with error: ") + e.what());
    }
    // With no aircraft rows, the aircraft choice is skipped and the area list comes straight up.
    if (names.empty()) {
        SetUpAndShowAreaList();
        return;
    }
    ListMode = 11;
    ListPanel->Clear();
    TStrings& items = ListPanel->GetItems();
    // The default name always sits at index 0. Rows whose name is already in the list are skipped.
    items.Add(Translate(0, DefaultName));
    for (const std::string& name : names)
        if (items.IndexOf(name) < 0)
            items.Add(name);
    ListPanel->OnSelectItem = [this](TObject* sender, int index) { AircraftChosen(sender, index); };
    ListPanel->SetCaption(Translate(0, "Current Aircraft") + ":");
    // Index 0 is selected first and is replaced only when the current unit name is found in the
    // list.
    ListPanel->SetSelectedIndex(0);
    if (const int current = ListPanel->IndexOf(g.CurrentUnitName); current >= 0)
        ListPanel->SetSelectedIndex(current);
    ShowOnly(pnStats);
}

void TFormFlight_Bag::AircraftChosen(TObject*, int Index) {
    // -1 means nothing was chosen, so the last aircraft stays. Index 0 stores the translated
    // default name as the aircraft.
    if (Index != -1) {
        LastAircraft = ListPanel->GetItems()[Index];
        Globals().CurrentUnitName = LastAircraft;
        SaveSetting("LAST_AIRCRAFT", &LastAircraft, stText);
    }
    SetUpAndShowAreaList();
}

// ---------------------------------------------------------------- areas

void TFormFlight_Bag::SetUpAndShowAreaList() {
    if (DMBag == nullptr) {
        // Only a cockpit put together without its job data gets here.
        DebugMessage("No bag data module: the areas cannot be listed");
        return;
    }
    // The handler is set before loading, so a later selection in this list always goes to
    // AreaChosen.
    ListPanel->OnSelectItem = [this](TObject* sender, int index) { AreaChosen(sender, index); };
    try {
        LoadAreaNames();
    } catch (const std::exception& e) {
        const std::string text = "failed to load Area Table in SetUpAndShowAreaList.  Shutting "
                                 "down system.";
        AppendErrorLog(text + " " + e.what());
        // A failure to read the area table ends the system instead of showing a partial list.
        FatalError(text, e.what());
        return;
    }
    ListPanel->Clear();
    ListPanel->SetCaption(Translate(0, "Selecting an Area"));
    // "Cancel" takes index 0, so area names start at index 1; AreaChosen relies on this layout.
    ListPanel->GetItems().Add(Translate(0, "Cancel"));
    if (!AreaNames)
        return;
    for (const std::string& name : *AreaNames)
        ListPanel->GetItems().Add(name);
    // If the last area name is not in the list, IndexOf gives -1 and nothing is selected.
    ListPanel->SetSelectedIndex(ListPanel->IndexOf(BagConstants().LAST_AREANAME));
    ShowOnly(pnAreas);
}

// Rows without a proper area are dropped; without area 1 a demo area is added
// under that key (the area list's "Cancel" stands for it).
void TFormFlight_Bag::LoadAreaNames() {
    TTable& t = *DMBag->TableAreas;
    t.Close();
    // Read-only is cleared so the loop below can delete rows and append the demo area.
    t.SetReadOnly(false);
    t.SetIndexName("");
    {
        TTableUse use{t, true};
        t.Open();
        t.First();
        // Delete moves onto the following row, so there is no Next here. The loop stops at the
        // first positive AreaID, so it drops only the bad rows that come before it in the table's
        // order.
        while (!t.Eof() && t.FieldByName("AreaID").AsInteger() <= 0)
            t.Delete();
        t.First();
        bool addDemo = false;
        if (t.Eof()) {
            ShowMessageFmt("%s", Translate(0, "TFormFlight_Seismic: No Areas are Defined.  A "
                                              "demo area will be added"));
            KeepWarningOpen(3000);
            addDemo = true;
        } else {
            // For example, rows with areas 3 and 5 give a first AreaID of 3, not 1, so the demo
            // area is appended. Rows with areas 1 and 2 leave the table unchanged.
            addDemo = t.FieldByName("AreaID").AsInteger() != DemoAreaID;
        }
        if (addDemo) {
            t.Append();
            t.FieldByName("AreaID").SetAsInteger(DemoAreaID);
            t.FieldByName("AreaName").SetAsString(DemoAreaName);
            t.Post();
        }
    }
    // The inner block has already closed the table and made it read-only again; the names are read
    // in the "areas" index's order.
    t.SetIndexName("areas");
    TTableUse use{t};
    t.Open();
    // A fresh empty list replaces any earlier one, so a reload never keeps stale names.
    AreaNames.emplace();
    for (t.First(); !t.Eof(); t.Next())
        AreaNames->push_back(t.FieldByName("AreaName").AsString());
}

void TFormFlight_Bag::AreaChosen(TObject*, int Index) {
    // Set for every choice, including "Cancel".
    Globals().JobState = 4;
    if (Index != 0) {
        SelectArea(ListPanel->GetItems()[Index]);
        return;
    }
    // "Cancel" loads the demo area only when no area has been chosen yet. Otherwise the current
    // area stays.
    if (CurrentAreaID == 0) {
        SetCurrentAreaID(DemoAreaID);
        SetSelectedLine(-1);
        CurrentBagID = -1;
        ShowBagCounts();
        CurrentAreaName = DemoAreaName;
        ReplotMap();
        LoadAreaBags();
        ShowMessageFmt("%s", Translate(0, "finished getting Area"));
    }
    // "Cancel" leaves the list for the flight's panels.
    SetCycle(MapScaleReturnIds);
}

void TFormFlight_Bag::SelectArea(const std::string& Name) {
    TBagConstants& k = BagConstants();
    if (Instruments != nullptr && Instruments->PointNav != nullptr)
        Instruments->PointNav->SetbagLocationIsSet(false);
    TTable& t = *DMBag->TableAreas;
    t.Close();
    t.SetIndexName("areas");
    int32_t areaID = 0;
    bool found = false;
    {
        TTableUse use{t};
        t.Open();
        ShowMessageFmt("%s", Translate(0, "Searching for the selected job:"));
        ShowMessageFmt("Selected job: %s", Name);
        // The "areas" index is searched with the name alone, so the lookup is by name, not by ID.
        found = t.FindKey({TVariant(Name)});
        if (found)
            areaID = t.FieldByName("AreaID").AsInteger();
    }
    if (!found) {
        SetCurrentAreaID(0);
        CurrentLine = -1;
        SetSelectedLine(-1);
        CurrentBagID = -1;
        LabelEnunciation->SetCaption(Translate(0, "No Area"));
        // The form is left with no area and no line before the error is thrown.
        throw EMainFormError("Area is missing from the database");
    }
    ShowMessageFmt("getting area: %s", Name);
    // This compares with the area saved last time, so it must run before LAST_AREAID is
    // overwritten below. Returning to the same area restores its saved line; any other area starts
    // with no line.
    if (areaID == k.LAST_AREAID) {
        SetSelectedLine(k.LAST_SELECTED_LINE);
    } else {
        CurrentLine = -1;
        SetSelectedLine(-1);
        CurrentBagID = -1;
    }
    SetCurrentAreaID(areaID);
    k.LAST_AREAID = areaID;
    SaveSetting("LAST_AREAID", &k.LAST_AREAID, stInteger);
    CurrentAreaName = Name;
    k.LAST_AREANAME = Name;
    SaveSetting("LAST_AREANAME", &k.LAST_AREANAME, stText);
    ShowBagCounts();
    ReplotMap();
    LoadAreaBags();
    ShowLineList();
}

void TFormFlight_Bag::LoadAreaBags() {
    TBagConstants& k = BagConstants();
    // Navigation points are loaded before the map gets them, and the bag search is stopped before
    // the bag lists are cleared and rebuilt.
    DMBag->SetAreaID(CurrentAreaID);
    DMBag->LoadAreaNavPoints();
    TMapCode* map = MapCode();
    if (map != nullptr)
        map->SetNavPoints(TMapPointList(&DMBag->NavPointList()));
    StopBagSearch();
    AreaBagList.clear();
    AreaNSBagList.clear();
    if (k.USING_NSDEPLOYBAGS) {
        TTable& ns = *DMBag->TableNSDeploy;
        TTableUse use{ns};
        // Nonstandard bags have no line, so LineID is 0, and their planned and placed positions
        // are the same values.
        OpenOnKey(ns, "nsd", {TVariant(CurrentAreaID)});
        for (ns.First(); !ns.Eof(); ns.Next()) {
            TBagRecord bag;
            bag.IsPlaced = ns.FieldByName("IsDeployed").AsBoolean() ? 1 : 0;
            bag.IsRetrieved = ns.FieldByName("IsRetrieved").AsBoolean() ? 1 : 0;
            bag.PointID = ns.FieldByName("BagNumber").AsInteger();
            bag.LineID = 0;
            bag.Lati = bag.PlacedLati = ns.FieldByName("Lati").AsFloat();
            bag.Longi = bag.PlacedLongi = ns.FieldByName("Longi").AsFloat();
            bag.Alti = bag.PlacedAlti = ns.FieldByName("Alti").AsFloat();
            AreaNSBagList.push_back(bag);
        }
        ShowMessageFmt("%s", Translate(0, "loaded nonstandard bag list"));
    }
    {
        TTable& t = *DMBag->TableBags;
        TTableUse use{t};
        OpenOnKey(t, "", {TVariant(CurrentAreaID)});
        // Counted after the range is set, so this is the number of bags in the current area only.
        AreaBagCount = t.RecordCount();
        t.First();
        if (t.Eof()) {
            ShowMessageFmt("%s",
                           Translate(0, "There are no bag locations assigned for the selected "
                                        "area"));
            SetSelectedLine(-1);
        } else {
            // The point navigation panel joins the cycle only when it is registered and the area
            // has bags.
            if (PanelHandler->IsRegistered(pnPointNav))
                PanelHandler->AddToCycle(pnPointNav);
            // The first bag stands for the area where no position is known
            // (the simulator window would start its flight near it).
            k.DEFAULT_LATI = t.FieldByName("Lati").AsFloat();
            k.DEFAULT_LONGI = t.FieldByName("Longi").AsFloat();
            for (; !t.Eof(); t.Next())
                InsertBagSorted(AreaBagList, BagRecordOfRow(t));
        }
    }
    // The map gets the list even when the area has no bags, so an old area's bags are not left on
    // it.
    if (map != nullptr)
        map->SetBagList(AreaBagList);
    ShowBagCounts();
}

// ---------------------------------------------------------------- lines

bool TFormFlight_Bag::LoadLineNames() {
    // Without an area, CurrentLine is cleared. Both false returns leave LineNames as it was.
    if (CurrentAreaID == 0) {
        ShowMessageFmt("%s", Translate(0, "No Area has been selected yet"));
        CurrentLine = -1;
        return false;
    }
    TTable& t = *DMBag->TableBags;
    TTableUse use{t};
    OpenOnKey(t, "", {TVariant(CurrentAreaID)});
    t.First();
    if (t.Eof()) {
        ShowMessageFmt("%s", Translate(0, "No Lines are assigned to this area"));
        KeepWarningOpen(3000);
        return false;
    }
    LineNames.clear();
    bool first = true;
    int32_t previous = 0;
    for (; !t.Eof(); t.Next()) {
        const int32_t line = t.FieldByName("LineID").AsInteger();
        if (first || line != previous)
            LineNames.push_back(std::to_string(line));
        first = false;
        previous = line;
    }
    return true;
}

void TFormFlight_Bag::ShowLineList() {
    if (DMBag == nullptr)
        return;
    bool loaded = false;
    try {
        loaded = LoadLineNames();
    } catch (const std::exception& e) {
        const std::string text = "Failed to load linelist. Shutting Down System.";
        AppendErrorLog(text + " " + e.what());
        // A failure to read the bags table ends the system, the same way as the area list.
        FatalError(text, e.what());
        return;
    }
    if (!loaded) {
        // With no area or no lines, the list is not shown and the idle panels come up.
        SetCycle(IdlePanelIds);
        return;
    }
    ListPanel->OnSelectItem = [this](TObject* sender, int index) { LineChosen(sender, index); };
    ListPanel->Clear();
    ListPanel->SetCaption(Translate(0, "Selecting a Line"));
    TStrings& items = ListPanel->GetItems();
    // The fixed items take indices 0 to 2, so line numbers start at index 3; LineChosen decodes
    // the choice by these positions.
    items.Add(Translate(0, "Cancel"));
    items.Add("NSD");
    items.Add(DMBag->LoadFlightList() ? Translate(0, "Flights")
                                      : Translate(0, "No Flights Unfinished"));
    for (const std::string& line : LineNames)
        items.Add(line);
    // Gives -1, and so no selection, when the saved line is not among this area's lines.
    ListPanel->SetSelectedIndex(ListPanel->IndexOf(std::to_string(GetSelectedLine())));
    ShowOnly(pnLines);
}

void TFormFlight_Bag::LineChosen(TObject*, int Index) {
    NavpointMode = false;
    NavListPanel->SetSpecialSelectedIndex(-1);
    NavListPanel->MemoStringsList().clear();
    if (Instruments != nullptr && Instruments->PointNav != nullptr) {
        Instruments->PointNav->SetbagLocationIsSet(false);
        Instruments->PointNav->LocationIsFrozen = false;
    }
    DMBag->KeepFlightList = false;
    // Set on every choice, so picking anything but index 2 leaves flight mode.
    DMBag->FlightMode = Index == 2;
    if (DMBag->FlightMode) {
        // A flight list appears only when more than one flight is loaded. With one or none, the
        // flight displays are refreshed straight away.
        if (DMBag->FlightListLoaded() && DMBag->FlightList().size() > 1) {
            ListPanel->Clear();
            ListPanel->SetCaption(Translate(0, "Selecting a Flight"));
            ListPanel->GetItems().Add("Auto");
            for (const std::string& flight : DMBag->FlightList())
                ListPanel->GetItems().Add(flight);
            ListPanel->SetSelectedIndex(0);
            ListPanel->OnSelectItem = [this](TObject* sender, int index) {
                FlightChosen(sender, index);
            };
            ShowOnly(pnFlights);
            return;
        }
        SetCycle(MapScaleReturnIds);
        ShowBagCounts();
        ShowFlightNavPoints();
        if (DMBag->FlightListLoaded())
            RefreshFlightSelection();
        return;
    }
    SetCycle(MapScaleReturnIds);
    // "Cancel" changes the panels but leaves the line and the mode unchanged.
    if (Index == 0)
        return;
    StopBagSearch();
    NSDMode = Index == 1;
    if (Index >= 3) {
        // The item text came from std::to_string in LoadLineNames, so it parses back to the same
        // line number.
        const int32_t line = std::stoi(ListPanel->GetItems()[Index]);
        SetSelectedLine(line);
        CurrentLine = line;
    }
    ShowBagCounts();
    ShowFlightNavPoints();
}

void TFormFlight_Bag::FlightChosen(TObject*, int Index) {
    SetCycle(MapScaleReturnIds);
    NavListPanel->SetSpecialSelectedIndex(-1);
    // Index 0 is "Auto". Any value of zero or less drops the chosen flight and reloads the flight
    // list.
    if (Index <= 0) {
        DMBag->CurrentFlight = -1;
        DMBag->KeepFlightList = false;
        DMBag->LoadFlightList();
    } else {
        DMBag->CurrentFlight = std::stoi(ListPanel->GetItems()[Index]);
        DMBag->KeepFlightList = true;
    }
    PanelHandler->ShowPanel(pnPointNav);
    ShowBagCounts();
    ShowFlightNavPoints();
    RefreshFlightSelection();
}

int32_t TFormFlight_Bag::GetSelectedLine() const {
    // The selected line is kept only in the persisted LAST_SELECTED_LINE setting; -1 means no
    // line.
    return BagConstants().LAST_SELECTED_LINE;
}

void TFormFlight_Bag::SetSelectedLine(int32_t Line) {
    TBagConstants& k = BagConstants();
    k.LAST_SELECTED_LINE = Line;
    // Saved on every change, so the line survives a restart.
    SaveSetting("LAST_SELECTED_LINE", &k.LAST_SELECTED_LINE, stInteger);
}

// ---------------------------------------------------------------- bag counts

void TFormFlight_Bag::ShowBagCounts() {
    try {
        // Errors are reported and the cockpit goes on; the label then keeps whatever it showed
        // before.
        if (CurrentAreaID == 0) {
            LabelEnunciation->SetCaption(Translate(0, "No Area"));
            return;
        }
        // In NSD mode the label is left unchanged.
        if (NSDMode)
            return;
        CountLineBags();
    } catch (const std::exception& e) {
        ReportAndContinue("Failed to get bag count.  Continuing without it.", e);
    }
}

void TFormFlight_Bag::CountLineBags() {
    if (DMBag == nullptr)
        return;
    const int32_t line = GetSelectedLine();
    TTable& t = *DMBag->TableBags;
    TTableUse use{t};
    // The two-field key limits the rows to one line of the current area.
    OpenOnKey(t, "", {TVariant(CurrentAreaID), TVariant(line)});
    LineBagCount = t.RecordCount();
    if (LineBagCount == 0) {
        LabelEnunciation->SetCaption(Translate(0, "No Bags"));
        return;
    }
    int toDeploy = 0;
    int toRetrieve = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        const bool placed = t.FieldByName("IsPlaced").AsBoolean();
        const bool retrieved = t.FieldByName("IsRetrieved").AsBoolean();
        // A bag placed and also retrieved still counts as to retrieve. For example, rows with
        // placed/retrieved values F/F, T/F and T/T give Deploy:1 Retrieve:2.
        if (!placed && !retrieved)
            ++toDeploy;
        if (placed)
            ++toRetrieve;
    }
    LabelEnunciation->SetCaption(
        Format("Line:%d Deploy:%d Retrieve:%d ", line, toDeploy, toRetrieve));
}
